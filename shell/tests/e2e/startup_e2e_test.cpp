// The real korv-desktop binary in a real window, observed from outside: the
// window's geometry through the X server, the start page's load through a
// local stand-in for the product's origin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
        const char* cert = std::getenv("KORV_STANDIN_CERT");
        const char* key = std::getenv("KORV_STANDIN_KEY");
        if (!cert || !key) GTEST_SKIP() << "needs tools/sandbox-run";
        dir_ = std::filesystem::temp_directory_path() / ("korv-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "requests.log").string();
        server_.emplace(std::vector<std::string>{"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443",
                                                 "--http-port", "8780", "--cert", cert, "--key", key, "--log", log_},
                        (dir_ / "server.out").string(), (dir_ / "server.err").string(), true);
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

TEST_F(StandIn, MainWindowOpensCentredOnTheStartPageAndQuitsWithZero) {
    Child shell({KORV_DESKTOP_BIN}, path("shell.out"), path("shell.err"));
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

    // Closing the last window ends the loop, and the process with code 0.
    ASSERT_EQ(std::system((std::string(KORV_XCLOSE_BIN) + " KORValeth").c_str()), 0);
    auto status = shell.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the shell did not end after its window closed";
    ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status) << "\n" << read_file(path("shell.err"));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(path("shell.err"));
}

}  // namespace
