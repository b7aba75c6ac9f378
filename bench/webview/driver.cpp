// The web-view benchmarks: korv-desktop beside a bare WebKitGTK program of
// our own (bare_webview.cpp) that loads the same page from the same local
// HTTPS stand-in, run alternately in one run; every row prints both figures
// and their ratio.
//
//   webview_driver startup   [runs=10]
//   webview_driver roundtrip [launches=5] [series-per-launch=2] [calls=10000]
//   webview_driver bytes     [reps=3]
//   webview_driver reader    [opens=50] [launches=2]
//   webview_driver memory    [cycles=2000] [pause-every=500] [bare-cycles=cycles]
//
// The round trips run both programs side by side, one idle while the other
// calls, and alternate their series, so that the machine's changing load
// falls on both alike (steps name their program: "to"); the start-up and
// memory rows come from launches of each program alone.
//
// Run under tools/sandbox-run. Both programs load pages/start.html as the
// product's start page; it takes steps from the driver through the
// stand-in (GET /next) and reports back (POST /report/<tag>), so the page's
// own timings are read from the stand-in's log; the page times whole
// batches, as performance.now() is rounded to 1 ms. CPU, memory and threads
// come from /proc, summed over the program's process tree (UI, web and
// network processes) where a row says so. Every launch gets a fresh HOME
// and data, cache and configuration folders of its own, removed after it.
#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../../shell/tests/e2e/process.hpp"

using namespace std::chrono;
using korv::e2e::Child;
using korv::e2e::read_file;
using korv::e2e::wait_for;
using json = nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "webview_driver: %s\n", why.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> numbers(const json& j) {
    std::vector<double> v;
    if (j.is_array())
        for (const json& x : j) v.push_back(x.get<double>());
    return v;
}

// ---- /proc ---------------------------------------------------------------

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

// The number after `key` in a /proc file of "Key: value" lines, or 0.
long proc_field(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == key) {
            long value = 0;
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

std::string proc(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

struct Memory {
    double rss_kib = 0, pss_kib = 0, private_kib = 0;  // private: pages of its own, shared with no process
};

Memory memory_of(const std::vector<pid_t>& pids) {
    Memory m;
    for (pid_t p : pids) {
        m.rss_kib += double(proc_field(proc(p, "smaps_rollup"), "Rss:"));
        m.pss_kib += double(proc_field(proc(p, "smaps_rollup"), "Pss:"));
        m.private_kib += double(proc_field(proc(p, "smaps_rollup"), "Private_Clean:") +
                                proc_field(proc(p, "smaps_rollup"), "Private_Dirty:"));
    }
    return m;
}

// User and system CPU time of the processes, in µs.
double cpu_us(const std::vector<pid_t>& pids) {
    static const double tick_us = 1e6 / double(sysconf(_SC_CLK_TCK));
    double sum = 0;
    for (pid_t p : pids) {
        const std::string stat = read_file(proc(p, "stat"));
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // Fields after the name: state (3) ... utime (14), stime (15).
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                        &stime) == 2)
            sum += double(utime + stime) * tick_us;
    }
    return sum;
}

// Voluntary context switches of every thread of the processes: how often
// they went to sleep, and so how many wakes a call took.
double sleeps(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (pid_t p : pids) {
        const std::string dir = proc(p, "task");
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue;
                sum += double(proc_field(dir + "/" + e->d_name + "/status", "voluntary_ctxt_switches:"));
            }
            closedir(d);
        }
    }
    return sum;
}

// ---- the display ----------------------------------------------------------

// Watches the root window for top-level windows being mapped.
class MapWatch {
public:
    MapWatch() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) die("no X display");
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~MapWatch() { XCloseDisplay(display_); }
    void drain() {
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }
    // Whether a window titled `title` has been mapped since the last drain;
    // waits up to `wait_ms` for the display to say something.
    bool mapped(const std::string& title, int wait_ms) {
        pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
        if (!XPending(display_)) poll(&pfd, 1, wait_ms);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type != MapNotify) continue;
            char* name = nullptr;
            const bool match = XFetchName(display_, e.xmap.window, &name) && name && title == name;
            if (name) XFree(name);
            if (match) return true;
        }
        return false;
    }

