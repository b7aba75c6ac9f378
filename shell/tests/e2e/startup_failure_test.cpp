// Start-up's failure paths, on test builds of the shell that carry one broken
// constant each: every one ends the process with code 101 before any window.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.hpp"

using namespace std::chrono_literals;
using korv::e2e::Child;
using korv::e2e::read_file;

namespace {

// exit_code stays -1 unless the binary exited on its own within run's wait; err holds everything
// it wrote to standard error.
struct Outcome {
    int exit_code = -1;
    std::string err;
};

// The output files are named by this process's id and the binary's file name, so runs of different
// test binaries and test processes do not share files.
Outcome run(const char* binary, std::vector<std::string> env = {}) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid()) + "-" + std::filesystem::path(binary).filename().string();
    const std::string out = (dir / (tag + ".out")).string(), err = (dir / (tag + ".err")).string();
    Outcome o;
    {
        // The Child lives in an inner scope, so it is destroyed before its error file is read and
        // both files are removed.
        Child c({binary}, out, err, false, std::move(env));
        auto st = c.wait(60s);
        if (st && WIFEXITED(*st)) o.exit_code = WEXITSTATUS(*st);
    }
    o.err = read_file(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}

// Trailing newlines are skipped, so "a\nb\n\n" gives "b": the last non-newline is at 2, the
// newline before it at 1, and substr(2, 1) follows; an empty or all-newline string gives "".
std::string last_line(const std::string& s) {
    auto end = s.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    auto start = s.rfind('\n', end);
    return s.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Both context-failure tests require this to be the very last line the shell writes to standard
// error.
const char* const failed_context_line = "korv-desktop: the generated application context failed during creation";

TEST(StartUpFailure, BrokenStartUrlEndsThroughTheFailedContextPath) {
    auto o = run(KORV_BAD_URL_BIN);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_EQ(last_line(o.err), failed_context_line) << o.err;
    // The context thread's own report comes first: thread, location, the
    // parser's name for the error.
    EXPECT_NE(o.err.find("thread 'generated-context'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("context.cpp:"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("called an operation that returned an error: InvalidDomainCharacter"), std::string::npos)
        << o.err;
}

TEST(StartUpFailure, BrokenVersionEndsThroughTheFailedContextPath) {
    auto o = run(KORV_BAD_VERSION_BIN);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_EQ(last_line(o.err), failed_context_line) << o.err;
    EXPECT_NE(o.err.find("called an operation that returned an error: "), std::string::npos) << o.err;
}

// The context thread never starts here, so the report must come from the 'main' thread, with the
// operating system's error code.
TEST(StartUpFailure, ContextThreadThatCannotStartIsFatal) {
    auto o = run(KORV_NO_THREAD_BIN);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_NE(o.err.find("thread 'main'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("unable to create thread with 8MiB stack: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("(os error "), std::string::npos) << o.err;
}

TEST(StartUpFailure, NoDisplayFailsTheBuildWithExitCode101) {
    // Both display variables are given empty values, so no window system can be reached.
    auto o = run(KORV_DESKTOP_BIN, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_NE(o.err.find("error while running the korv-desktop application: "), std::string::npos) << o.err;
}

}  // namespace
