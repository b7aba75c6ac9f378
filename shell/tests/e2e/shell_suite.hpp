// A test suite that shares one running shell (a Session): the stand-in server
// for the product's origins, the shell on its start page, and the ways a test
// drives the page (command calls, reports) and looks at the window (its size,
// its pixels). Each suite that derives from ShellSuite<Suite> gets a shell of
// its own; a suite may add to the shell's environment with a static
// shell_env().
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "session.hpp"

namespace korv::e2e {

template <class Suite>
class ShellSuite : public ::testing::Test {
public:
    using json = nlohmann::json;

    static std::vector<std::string> shell_env() { return {}; }

    static void SetUpTestSuite() {
        session_ = new Session(
            "korv-" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()),
            Suite::shell_env());
        if (!session_->started()) return;
        const std::string win = capture("xwininfo -name KORValeth");
        origin_x_ = field(win, "Absolute upper-left X");
        origin_y_ = field(win, "Absolute upper-left Y");
    }
    static void TearDownTestSuite() {
        using namespace std::chrono_literals;
        if (session_->sandboxed()) {
            // However the suite left it, the shell ends through the loop's quit path.
            auto st = close_window(30s);
            if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0)
                ADD_FAILURE() << "the shell did not exit with code 0\n" << session_->diagnostics();
        }
        delete session_;
        session_ = nullptr;
    }

protected:
    void SetUp() override {
        if (!session_->sandboxed()) GTEST_SKIP() << "needs tools/sandbox-run";
        ASSERT_TRUE(session_->started()) << session_->diagnostics();
    }

    static std::optional<int> close_window(std::chrono::milliseconds timeout) {
        return session_->close_window(timeout);
    }
    static std::string diagnostics() { return session_->diagnostics(); }
    static json wait_report(const std::string& host, const std::string& tag) {
        return session_->wait_report(host, tag);
    }
    // Waits until the latest report `tag` from `host` is `expected`; gives the
    // latest one.
    static json wait_report_of(const std::string& host, const std::string& tag, const json& expected) {
        return session_->wait_report(host, tag, [&](const json& j) { return j == expected; });
    }
    static bool requested(const std::string& line) { return session_->requested(line); }
    static json step(json s) { return session_->step(std::move(s)); }
    // Runs one command call on the start page and gives its outcome.
    static json call(const std::string& cmd, json args, bool bytes = false) {
        return session_->call(cmd, std::move(args), bytes);
    }
    static json ok() { return json{{"ok", true}, {"value", nullptr}}; }
    static json fails(const std::string& text) { return json{{"ok", false}, {"value", text}}; }

    // The main window's content size, as the X server has it.
    static std::pair<long, long> window_size() {
        const std::string win = capture("xwininfo -name KORValeth");
        return {field(win, "Width"), field(win, "Height")};
    }

    // The colour at a point of the window, as "r,g,b".
    static std::string pixel(long x, long y) {
        const std::string shot = (session_->dir() / "shot.png").string();
        std::system(("import -window root " + shot).c_str());
        const std::string at = "p{" + std::to_string(origin_x_ + x) + "," + std::to_string(origin_y_ + y) + "}";
        return capture("convert " + shot + " -format '%[fx:int(255*" + at + ".r)],%[fx:int(255*" + at +
                       ".g)],%[fx:int(255*" + at + ".b)]' info:");
    }
    static bool shows(long x, long y, const std::string& rgb) {
        using namespace std::chrono_literals;
        return wait_for([&] { return pixel(x, y) == rgb; }, 30s);
    }

    static inline Session* session_ = nullptr;
    static inline long origin_x_ = 0, origin_y_ = 0;
};

}  // namespace korv::e2e