private:
    Display* display_ = nullptr;
};

// ---- the stand-in ---------------------------------------------------------

class Standin {
public:
    Standin(const std::string& dir, const char* cert, const char* key)
        : dir_(dir),
          log_path_(dir + "/requests.log"),
          server_({"/usr/bin/python3", KORV_STANDIN_SERVER, "--https-port", "443", "--cert", cert, "--key", key,
                   "--log", log_path_, "--pages", KORV_BENCH_PAGES},
                  dir + "/server.out", dir + "/server.err", true) {
        if (!wait_for([&] { return read_file(dir + "/server.out").find("ready") == 0; }, seconds(10)))
            die("the stand-in server did not start: " + read_file(dir + "/server.err"));
    }
    ~Standin() { server_.close_stdin(); }

    // The log seen so far, read on.
    const std::string& log() {
        std::ifstream in(log_path_, std::ios::binary);
        in.seekg(std::streamoff(log_.size()));
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0) log_.append(buf, std::size_t(in.gcount()));
        return log_;
    }
    std::size_t mark() { return log().size(); }

    // The body of report `tag` logged after `from`, if it came.
    std::optional<std::string> report(const std::string& tag, std::size_t from) {
        const std::string& text = log();
        const std::string needle = " /report/" + tag + " ";
        const auto at = text.find(needle, from);
        if (at == std::string::npos) return std::nullopt;
        const auto end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        return text.substr(at + needle.size(), end - at - needle.size());
    }
    std::optional<std::string> wait_report(const std::string& tag, std::size_t from, milliseconds timeout) {
        std::optional<std::string> body;
        wait_for([&] { return (body = report(tag, from)).has_value(); }, timeout);
        return body;
    }

    void send(const json& step) { server_.write_stdin(step.dump() + "\n"); }

    // A tag no step has had yet.
    std::string new_tag() {
        std::string tag = "s";
        tag += std::to_string(++steps_);
        return tag;
    }

    // Gives the page a step and waits for its report.
    json step(json s, seconds timeout = seconds(120)) {
        const std::string tag = new_tag();
        s["tag"] = tag;
        const std::size_t from = mark();
        send(s);
        auto body = wait_report(tag, from, timeout);
        if (!body) {
            const std::string& text = log();
            die("no answer to step " + s.dump().substr(0, 200) + "; the stand-in's log ends:\n" +
                text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
        }
        json r = json::parse(*body, nullptr, false);
        if (r.is_discarded() || r.contains("error")) die("step " + s.dump().substr(0, 200) + " failed: " + *body);
        return r;
    }

private:
    std::string dir_, log_path_, log_;
    Child server_;
    int steps_ = 0;
};

// ---- one launch of a program ---------------------------------------------

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string title;
    bool korv;
};

const Program kKorv{"korv-desktop", {KORV_DESKTOP_BIN}, "KORValeth", true};
const Program kBare{"bare WebKitGTK", {KORV_BARE_BIN, "https://korvaleth.com/?v=0.4.9"}, "bare-webview", false};

