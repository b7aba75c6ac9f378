// The reader view's life over the real window: whatever rectangle a page asks
// for, the view gets only the part inside the window; and a window closed
// with a long queue of reader-view calls still ends the shell at once; and a
// page of another site in the reader view, however it got there, never runs
// in the main page's web process.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "shell_suite.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string green = "0,255,0", blue = "32,64,96";
const std::string clip_page = "https://korvaleth.com/clip";

class ReaderClip : public korv::e2e::ShellSuite<ReaderClip> {};

TEST_F(ReaderClip, TheViewGetsOnlyThePartOfItsRectangleInsideTheWindow) {
    const auto [W, H] = window_size();
    ASSERT_GT(W, 600);
    ASSERT_GT(H, 400);
    // Nothing inside the window: the view is not shown, and its page has a
    // viewport of one pixel.
    const json hidden = {{"w", 1}, {"h", 1}, {"shown", false}};
    struct Point {
        long x, y;
    };
    struct Case {
        const char* what;
        const char* cmd;
        json args;
        json seen;  // what the reader page reports: its viewport, and whether it is shown
        std::vector<Point> inside, outside;
    } cases[] = {
        {"huge", "open_embedded", {{"x", 0}, {"y", 0}, {"w", 1e9}, {"h", 1e9}},
         {{"w", W}, {"h", H}, {"shown", true}}, {{5, 5}, {W - 5, H - 5}}, {}},
        {"negative extremes", "open_embedded", {{"x", -1e9}, {"y", -1e9}, {"w", 1e9 + 200}, {"h", 1e9 + 100}},
         {{"w", 200}, {"h", 100}, {"shown", true}}, {{5, 5}, {195, 95}}, {{205, 50}, {100, 105}}},
        {"partly left and above", "open_embedded", {{"x", -100}, {"y", -50}, {"w", 400}, {"h", 300}},
         {{"w", 300}, {"h", 250}, {"shown", true}}, {{290, 240}}, {{310, 100}, {100, 260}}},
        {"partly right and below", "open_embedded", {{"x", W - 100}, {"y", H - 80}, {"w", 400}, {"h", 300}},
         {{"w", 100}, {"h", 80}, {"shown", true}}, {{W - 50, H - 40}}, {{W - 110, H - 40}, {W - 50, H - 90}}},
        {"negative size", "open_embedded", {{"x", 100}, {"y", 100}, {"w", -300}, {"h", -300}},
         hidden, {}, {{100, 100}, {50, 50}}},
        {"back inside", "resize_embedded", {{"x", 100}, {"y", 60}, {"w", 400}, {"h", 300}},
         {{"w", 400}, {"h", 300}, {"shown", true}}, {{300, 210}}, {{50, 30}, {520, 210}}},
        {"wholly outside", "resize_embedded", {{"x", W + 10}, {"y", 0}, {"w", 100}, {"h", 100}},
         hidden, {}, {{300, 210}}},
        {"huge again", "resize_embedded", {{"x", 0}, {"y", 0}, {"w", 1e9}, {"h", 1e9}},
         {{"w", W}, {"h", H}, {"shown", true}}, {{5, 5}, {W - 5, H - 5}}, {}},
        // A normal rectangle after all of these: the view is as it was asked for.
        {"restored", "resize_embedded", {{"x", 100}, {"y", 60}, {"w", 400}, {"h", 300}},
         {{"w", 400}, {"h", 300}, {"shown", true}}, {{300, 210}}, {{50, 30}, {520, 210}}},
    };
    // Each view opened gets a page name of its own: a late report of a view
    // that has gone is not taken for its successor's.
    std::string page;
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json args = c.args;
        if (std::string(c.cmd) == "open_embedded") {
            page = "v" + std::to_string(++opened);
            args["url"] = clip_page + "?page=" + page;
        }
        json seen = c.seen;
        seen["page"] = page;
        // The commands take any value and say null.
        EXPECT_EQ(call(c.cmd, args), ok());
        EXPECT_EQ(wait_report_of("korvaleth.com", "clip", seen), seen);
        for (auto p : c.inside) EXPECT_TRUE(shows(p.x, p.y, green)) << p.x << "," << p.y << ": " << pixel(p.x, p.y);
        for (auto p : c.outside) EXPECT_TRUE(shows(p.x, p.y, blue)) << p.x << "," << p.y << ": " << pixel(p.x, p.y);
    }
    EXPECT_EQ(call("close_embedded", json::object()), ok());
    EXPECT_TRUE(shows(300, 210, blue)) << pixel(300, 210);
}

