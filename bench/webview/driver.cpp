// Start-up benchmark: exec → the start page's load event, for korv-desktop
// and for a bare WebKitGTK program opening the same page in a window of the
// same size, run alternately; then the memory of each process tree after the
// load (PSS summed over the program and its web processes).
//
// Run under tools/sandbox-run: the start page comes from a local stand-in
// for the product's origin.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../shell/tests/e2e/process.hpp"

using namespace std::chrono;
using korv::e2e::Child;
using korv::e2e::read_file;
using korv::e2e::wait_for;

namespace {

std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// The process and all its descendants.
std::vector<pid_t> tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> kids;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) kids[ppid].push_back(pid);
        }
        closedir(d);
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (pid_t k : kids[out[i]]) out.push_back(k);
    return out;
}

long pss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

struct Run {
    double ms = 0;
    long pss_kib = 0;
};

Run run_once(const std::vector<std::string>& argv, const std::string& log, const std::string& dir) {
    const std::size_t before = count(read_file(log), " /loaded\n");
    const auto t0 = steady_clock::now();
    Child c(argv, dir + "/out", dir + "/err");
    Run r;
    if (!wait_for([&] { return count(read_file(log), " /loaded\n") > before; }, seconds(60))) {
        std::fprintf(stderr, "no load from %s\n%s", argv[0].c_str(), read_file(dir + "/err").c_str());
        std::exit(1);
    }
    r.ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    std::this_thread::sleep_for(milliseconds(500));  // let the load settle before reading memory
    for (pid_t p : tree(c.pid())) r.pss_kib += pss_kib(p);
    for (pid_t p : tree(c.pid())) kill(p, SIGTERM);
    c.wait(seconds(10));
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const char* cert = std::getenv("KORV_STANDIN_CERT");
    const char* key = std::getenv("KORV_STANDIN_KEY");
    if (!cert || !key) {
        std::fprintf(stderr, "run under tools/sandbox-run\n");
        return 2;
    }
    const std::string dir = std::filesystem::temp_directory_path() / ("korv-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string log = dir + "/requests.log";
    Child server({"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443", "--cert", cert, "--key", key,
                  "--log", log},
                 dir + "/server.out", dir + "/server.err", true);
    wait_for([&] { return read_file(dir + "/server.out").find("ready") == 0; }, seconds(10));

    const std::vector<std::string> shell{KORV_DESKTOP_BIN};
    const std::vector<std::string> bare{KORV_BARE_BIN, "https://korvaleth.com/?v=0.4.9"};
    std::vector<double> shell_ms, bare_ms, shell_pss, bare_pss;
    run_once(shell, log, dir);  // warm the caches of both once
    run_once(bare, log, dir);
    for (int i = 0; i < runs; ++i) {
        const bool shell_first = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool is_shell = (k == 0) == shell_first;
            Run r = run_once(is_shell ? shell : bare, log, dir);
            (is_shell ? shell_ms : bare_ms).push_back(r.ms);
            (is_shell ? shell_pss : bare_pss).push_back(double(r.pss_kib));
        }
    }
    const double s = median(shell_ms), b = median(bare_ms);
    std::printf("start-up, exec -> start page load event, median of %d runs\n", runs);
    std::printf("  korv-desktop     %8.1f ms\n  bare WebKitGTK   %8.1f ms\n  ratio            %8.3f\n", s, b, s / b);
    std::printf("memory after load, PSS over the process tree, median\n");
    std::printf("  korv-desktop     %8.1f MB\n  bare WebKitGTK   %8.1f MB\n", median(shell_pss) / 1024,
                median(bare_pss) / 1024);
    server.close_stdin();
    std::filesystem::remove_all(dir);
    return 0;
}