std::size_t count(const std::string& hay, const std::string& needle, std::size_t from) {
    std::size_t n = 0;
    for (auto p = hay.find(needle, from); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

class Launch {
public:
    Launch(Standin& standin, MapWatch& display, const Program& program, const std::string& base)
        : standin_(standin), program_(program), home_(base + "/home-" + std::to_string(++launches_)) {
        for (const char* sub : {"/data", "/cache", "/config"}) std::filesystem::create_directories(home_ + sub);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        display.drain();
        const std::size_t from = standin.mark();
        const auto t0 = steady_clock::now();
        child_.emplace(program.argv, home_ + "/out", home_ + "/err");
        const auto since = [&] { return duration<double, std::milli>(steady_clock::now() - t0).count(); };
        while ((load_ms < 0 || map_ms < 0) && since() < 60000) {
            if (map_ms < 0 && display.mapped(program.title, 2)) map_ms = since();
            if (map_ms >= 0) std::this_thread::sleep_for(milliseconds(2));
            if (load_ms < 0 && count(standin.log(), " /loaded\n", from) > 0) load_ms = since();
        }
        if (load_ms < 0 || map_ms < 0) die(program.name + " did not start: " + read_file(home_ + "/err"));
        std::this_thread::sleep_for(milliseconds(500));  // let the load settle before reading memory
        after_load = memory_of(pids());
    }
    ~Launch() {
        const std::vector<pid_t> all = pids();
        for (pid_t p : all) kill(p, SIGTERM);
        if (!child_->wait(seconds(10))) std::fprintf(stderr, "%s did not end on SIGTERM\n", program_.name.c_str());
        child_.reset();
        // Until its web and network processes are gone too, they would share
        // the engine's pages with the next launch and lower its PSS.
        wait_for(
            [&] {
                return std::none_of(all.begin(), all.end(), [](pid_t p) { return kill(p, 0) == 0; });
            },
            seconds(10));
        std::filesystem::remove_all(home_);
        // The stand-in still holds the ended page's pending GET /next and
        // would hand it the next step: give it empty steps to take instead
        // (a page skips an empty step).
        standin_.send(json::object());
        standin_.send(json::object());
    }
    pid_t pid() const { return child_->pid(); }
    std::vector<pid_t> pids() const { return tree(pid()); }
    long threads() const { return proc_field(proc(pid(), "status"), "Threads:"); }

    double load_ms = -1, map_ms = -1;
    Memory after_load;

private:
    Standin& standin_;
    const Program& program_;
    std::string home_;
    std::optional<Child> child_;
    static inline int launches_ = 0;
};

// ---- printing -------------------------------------------------------------

void heading(const std::string& text) {
    std::printf("\n%s\n  %-62s %14s %14s %7s\n", text.c_str(), "", kKorv.name.c_str(), kBare.name.c_str(), "ratio");
}

void row(const std::string& what, std::optional<double> korv, std::optional<double> bare, const char* unit) {
    char k[32] = "-", b[32] = "-", r[16] = "-";
    const auto put = [&](char* out, double v) { std::snprintf(out, 32, v < 10 ? "%.2f %s" : "%.1f %s", v, unit); };
    if (korv) put(k, *korv);
    if (bare) put(b, *bare);
    if (korv && bare && *bare != 0) std::snprintf(r, sizeof r, "%.2f", *korv / *bare);
    std::printf("  %-62s %14s %14s %7s\n", what.c_str(), k, b, r);
    std::fflush(stdout);
}

struct Env {
    Standin& standin;
    MapWatch& display;
    std::string dir;
};

json with(json j, const char* key, json value) {
    j[key] = std::move(value);
    return j;
}

int arg(const std::vector<std::string>& args, std::size_t i, int fallback) {
    return args.size() > i ? std::atoi(args[i].c_str()) : fallback;
}

// Alternates the two programs over `rounds`, korv-desktop first in even
// rounds, and hands each launch to `body`.
template <class F>
void alternate(Env& env, int rounds, F&& body) {
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < 2; ++k) {
            const Program& p = ((k == 0) == (i % 2 == 0)) ? kKorv : kBare;
            Launch launch(env.standin, env.display, p, env.dir);
            body(p, launch);
        }
    }
}

