// A test suite that shares one running shell: the stand-in server for the
// product's origins, the shell on its start page, and the ways a test drives
// the page (command calls, reports) and looks at the window (its size, its
// pixels). Each suite that derives from ShellSuite<Suite> gets a shell of its
// own, with data and cache folders of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "process.hpp"

namespace korv::e2e {

template <class Suite>
class ShellSuite : public ::testing::Test {
public:
    using json = nlohmann::json;

    static void SetUpTestSuite() {
        using namespace std::chrono_literals;
        const char* cert = std::getenv("KORV_STANDIN_CERT");
        const char* key = std::getenv("KORV_STANDIN_KEY");
        if (!cert || !key) return;
        dir_ = std::filesystem::temp_directory_path() /
               ("korv-" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-" +
                std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "requests.log").string();
        server_ = new Child({"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443", "--http-port", "8780",
                             "--cert", cert, "--key", key, "--log", log_, "--pages", KORV_E2E_PAGES},
                            (dir_ / "server.out").string(), (dir_ / "server.err").string(), true);
        wait_for([&] { return read_file((dir_ / "server.out").string()).find("ready") == 0; }, 10s);
        shell_ = new Child({KORV_DESKTOP_BIN}, (dir_ / "shell.out").string(), (dir_ / "shell.err").string(), false,
                           {"XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_CACHE_HOME=" + (dir_ / "cache").string()});
        started_ = wait_for([] { return !report("korvaleth.com", "start").empty(); }, 60s);
        const std::string win = capture("xwininfo -name KORValeth");
        origin_x_ = field(win, "Absolute upper-left X");
        origin_y_ = field(win, "Absolute upper-left Y");
    }
    static void TearDownTestSuite() {
        using namespace std::chrono_literals;
        if (shell_) {
            // However the suite left it, the shell ends through the loop's quit path.
            auto st = close_window(30s);
            if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0)
                ADD_FAILURE() << "the shell did not exit with code 0\n" << read_file((dir_ / "shell.err").string());
        }
        delete shell_;
        delete server_;
        shell_ = server_ = nullptr;
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

protected:
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "needs tools/sandbox-run";
        ASSERT_TRUE(started_) << read_file(log_) << read_file((dir_ / "shell.err").string());
    }

    // Asks the main window to close, as its close button does, and gives the
    // shell's wait status once it has ended within `timeout`.
    static std::optional<int> close_window(std::chrono::milliseconds timeout) {
        if (!shell_->wait(std::chrono::milliseconds(0)))
            std::system((std::string(KORV_XCLOSE_BIN) + " KORValeth").c_str());
        return shell_->wait(timeout);
    }

    // The body of the latest report `tag` from `host`, or empty.
    static std::string report(const std::string& host, const std::string& tag) {
        const std::string log = read_file(log_);
        const std::string prefix = "POST " + host + " /report/" + tag + " ";
        auto at = log.rfind(prefix);
        if (at == std::string::npos) return "";
        auto end = log.find('\n', at);
        return log.substr(at + prefix.size(), end - at - prefix.size());
    }
    static json wait_report(const std::string& host, const std::string& tag) {
        using namespace std::chrono_literals;
        std::string body;
        wait_for([&] { return !(body = report(host, tag)).empty(); }, 30s);
        return body.empty() ? json() : json::parse(body, nullptr, false);
    }
    // Waits until the latest report `tag` from `host` is `expected`; gives the
    // latest one.
    static json wait_report_of(const std::string& host, const std::string& tag, const json& expected) {
        using namespace std::chrono_literals;
        json latest;
        wait_for(
            [&] {
                const std::string body = report(host, tag);
                latest = body.empty() ? json() : json::parse(body, nullptr, false);
                return latest == expected;
            },
            30s);
        return latest;
    }
    static bool requested(const std::string& line) {
        using namespace std::chrono_literals;
        return wait_for([&] { return read_file(log_).find(line + "\n") != std::string::npos; }, 30s);
    }

    // Hands one step to the start page and gives its outcome.
    static json step(json s) {
        const std::string tag = "step" + std::to_string(++steps_);
        s["tag"] = tag;
        server_->write_stdin(s.dump() + "\n");
        return wait_report("korvaleth.com", tag);
    }
    // Runs one command call on the start page and gives its outcome.
    static json call(const std::string& cmd, json args, bool bytes = false) {
        return step({{"cmd", cmd}, {"args", std::move(args)}, {"bytes", bytes}});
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
        const std::string shot = (dir_ / "shot.png").string();
        std::system(("import -window root " + shot).c_str());
        const std::string at = "p{" + std::to_string(origin_x_ + x) + "," + std::to_string(origin_y_ + y) + "}";
        return capture("convert " + shot + " -format '%[fx:int(255*" + at + ".r)],%[fx:int(255*" + at +
                       ".g)],%[fx:int(255*" + at + ".b)]' info:");
    }
    static bool shows(long x, long y, const std::string& rgb) {
        using namespace std::chrono_literals;
        return wait_for([&] { return pixel(x, y) == rgb; }, 10s);
    }

    static inline std::filesystem::path dir_;
    static inline std::string log_;
    static inline Child* server_ = nullptr;
    static inline Child* shell_ = nullptr;
    static inline bool started_ = false;
    static inline int steps_ = 0;
    static inline long origin_x_ = 0, origin_y_ = 0;
};

}  // namespace korv::e2e
