// One run of the shell against the stand-in server, for the end-to-end
// tests: the server serves the test pages for every host, the main window's
// start page takes steps from the test and reports their outcome, and every
// page reports to the server's log.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"

namespace korv::e2e {

class Session {
public:
    // Starts the server and the shell (with `shell_env` added to its
    // environment); started() tells whether the start page reported.
    // Without the sandbox's certificate it starts nothing.
    explicit Session(const std::string& name, std::vector<std::string> shell_env = {}) {
        using namespace std::chrono_literals;
        const char* cert = std::getenv("KORV_STANDIN_CERT");
        const char* key = std::getenv("KORV_STANDIN_KEY");
        if (!cert || !key) return;
        dir_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "requests.log").string();
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443", "--http-port",
                                     "8780", "--cert", cert, "--key", key, "--log", log_, "--pages", KORV_E2E_PAGES},
            (dir_ / "server.out").string(), (dir_ / "server.err").string(), true);
        wait_for([&] { return read_file((dir_ / "server.out").string()).find("ready") == 0; }, 10s);
        shell_ = std::make_unique<Child>(std::vector<std::string>{KORV_DESKTOP_BIN}, (dir_ / "shell.out").string(),
                                         (dir_ / "shell.err").string(), false, std::move(shell_env));
        started_ = wait_for([&] { return !report("korvaleth.com", "start").empty(); }, 60s);
    }
    Session(const Session&) = delete;
    ~Session() {
        shell_.reset();
        server_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool sandboxed() const { return server_ != nullptr; }
    bool started() const { return started_; }
    const std::filesystem::path& dir() const { return dir_; }
    Child& shell() { return *shell_; }
    std::string diagnostics() const { return read_file(log_) + read_file((dir_ / "shell.err").string()); }

    // Asks the window to close, as its close button does (unless the shell
    // has ended already), and gives the shell's wait status once it has
    // ended within `timeout`.
    std::optional<int> close_window(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (!shell_->wait(std::chrono::milliseconds(0)))
            std::system((std::string(KORV_XCLOSE_BIN) + " KORValeth").c_str());
        return shell_->wait(timeout);
    }

    // The bodies of the reports `tag` from `host`, in the order the server
    // got them.
    std::vector<std::string> reports(const std::string& host, const std::string& tag) const {
        std::vector<std::string> bodies;
        // Only whole lines: the server may be writing the last one.
        std::string log = read_file(log_);
        log.erase(log.rfind('\n') + 1);
        const std::string prefix = "POST " + host + " /report/" + tag + " ";
        for (auto at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
            if (at > 0 && log[at - 1] != '\n') continue;
            const auto end = log.find('\n', at);
            bodies.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
        }
        return bodies;
    }
    // The body of the latest report `tag` from `host`, or empty.
    std::string report(const std::string& host, const std::string& tag) const {
        const auto bodies = reports(host, tag);
        return bodies.empty() ? "" : bodies.back();
    }
    // The latest report `tag` from `host` once there is one that `ready`
    // accepts. The deadlines only tell a hang from a slow machine's answer.
    nlohmann::json wait_report(const std::string& host, const std::string& tag,
                               const std::function<bool(const nlohmann::json&)>& ready = nullptr,
                               std::chrono::milliseconds timeout = std::chrono::seconds(120)) const {
        nlohmann::json got;
        wait_for(
            [&] {
                const std::string body = report(host, tag);
                if (body.empty()) return false;
                got = nlohmann::json::parse(body, nullptr, false);
                return !got.is_discarded() && (!ready || ready(got));
            },
            timeout);
        return got;
    }
    // Whether the server's log holds this line (or, with `prefix`, a line
    // that begins so), waiting for it up to `timeout`.
    bool requested(const std::string& line, bool prefix = false,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        const std::string needle = prefix ? line : line + "\n";
        return wait_for([&] { return read_file(log_).find(needle) != std::string::npos; }, timeout);
    }

    // Runs one command call on the start page and gives its outcome.
    nlohmann::json call(const std::string& cmd, nlohmann::json args, bool bytes = false) {
        return step({{"cmd", cmd}, {"args", std::move(args)}, {"bytes", bytes}});
    }
    // Runs a function body on the start page and gives what its promise gives.
    nlohmann::json script(const std::string& body) { return step({{"script", body}}); }
    // Hands one step to the start page (or, with "to", to the page that
    // takes that name's steps, of `host`) and gives its outcome.
    nlohmann::json step(nlohmann::json step, const std::string& host = "korvaleth.com") {
        const std::string tag = "step" + std::to_string(++steps_);
        step["tag"] = tag;
        server_->write_stdin(step.dump() + "\n");
        return wait_report(host, tag);
    }

private:
    std::filesystem::path dir_;
    std::string log_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> shell_;
    bool started_ = false;
    int steps_ = 0;
};

}  // namespace korv::e2e