struct StartupFigures {
    std::map<bool, std::vector<double>> load, map, pss, priv;
    void add(const Program& p, const Launch& l) {
        load[p.korv].push_back(l.load_ms);
        map[p.korv].push_back(l.map_ms);
        pss[p.korv].push_back(l.after_load.pss_kib / 1024);
        priv[p.korv].push_back(l.after_load.private_kib / 1024);
    }
    void print() {
        const std::size_t n = load[true].size();
        heading("start-up, median of " + std::to_string(n) + " launches each");
        row("exec -> start page load event", median(load[true]), median(load[false]), "ms");
        row("exec -> window mapped", median(map[true]), median(map[false]), "ms");
        row("PSS after load, process tree", median(pss[true]), median(pss[false]), "MB");
        // PSS splits the engine's shared pages among every process that maps
        // them, other programs' too; private memory does not depend on them.
        row("private memory after load, process tree", median(priv[true]), median(priv[false]), "MB");
    }
};

// ---- modes ----------------------------------------------------------------

// Launches each program once, not counted, so that start-up figures find
// the system's caches warm for both.
void warm_up(Env& env) {
    alternate(env, 1, [](const Program&, Launch&) {});
}

void mode_startup(Env& env, const std::vector<std::string>& args) {
    warm_up(env);
    StartupFigures s;
    alternate(env, arg(args, 0, 10), [&](const Program& p, Launch& l) { s.add(p, l); });
    s.print();
}

// One series of `calls` sequential awaited calls of `cmd` with `args` by the
// program `to` ("korv" or "bare", which ignores `cmd`): µs per call.
double series_us(Env& env, const char* to, const std::string& cmd, int calls, json args = json::object()) {
    const json r = env.standin.step(
        {{"to", to}, {"op", "seq"}, {"cmd", cmd}, {"args", std::move(args)}, {"series", 1}, {"calls", calls}});
    const std::vector<double> us = numbers(r["us"]);
    if (us.empty()) die("no figure from series of " + cmd);
    return us.front();
}

// One series with what it cost the program, per call: CPU of all its
// processes, of the UI process and of the others (web and network), and
// voluntary context switches of all.
struct Series {
    double us = 0, cpu = 0, ui_cpu = 0, other_cpu = 0, switches = 0;
};

Series measured(Env& env, const Launch& l, const char* to, const std::string& cmd, int calls,
                json args = json::object()) {
    const std::vector<pid_t> pids = l.pids();
    const double ui0 = cpu_us({l.pid()}), all0 = cpu_us(pids), sleeps0 = sleeps(pids);
    Series s;
    s.us = series_us(env, to, cmd, calls, std::move(args));
    s.cpu = (cpu_us(pids) - all0) / calls;
    s.ui_cpu = (cpu_us({l.pid()}) - ui0) / calls;
    s.other_cpu = s.cpu - s.ui_cpu;
    s.switches = (sleeps(pids) - sleeps0) / calls;
    return s;
}

double median_of(const std::vector<Series>& v, double Series::*field) {
    std::vector<double> x;
    for (const Series& s : v) x.push_back(s.*field);
    return median(x);
}