// The shell's live web processes: its children that run the engine's web
// process.
std::set<int> web_processes(pid_t shell) {
    std::set<int> found;
    // Any process may end while this looks: its files then read empty.
    for (const pid_t pid : korv::e2e::process_ids()) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const std::string stat = korv::e2e::read_file(dir + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid != shell || state == 'Z') continue;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(dir + "/exe", ec);
        if (!ec && exe.filename() == "WebKitWebProcess") found.insert(pid);
    }
    return found;
}

class ReaderProcesses : public korv::e2e::ShellSuite<ReaderProcesses> {
protected:
    static std::set<int> processes() { return web_processes(session_->shell().pid()); }
    // Waits until the shell's web processes are `want` (the engine ends an
    // unused one a moment after its view goes); gives the last set seen.
    static std::set<int> settle_at(const std::set<int>& want) {
        std::set<int> now;
        korv::e2e::wait_for([&] { return (now = processes()) == want; }, 20s);
        return now;
    }
};

TEST_F(ReaderProcesses, APageOfAnotherSiteNeverRunsInTheMainPagesProcess) {
    // The main page's own process, alone once the engine has ended any
    // other it started on the way.
    std::set<int> main_only;
    korv::e2e::wait_for([&] { return (main_only = processes()).size() == 1; }, 20s);
    ASSERT_EQ(main_only.size(), 1u);
    const json allowed = ok(), refused = fails("Command resize_embedded not allowed by ACL");
    struct Case {
        const char* what;
        std::string url;          // opened as the reader view
        std::string lands;        // where the reader's document ends up
        json call;                // what a command call from there gets
        bool own_process;         // it must run in a process other than the main page's (a page
                                  // of the main page's own site may share it)
    } cases[] = {
        {"same site", "https://korvaleth.com/site?n=1", "https://korvaleth.com/site?n=1", allowed, false},
        {"another site", "https://evil.example/site?n=2", "https://evil.example/site?n=2", refused, true},
        {"same site, then away by its location", "https://korvaleth.com/hop?how=href&to=https://evil.example/site?n=3",
         "https://evil.example/site?n=3", refused, true},
        {"same site, then away by window.open", "https://korvaleth.com/hop?how=open&to=https://evil.example/site?n=4",
         "https://evil.example/site?n=4", refused, true},
        {"same site, then away by a new-tab link", "https://korvaleth.com/hop?how=blank&to=https://evil.example/site?n=5",
         "https://evil.example/site?n=5", refused, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(settle_at(main_only), main_only);
        ASSERT_EQ(call("open_embedded", {{"url", c.url}, {"x", 10}, {"y", 10}, {"w", 300}, {"h", 200}}), ok());
        const std::string host = c.lands.substr(8, c.lands.find('/', 8) - 8);
        const json seen = {{"at", c.lands}, {"call", c.call}};
        ASSERT_EQ(wait_report_of(host, "site", seen), seen);
        // The main page keeps its process throughout; a document of
        // another site has one of its own beside it (once the engine has
        // ended the one the reader's first document may have left).
        std::set<int> now;
        korv::e2e::wait_for(
            [&] {
                now = processes();
                return now.count(*main_only.begin()) && (!c.own_process || now.size() == 2);
            },
            20s);
        EXPECT_TRUE(now.count(*main_only.begin()));
        if (c.own_process) {
            EXPECT_EQ(now.size(), 2u);
        }
        // The main page is still judged by its own document.
        EXPECT_EQ(call("close_embedded", json::object()), ok());
    }
}

class ReaderExit : public korv::e2e::ShellSuite<ReaderExit> {};

TEST_F(ReaderExit, ClosingTheWindowWithAThousandCallsQueuedEndsTheShellWithZero) {
    // Opens, moves and closes, fired without waiting for any answer.
    json calls = json::array();
    for (int i = 0; i < 1000; ++i) {
        switch (i % 3) {
            case 0:
                calls.push_back({"open_embedded",
                                 {{"url", "https://korvaleth.com/reader"}, {"x", i % 50}, {"y", 10}, {"w", 300}, {"h", 200}}});
                break;
            case 1: calls.push_back({"resize_embedded", {{"x", 20}, {"y", i % 70}, {"w", 200}, {"h", 100}}}); break;
            default: calls.push_back({"close_embedded", json::object()}); break;
        }
    }
    ASSERT_EQ(step({{"calls", calls}}), (json{{"fired", 1000}}));
    // The window goes while most of them are still queued. The bound only
    // tells a hang from an end.
    const auto st = close_window(120s);
    ASSERT_TRUE(st.has_value()) << "the shell did not end";
    EXPECT_TRUE(WIFEXITED(*st)) << *st;
    EXPECT_EQ(WEXITSTATUS(*st), 0) << diagnostics();
}

}  // namespace
