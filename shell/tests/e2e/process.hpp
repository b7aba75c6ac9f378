// Child processes and polling for the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace korv::e2e {

// The file's bytes, or what could be read of them: empty when it cannot be
// opened. A file of a process that ends meanwhile (under /proc) gives what
// was read before, never an error.
inline std::string read_file(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The names of the entries of a folder, such as /proc or /proc/<pid>/task;
// empty when it is gone. Entries that go while it is read are simply missed.
inline std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The process ids now under /proc.
inline std::vector<pid_t> process_ids() {
    std::vector<pid_t> ids;
    for (const auto& name : entries_of("/proc"))
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    return ids;
}

// Polls `ready` until it holds or `timeout` passes.
inline bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

class Child {
public:
    // Starts argv[0] with stdout and stderr to the given files; with
    // `pipe_stdin`, its standard input is a pipe that close_stdin() ends.
    Child(std::vector<std::string> argv, const std::string& out, const std::string& err, bool pipe_stdin = false,
          std::vector<std::string> extra_env = {}) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int fds[2] = {-1, -1};
        if (pipe_stdin && pipe(fds) == 0) {
            posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
            posix_spawn_file_actions_addclose(&fa, fds[1]);
            stdin_ = fds[1];
        } else {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // The environment with `extra_env` ("NAME=value") in place of the
        // variables of the same names.
        auto name_of = [](std::string_view e) { return e.substr(0, e.find('=') + 1); };
        std::vector<std::string> env_store;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            bool replaced = false;
            for (const auto& x : extra_env) replaced = replaced || name_of(x) == name_of(entry);
            if (!replaced) env_store.emplace_back(entry);
        }
        for (auto& e : extra_env) env_store.push_back(e);
        std::vector<char*> env;
        for (auto& e : env_store) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (fds[0] >= 0) close(fds[0]);
    }
    Child(const Child&) = delete;
    ~Child() {
        close_stdin();
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void write_stdin(const std::string& text) {
        if (stdin_ >= 0) (void)!::write(stdin_, text.data(), text.size());
    }
    void close_stdin() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }
    // The wait status once the child has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        if (status_) return status_;
        wait_for(
            [&] {
                int st = 0;
                if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
                return status_.has_value();
            },
            timeout);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> status_;
};

// The number after "NAME:" in a tool's report (xwininfo's), or -1.
inline long field(const std::string& text, const std::string& name) {
    std::smatch m;
    std::regex re(name + R"(:\s*(-?\d+))");
    return std::regex_search(text, m, re) ? std::stol(m[1]) : -1;
}

// Runs a command and returns its standard output.
inline std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace korv::e2e