void mode_roundtrip(Env& env, const std::vector<std::string>& args) {
    const int launches = arg(args, 0, 5), series = arg(args, 1, 2), calls = arg(args, 2, 10000);
    // korv-desktop's commands; the bare program's row is its plain call.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"close_embedded", "close_embedded (full road)"},
        {"greet", "greet (refused by the access check)"},
        {"plugin:app|version", "plugin:app|version (granted, not found)"},
    };
    // The bare program's roads: its plain call; answered through a worker
    // thread; called through a relay between two script worlds; both.
    const json hop = {{"op", "hop"}};
    std::map<std::string, std::vector<Series>> korv_s, bare_s;
    std::map<bool, std::vector<double>> burst, threads, threads_at_load, threads_at_first;
    StartupFigures s;
    warm_up(env);
    // Start-up and memory: each program alone, alternately.
    alternate(env, launches, [&](const Program& p, Launch& l) { s.add(p, l); });
    // Round trips: both programs side by side, one idle while the other
    // calls, their series alternated, so that the machine's changing load
    // falls on both alike.
    for (int i = 0; i < launches; ++i) {
        const bool korv_first = i % 2 == 0;
        Launch first(env.standin, env.display, korv_first ? kKorv : kBare, env.dir);
        Launch second(env.standin, env.display, korv_first ? kBare : kKorv, env.dir);
        const Launch& korv = korv_first ? first : second;
        const Launch& plain = korv_first ? second : first;
        // The first pair counts the UI process's threads after 20,000
        // calls; the others only warm up.
        const int warm = i == 0 ? 20000 : 1000;
        for (const auto& [to, l] : {std::pair{"korv", &korv}, std::pair{"bare", &plain}}) {
            const bool k = std::string(to) == "korv";
            if (i == 0) {
                threads_at_load[k].push_back(double(l->threads()));
                series_us(env, to, "close_embedded", 1);
                threads_at_first[k].push_back(double(l->threads()));
            }
            series_us(env, to, "close_embedded", warm);
            if (i == 0) threads[k].push_back(double(l->threads()));
        }
        series_us(env, "bare", "relay", warm / 10);
        for (int r = 0; r < series; ++r) {
            for (const auto& [cmd, what] : paths) {
                korv_s[cmd].push_back(measured(env, korv, "korv", cmd, calls));
                bare_s["plain"].push_back(measured(env, plain, "bare", "", calls));
            }
            bare_s["hop"].push_back(measured(env, plain, "bare", "", calls, hop));
            bare_s["relay"].push_back(measured(env, plain, "bare", "relay", calls));
            bare_s["relay hop"].push_back(measured(env, plain, "bare", "relay", calls, hop));
        }
        for (int r = 0; r < 3; ++r) {
            for (const auto& [to, k] : {std::pair{"korv", true}, std::pair{"bare", false}}) {
                json b = env.standin.step({{"to", to},
                                           {"op", "burst"},
                                           {"cmd", "close_embedded"},
                                           {"args", json::object()},
                                           {"rounds", 1},
                                           {"calls", calls}});
                for (double ms : numbers(b["ms"])) burst[k].push_back(ms);
            }
        }
    }
    const auto beside = [&](const char* what, const std::string& cmd, const char* road, double Series::*field,
                            const char* unit) {
        row(what, median_of(korv_s[cmd], field), median_of(bare_s[road], field), unit);
    };
    heading("round trip, " + std::to_string(launches * series) + " series of " + std::to_string(calls) +
            " sequential awaited calls, median us per call");
    for (const auto& [cmd, what] : paths) beside(what.c_str(), cmd, "plain", &Series::us, "us");
    // The floors of the design, with nothing of ours: the spawn's two wakes
    // (a worker thread and back to the loop), and the bridge's hop between
    // the page's world and an isolated one.
    beside("close_embedded beside the bare program answering via a worker", "close_embedded", "hop", &Series::us,
           "us");
    beside("greet beside the bare program called through a world relay", "greet", "relay", &Series::us, "us");
    beside("close_embedded beside the bare program through both", "close_embedded", "relay hop", &Series::us,
           "us");
    row(std::to_string(calls) + " calls in flight (Promise.all), total, median of " +
            std::to_string(burst[true].size()),
        median(burst[true]), median(burst[false]), "ms");
    beside("CPU per sequential call, all processes", "close_embedded", "plain", &Series::cpu, "us");
    beside("CPU per close_embedded, UI process, beside the worker's", "close_embedded", "hop", &Series::ui_cpu,
           "us");
    beside("CPU per greet, UI process", "greet", "plain", &Series::ui_cpu, "us");
    beside("CPU per greet, web and network processes, beside the relay's", "greet", "relay", &Series::other_cpu,
           "us");
    beside("voluntary context switches per sequential call, all processes", "close_embedded", "plain",
           &Series::switches, "");
    beside("the same beside the bare program answering via a worker", "close_embedded", "hop", &Series::switches,
           "");
    row("UI process threads after load", median(threads_at_load[true]), median(threads_at_load[false]), "");
    row("UI process threads after the first call", median(threads_at_first[true]), median(threads_at_first[false]),
        "");
    row("UI process threads after 20,000 calls", median(threads[true]), median(threads[false]), "");
    s.print();
}

