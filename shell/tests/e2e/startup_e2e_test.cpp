// The real korv-desktop binary in a real window, observed from outside: the
// window's geometry through the X server, the start page's load through a
// local stand-in for the product's origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"

using namespace std::chrono_literals;
using korv::e2e::capture;
using korv::e2e::Child;
using korv::e2e::field;
using korv::e2e::read_file;
using korv::e2e::wait_for;

namespace {

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KORV_STANDIN_CERT") || !std::getenv("KORV_STANDIN_KEY"))
            GTEST_SKIP() << "needs tools/sandbox-run";
        dir_ = std::filesystem::temp_directory_path() / ("korv-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "requests.log").string();
    }
    // Starts the stand-in server; with `pages`, "/" is the page that runs
    // the test's steps as command calls.
    void serve(bool pages) {
        std::vector<std::string> argv{"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443",
                                      "--http-port", "8780", "--cert", std::getenv("KORV_STANDIN_CERT"),
                                      "--key", std::getenv("KORV_STANDIN_KEY"), "--log", log_};
        if (pages) argv.insert(argv.end(), {"--pages", KORV_E2E_PAGES});
        server_.emplace(argv, (dir_ / "server.out").string(), (dir_ / "server.err").string(), true);
        ASSERT_TRUE(wait_for([&] { return read_file((dir_ / "server.out").string()).find("ready") == 0; }, 10s))
            << read_file((dir_ / "server.err").string());
    }
    void TearDown() override {
        server_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    bool logged(const std::string& line) const { return read_file(log_).find(line + "\n") != std::string::npos; }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::string log_;
    std::optional<Child> server_;
};

// The kernel's names of a process's threads.
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    const std::string task = "/proc/" + std::to_string(pid) + "/task/";
    for (const auto& id : korv::e2e::entries_of(task)) {
        std::string n = read_file(task + id + "/comm");
        if (!n.empty() && n.back() == '\n') n.pop_back();
        names.push_back(n);
    }
    return names;
}

std::string process_name(pid_t pid) {
    std::string n = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!n.empty() && n.back() == '\n') n.pop_back();
    return n;
}

std::size_t files_under(const std::filesystem::path& p) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(p, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

TEST_F(StandIn, MainWindowOpensCentredOnTheStartPageAndQuitsWithZero) {
    serve(false);
    // Fresh data and cache homes of this run's own.
    const auto data_home = dir_ / "data", cache_home = dir_ / "cache";
    std::filesystem::create_directories(data_home);
    std::filesystem::create_directories(cache_home);
    Child shell({KORV_DESKTOP_BIN}, path("shell.out"), path("shell.err"), false,
                {"XDG_DATA_HOME=" + data_home.string(), "XDG_CACHE_HOME=" + cache_home.string()});
    ASSERT_TRUE(shell.started());

    // The web view asked for the start page, with the version as `v`, and
    // the page's script ran.
    ASSERT_TRUE(wait_for([&] { return logged("GET korvaleth.com /?v=0.4.9"); }, 60s))
        << read_file(log_) << read_file(path("shell.err"));
    ASSERT_TRUE(wait_for([&] { return logged("GET korvaleth.com /ready?href=https%3A%2F%2Fkorvaleth.com%2F%3Fv%3D0.4.9"); },
                         60s))
        << read_file(log_);

    const std::string root = capture("xwininfo -root");
    const std::string win = capture("xwininfo -name KORValeth");
    ASSERT_NE(field(win, "Width"), -1) << win;
    EXPECT_EQ(field(win, "Width"), 1280);
    EXPECT_EQ(field(win, "Height"), 820);
    EXPECT_EQ(field(win, "Absolute upper-left X"), (field(root, "Width") - 1280) / 2);
    EXPECT_EQ(field(win, "Absolute upper-left Y"), (field(root, "Height") - 820) / 2);

    const std::string hints = capture("xprop -name KORValeth WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 380 by 560"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
    const std::string icon = capture("xprop -name KORValeth _NET_WM_ICON | head -c 200");
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon;

    // The process keeps the executable's name, and no thread took "main".
    EXPECT_EQ(process_name(shell.pid()), "korv-desktop");
    for (const auto& n : thread_names(shell.pid())) EXPECT_NE(n, "main");

    // Closing the last window ends the loop, and the process with code 0.
    ASSERT_EQ(std::system((std::string(KORV_XCLOSE_BIN) + " KORValeth").c_str()), 0);
    auto status = shell.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the shell did not end after its window closed";
    ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status) << "\n" << read_file(path("shell.err"));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(path("shell.err"));

    // The web engine kept its data under the application's identifier, on
    // disk, and nothing under the executable's name.
    EXPECT_GT(files_under(data_home / "com.korvaleth.app"), 0u);
    EXPECT_GT(files_under(cache_home / "com.korvaleth.app"), 0u);
    EXPECT_FALSE(std::filesystem::exists(data_home / "korv-desktop"));
    EXPECT_FALSE(std::filesystem::exists(cache_home / "korv-desktop"));
}

TEST_F(StandIn, CommandTasksRunOnNamedWorkersThatStayAsManyAsAfterTheFirstCall) {
    serve(true);
    Child shell({KORV_DESKTOP_BIN}, path("shell.out"), path("shell.err"));
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(wait_for([&] { return logged("GET korvaleth.com /next"); }, 60s))
        << read_file(log_) << read_file(path("shell.err"));

    // Each step is one awaited call of a command that runs as a task.
    auto call = [&](int i) {
        const std::string tag = "c" + std::to_string(i);
        server_->write_stdin(R"({"tag":")" + tag + R"(","cmd":"close_embedded","args":{}})" "\n");
        return wait_for([&] { return read_file(log_).find("POST korvaleth.com /report/" + tag + " ") != std::string::npos; },
                        30s);
    };
    auto workers = [&] {
        std::vector<std::string> w;
        for (const auto& n : thread_names(shell.pid()))
            if (n.rfind("webhost-rt-", 0) == 0) w.push_back(n);
        std::sort(w.begin(), w.end());
        return w;
    };
    ASSERT_TRUE(call(0)) << read_file(log_);
    const auto after_first = workers();
    EXPECT_FALSE(after_first.empty());
    for (int i = 1; i < 200; ++i) ASSERT_TRUE(call(i)) << "call " << i << "\n" << read_file(log_);
    EXPECT_EQ(workers(), after_first);
    EXPECT_EQ(process_name(shell.pid()), "korv-desktop");
    for (const auto& n : thread_names(shell.pid())) {
        EXPECT_NE(n, "main");
        // Only our workers carry our name: no thread of another pool was renamed.
        if (n.rfind("webhost", 0) == 0) {
            EXPECT_EQ(n.rfind("webhost-rt-", 0), 0u) << n;
        }
    }
    EXPECT_NE(read_file(log_).find(R"(POST korvaleth.com /report/c199 {"ok":true,"value":null})"), std::string::npos)
        << read_file(log_);
}

}  // namespace