struct Watch {
    double worst = 0, mean = 0, calls = 0;
};

// The main page's small sequential calls (granted, not found) from `step`
// until the driver says stop, which it does once `until` returns.
template <class F>
Watch watch_calls(Env& env, json step, F&& until) {
    step["op"] = "watch";
    step["cmd"] = "plugin:app|version";
    step["args"] = json::object();
    step["tag"] = env.standin.new_tag();
    const std::size_t from = env.standin.mark();
    env.standin.send(step);
    until(from);
    env.standin.send({{"op", "stop"}});
    auto body = env.standin.wait_report(step["tag"], from, seconds(120));
    if (!body) die("the main page's calls did not stop");
    const json r = json::parse(*body);
    return {r.value("worst", 0.0), r.value("mean", 0.0), r.value("calls", 0.0)};
}

void mode_bytes(Env& env, const std::vector<std::string>& args) {
    const int reps = arg(args, 0, 3);
    std::map<bool, double> small, mb1, mb16;
    Watch quiet, flood;
    long hwm_before = 0, hwm_after = 0;
    std::string flood_report = "no answer";
    alternate(env, 1, [&](const Program& p, Launch& l) {
        auto seq_ms = [&](int bytes, int series, int calls) {
            return median(numbers(env.standin.step({{"op", "seq"},
                                                    {"cmd", "close_embedded"},
                                                    {"args", json::object()},
                                                    {"bytes", bytes},
                                                    {"series", series},
                                                    {"calls", calls}})["us"])) /
                   1000;
        };
        small[p.korv] = seq_ms(0, reps, 1000);
        if (p.korv) {
            // The bare program has no access check to refuse with: this is
            // korv-desktop's alone, before the large calls raise its peak.
            quiet = watch_calls(env, json::object(), [](std::size_t) { std::this_thread::sleep_for(seconds(3)); });
            hwm_before = proc_field(proc(l.pid(), "status"), "VmHWM:");
            json step = {{"url", "https://evil.example/flood"}, {"rect", {0, 0, 300, 200}}};
            flood = watch_calls(env, step, [&](std::size_t from) {
                if (auto sent = env.standin.wait_report("flood", from, seconds(180))) flood_report = *sent;
                std::this_thread::sleep_for(milliseconds(500));
            });
            hwm_after = proc_field(proc(l.pid(), "status"), "VmHWM:");
        }
        mb1[p.korv] = seq_ms(1 << 20, reps, 1);
        mb16[p.korv] = seq_ms(16 << 20, reps, 1);
    });
    heading("bytes (the bare program sends the same bytes as a binary string), median of " + std::to_string(reps));
    row("round trip, plain small call", small[true], small[false], "ms");
    row("round trip, 1 MB of bytes", mb1[true], mb1[false], "ms");
    row("round trip, 16 MB of bytes", mb16[true], mb16[false], "ms");
    std::printf("\nthe main page's small calls, korv-desktop\n");
    std::printf("  alone for 3 s: %.0f calls, worst %.1f ms, mean %.2f ms\n", quiet.calls, quiet.worst, quiet.mean);
    std::printf("  while a page with no rights sends a refused call of 10^7 bytes: %.0f calls, worst %.1f ms, "
                "mean %.2f ms\n",
                flood.calls, flood.worst, flood.mean);
    std::printf("  worst latency, ratio to the calls alone: %.1f\n", quiet.worst > 0 ? flood.worst / quiet.worst : 0);
    std::printf("  the refused call's own report: %s\n", flood_report.c_str());
    std::printf("  UI process peak RSS before and after it: %.1f, %.1f MB\n", hwm_before / 1024.0, hwm_after / 1024.0);
}

void mode_reader(Env& env, const std::vector<std::string>& args) {
    const int opens = arg(args, 0, 50), launches = arg(args, 1, 2);
    std::map<bool, std::vector<double>> load, cycle;
    alternate(env, launches, [&](const Program& p, Launch&) {
        const json rect = {100, 60, 400, 300};
        const json step = {{"op", "openload"}, {"url", "https://korvaleth.com/rdr"}, {"rect", rect}};
        env.standin.step(with(step, "n", 2));  // warm-up, not counted
        json r = env.standin.step(with(step, "n", opens / launches));
        for (double v : numbers(r["load"])) load[p.korv].push_back(v);
        for (double v : numbers(r["cycle"])) cycle[p.korv].push_back(v);
    });
    heading("reader view, median of " + std::to_string(load[true].size()) + " opens each");
    row("open_embedded -> reader page load event", median(load[true]), median(load[false]), "ms");
    row("open -> load -> close -> next open", median(cycle[true]), median(cycle[false]), "ms");
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= double(x.size());
    my /= double(x.size());
    double num = 0, den = 0;
    for (std::size_t i = 0; i < x.size(); ++i) num += (x[i] - mx) * (y[i] - my), den += (x[i] - mx) * (x[i] - mx);
    return den == 0 ? 0 : num / den;
}

void mode_memory(Env& env, const std::vector<std::string>& args) {
    const int cycles = arg(args, 0, 2000), every = std::max(1, arg(args, 1, 500));
    const int bare_cycles = arg(args, 2, cycles);
    std::map<bool, double> rss_per, pss_per, private_per;
    std::map<bool, std::string> points;
    alternate(env, 1, [&](const Program& p, Launch& l) {
        const json step = {{"op", "cycles"}, {"url", "about:blank"}, {"rect", {100, 60, 400, 300}}};
        env.standin.step(with(step, "n", 10));  // warm-up
        std::vector<double> x, rss, pss, priv;
        const int total = p.korv ? cycles : bare_cycles;
        for (int done = 0;; done += every) {
            std::this_thread::sleep_for(seconds(5));  // idle before measuring
            const Memory m = memory_of({l.pid()});
            x.push_back(done);
            rss.push_back(m.rss_kib);
            pss.push_back(m.pss_kib);
            priv.push_back(m.private_kib);
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s%d: %.1f/%.1f/%.1f", done ? ", " : "", done, m.rss_kib / 1024,
                          m.pss_kib / 1024, m.private_kib / 1024);
            points[p.korv] += buf;
            if (done >= total) break;
            env.standin.step(with(step, "n", std::min(every, total - done)), seconds(900));
        }
        rss_per[p.korv] = slope(x, rss);
        pss_per[p.korv] = slope(x, pss);
        private_per[p.korv] = slope(x, priv);
    });
    heading("UI process memory per open/close cycle (about:blank), idle-measured, least squares");
    row("RSS per cycle", rss_per[true], rss_per[false], "KB");
    row("PSS per cycle", pss_per[true], pss_per[false], "KB");
    row("private (shared with no process) per cycle", private_per[true], private_per[false], "KB");
    for (bool k : {true, false})
        std::printf("  %s, after cycles: RSS/PSS/private MB: %s\n", (k ? kKorv : kBare).name.c_str(), points[k].c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    const std::map<std::string, void (*)(Env&, const std::vector<std::string>&)> modes = {
        {"startup", mode_startup}, {"roundtrip", mode_roundtrip}, {"bytes", mode_bytes},
        {"reader", mode_reader},   {"memory", mode_memory},
    };
    const auto it = modes.find(mode);
    if (it == modes.end()) {
        std::fprintf(stderr, "usage: webview_driver startup|roundtrip|bytes|reader|memory [counts...]\n");
        return 2;
    }
    const char* cert = std::getenv("KORV_STANDIN_CERT");
    const char* key = std::getenv("KORV_STANDIN_KEY");
    if (!cert || !key) {
        std::fprintf(stderr, "run under tools/sandbox-run\n");
        return 2;
    }
    const std::string dir = std::filesystem::temp_directory_path() / ("korv-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        Standin standin(dir, cert, key);
        MapWatch display;
        Env env{standin, display, dir};
        it->second(env, args);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
