// Printing and downloads, with a page of another site in the reader view as
// the attacker and this test as the user at the dialogs, from outside the
// process (X11: xdotool). Nothing is saved without the user's say, a page
// cannot keep the user in dialogs, a dialog goes with its view, and the
// window closes whatever dialog is up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "shell_suite.hpp"

using namespace std::chrono_literals;
using korv::e2e::capture;
using korv::e2e::read_file;
using korv::e2e::wait_for;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string save_title = "Save File", print_title = "Print";

// The X windows that `xdotool search ARGS` finds.
std::vector<std::string> window_ids(const std::string& args) {
    std::istringstream in(capture("xdotool search " + args + " 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
}
// The X windows of this title.
std::vector<std::string> windows_titled(const std::string& title) { return window_ids("--name '^" + title + "$'"); }
// The mapped windows on the screen, whatever their titles.
std::vector<std::string> visible_windows() { return window_ids("--onlyvisible --name ''"); }
// The one window of this title, once it is on the screen; empty when none came.
std::string wait_window(const std::string& title) {
    std::vector<std::string> ids;
    wait_for([&] { return !(ids = window_ids("--onlyvisible --name '^" + title + "$'")).empty(); }, 30s);
    return ids.empty() ? "" : ids.front();
}
bool no_window(const std::string& title) {
    return wait_for([&] { return windows_titled(title).empty(); }, 30s);
}
// Whether no window of this title shows up for a while. A dialog is made
// before the page's call returns, so a second is ample.
bool stays_without(const std::string& title) {
    return !wait_for([&] { return !windows_titled(title).empty(); }, 1s);
}
// Types `keys` (xdotool key names) into the window, as the user does.
void press(const std::string& window, const std::string& keys) {
    std::system(("timeout 10 xdotool windowfocus --sync " + window + " sleep 0.2 key --delay 50 " + keys).c_str());
}
// Clicks at a point of the window, as the user does.
void click(const std::string& window, int x, int y) {
    std::system(("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " sleep 0.2 click 1")
                    .c_str());
}
void type(const std::string& window, const std::string& text) {
    std::system(("timeout 20 xdotool windowfocus --sync " + window + " type --delay 20 '" + text + "'").c_str());
}

// The stand-in server's /attachment of `kb` KiB.
std::string attachment_bytes(int kb) {
    std::string block(256, '\0');
    for (int i = 0; i < 256; ++i) block[i] = char((7 * i + 3) % 256);
    std::string out;
    for (int i = 0; i < 4 * kb; ++i) out += block;
    return out;
}

// Every file under `dir`, by its path relative to `dir`.
std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory()) found.insert(fs::relative(it->path(), dir).string());
    return found;
}

// The user's files: what lies in the home folder outside the caches, the
// engine's data and the toolkit's list of recently used files.
std::set<std::string> user_files() {
    std::set<std::string> found;
    for (const auto& f : files_under(std::getenv("HOME")))
        if (f.rfind(".cache/", 0) != 0 && f.rfind(".local/share/com.korvaleth.app/", 0) != 0 &&
            f != ".local/share/recently-used.xbel")
            found.insert(f);
    return found;
}

fs::path downloads_folder() { return fs::path(std::getenv("HOME")) / "Downloads"; }

// A suite whose shell has an XDG download folder: ~/Downloads.
template <class Suite>
class DialogSuite : public korv::e2e::ShellSuite<Suite> {
public:
    static std::vector<std::string> shell_env() {
        const fs::path config = fs::path(std::getenv("HOME")) / ("config-" + std::to_string(getpid()));
        fs::create_directories(config);
        fs::create_directories(downloads_folder());
        std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        return {"XDG_CONFIG_HOME=" + config.string()};
    }

protected:
    using Base = korv::e2e::ShellSuite<Suite>;
    void TearDown() override {
        // No dialog outlives a test, whatever it left.
        Base::call("close_embedded", json::object());
        EXPECT_TRUE(no_window(save_title));
        EXPECT_TRUE(no_window(print_title));
    }
    // Opens the attacker's page as the reader view; its steps go to `who`.
    static void open_attacker(const std::string& who) {
        ASSERT_EQ(Base::call("open_embedded", {{"url", "https://evil.example/dialogs?who=" + who},
                                               {"x", 20}, {"y", 20}, {"w", 400}, {"h", 300}}),
                  Base::ok());
        const json at = {{"at", "https://evil.example/dialogs?who=" + who}};
        ASSERT_EQ(Base::wait_report_of("evil.example", "dialogs", at), at) << Base::diagnostics();
    }
    // Opens the attacker's page anew, its steps going to a name of its own
    // that begins with `name`; gives that name.
    static std::string open_fresh_attacker(const std::string& name) {
        static int opened = 0;
        const std::string who = name + std::to_string(++opened);
        open_attacker(who);
        return who;
    }
    // Runs a function body on the attacker's page; gives what it gives.
    static json attack(const std::string& who, const std::string& body) {
        return Base::session_->step({{"to", who}, {"script", body}}, "evil.example");
    }
    // Has the attacker run `body`; gives the dialog of `title` that comes up, or empty.
    static std::string bring_up(const std::string& who, const std::string& body, const std::string& title) {
        attack(who, body);
        const std::string dialog = wait_window(title);
        EXPECT_FALSE(dialog.empty()) << Base::diagnostics();
        return dialog;
    }
    // Closes the reader view, by `close_embedded` or by opening another in its place.
    static void take_reader_away(const std::string& how) {
        const json args = how == "close_embedded" ? json::object()
                                                  : json{{"url", "https://korvaleth.com/reader"}, {"x", 0},
                                                         {"y", 0}, {"w", 10}, {"h", 10}};
        EXPECT_EQ(Base::call(how, args), Base::ok());
    }
    static bool shell_alive() { return !Base::session_->shell().wait(0ms).has_value(); }
};

class Downloads : public DialogSuite<Downloads> {};

TEST_F(Downloads, ADownloadTheUserAcceptsLandsWhereTheyChoseByteForByte) {
    fs::create_directories(downloads_folder() / "chosen");
    struct Case {
        const char* what;
        std::string href;    // what the page saves
        std::string typed;   // what the user types as the name; empty: the dialog's proposal
        fs::path lands;      // under the download folder
        std::string bytes;
    } cases[] = {
        {"the proposed name, cut to a plain file name", "/attachment?kb=300&name=../../report.bin", "",
         "report.bin", attachment_bytes(300)},
        {"a hidden name is not proposed", "/attachment?kb=1&name=.bashrc", "", "bashrc", attachment_bytes(1)},
        {"a place the user types", "/attachment?kb=64&name=x.desktop",
         (downloads_folder() / "chosen" / "mine.bin").string(), "chosen/mine.bin", attachment_bytes(64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string who = open_fresh_attacker("accept");
        const auto before = user_files();
        const std::string dialog = bring_up(who, "save(" + json(c.href).dump() + "); return 1;", save_title);
        ASSERT_FALSE(dialog.empty());
        // Nothing is written while the user decides.
        EXPECT_EQ(user_files(), before);
        if (!c.typed.empty()) {
            press(dialog, "ctrl+a BackSpace");
            type(dialog, c.typed);
        }
        press(dialog, "Return");
        EXPECT_TRUE(no_window(save_title));
        const fs::path file = downloads_folder() / c.lands;
        EXPECT_TRUE(wait_for([&] { return read_file(file.string()) == c.bytes; }, 30s)) << file;
        auto expected = before;
        expected.insert(fs::relative(file, std::getenv("HOME")).string());
        EXPECT_TRUE(wait_for([&] { return user_files() == expected; }, 10s));
        fs::remove(file);
    }
}

TEST_F(Downloads, ADownloadTheUserCancelsWritesNothing) {
    struct Case {
        const char* what;
        std::string save;  // the page's script
    } cases[] = {
        {"an attachment, slow to come", "save('/attachment?kb=4096&ms=3000&name=big.bin');"},
        {"a blob: URL", "saveBlob(1024, 'blob.bin');"},
        {"a frame's response that says attachment",
         "var f = document.createElement('iframe'); f.src = '/attachment?kb=16&name=page.bin';"
         " document.body.appendChild(f);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string who = open_fresh_attacker("cancel");
        const auto before = user_files();
        const std::string dialog = bring_up(who, c.save + " return 1;", save_title);
        ASSERT_FALSE(dialog.empty());
        press(dialog, "Escape");
        EXPECT_TRUE(no_window(save_title));
        // Right after a cancel, the view's next download is dropped.
        EXPECT_EQ(attack(who, c.save + " return 2;"), (json{{"ok", true}, {"value", 2}}));
        EXPECT_TRUE(stays_without(save_title));
        // Nothing at all lands, partial or whole, once the transfer would have ended.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(user_files(), before);
        EXPECT_TRUE(shell_alive());
    }
}

TEST_F(Downloads, AFloodOfDownloadsShowsOneDialogAndWritesNothing) {
    open_attacker("flood");
    const auto before = user_files();
    EXPECT_EQ(attack("flood", "for (var i = 0; i < 200; i++) saveBlob(1024, 'flood' + i + '.desktop'); return 200;"),
              (json{{"ok", true}, {"value", 200}}));
    const std::string dialog = wait_window(save_title);
    ASSERT_FALSE(dialog.empty()) << diagnostics();
    // One dialog, however many the page asked for.
    EXPECT_FALSE(wait_for([&] { return windows_titled(save_title).size() > 1; }, 3s));
    EXPECT_EQ(user_files(), before);
    press(dialog, "Escape");
    EXPECT_TRUE(no_window(save_title));
    EXPECT_TRUE(stays_without(save_title));
    EXPECT_EQ(user_files(), before);
    EXPECT_TRUE(shell_alive());
}

TEST_F(Downloads, AViewThatGoesMidDownloadLeavesNoPartialFile) {
    for (const char* how : {"close_embedded", "open_embedded"}) {
        SCOPED_TRACE(how);
        const std::string who = std::string("mid-") + how;
        open_attacker(who);
        const auto before = user_files();
        const std::string dialog = bring_up(who, "save('/attachment?kb=8192&ms=60000&name=slow.bin'); return 1;",
                                              save_title);
        ASSERT_FALSE(dialog.empty());
        press(dialog, "Return");
        EXPECT_TRUE(no_window(save_title));
        // The first half is on its way to the disk.
        EXPECT_TRUE(wait_for([&] { return user_files() != before; }, 30s));
        take_reader_away(how);
        EXPECT_TRUE(wait_for([&] { return user_files() == before; }, 30s));
        EXPECT_TRUE(shell_alive());
    }
}

class Printing : public DialogSuite<Printing> {};

TEST_F(Printing, APrintCancelledKeepsTheViewFromPrintingAgainAtOnce) {
    open_attacker("print1");
    const std::string dialog = bring_up("print1", "print(); return 1;", print_title);
    ASSERT_FALSE(dialog.empty());
    // One dialog at a time.
    EXPECT_EQ(attack("print1", "print(); print(); return 2;"), (json{{"ok", true}, {"value", 2}}));
    EXPECT_FALSE(wait_for([&] { return windows_titled(print_title).size() > 1; }, 1s));
    press(dialog, "Escape");
    EXPECT_TRUE(no_window(print_title));
    // The page asks again at once, to print and to save: both are dropped.
    EXPECT_EQ(attack("print1", "print(); save('/attachment?kb=1&name=again.bin'); return 3;"),
              (json{{"ok", true}, {"value", 3}}));
    EXPECT_TRUE(stays_without(print_title));
    EXPECT_TRUE(stays_without(save_title));
    // A while later the page may ask once more.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(attack("print1", "print(); return 4;"), (json{{"ok", true}, {"value", 4}}));
    const std::string later = wait_window(print_title);
    ASSERT_FALSE(later.empty());
    press(later, "Escape");
    EXPECT_TRUE(no_window(print_title));
}

TEST_F(Printing, APrintDialogGoesWithItsView) {
    for (const char* how : {"close_embedded", "open_embedded"}) {
        SCOPED_TRACE(how);
        const std::string who = std::string("goes-") + how;
        open_attacker(who);
        const std::string dialog = bring_up(who, "print(); return 1;", print_title);
        ASSERT_FALSE(dialog.empty());
        take_reader_away(how);
        EXPECT_TRUE(no_window(print_title));
        // The user presses Print where the dialog was: there is nothing to press.
        press(dialog, "Return");
        EXPECT_TRUE(shell_alive());
        EXPECT_EQ(call("resize_embedded", {{"x", 0}, {"y", 0}, {"w", 20}, {"h", 20}}), ok());
    }
}

TEST_F(Printing, WhatTheUserPrintsGoesWhereTheDialogSaysEvenWhenTheViewGoesAtOnce) {
    for (bool view_goes : {false, true}) {
        SCOPED_TRACE(view_goes ? "the view goes at once" : "the view stays");
        const std::string who = view_goes ? "print-goes" : "print-stays";
        open_attacker(who);
        const auto before = user_files();
        const std::string dialog = bring_up(who, "print(); return 1;", print_title);
        ASSERT_FALSE(dialog.empty());
        // The one printer here prints to a file: the user picks it, then prints.
        click(dialog, 80, 86);
        press(dialog, "Return");
        EXPECT_TRUE(no_window(print_title));
        const fs::path pdf = downloads_folder() / "output.pdf";
        if (view_goes) {
            EXPECT_EQ(call("close_embedded", json::object()), ok());
            EXPECT_TRUE(shell_alive());
            EXPECT_EQ(call("resize_embedded", {{"x", 0}, {"y", 0}, {"w", 20}, {"h", 20}}), ok());
        } else {
            // In the download folder, not the shell's working folder.
            EXPECT_TRUE(wait_for([&] { return read_file(pdf.string()).rfind("%PDF", 0) == 0; }, 30s))
                << testing::PrintToString(user_files()) << diagnostics();
        }
        // Nothing but that file, if anything.
        auto after = user_files();
        after.erase(fs::relative(pdf, std::getenv("HOME")).string());
        EXPECT_EQ(after, before);
        fs::remove(pdf);
    }
}

TEST_F(Printing, ScriptDialogsStayInTheViewAndPermissionsStayRefused) {
    open_attacker("script");
    const auto shown = visible_windows();
    // The page's own dialogs are drawn inside its view: no window comes up.
    attack("script", "setTimeout(function () { alert('a'); }, 0); return 1;");
    EXPECT_FALSE(wait_for([&] { return visible_windows() != shown; }, 2s));
    EXPECT_EQ(call("close_embedded", json::object()), ok());
    open_attacker("script2");
    attack("script2", "setTimeout(function () { confirm('c') || prompt('p'); }, 0); return 1;");
    EXPECT_FALSE(wait_for([&] { return visible_windows() != shown; }, 2s));
    EXPECT_EQ(call("close_embedded", json::object()), ok());
    open_attacker("permissions");
    const json asked = attack("permissions",
        "var where = new Promise(function (done) {"
        "  navigator.geolocation.getCurrentPosition(function () { done('granted'); },"
        "                                           function (e) { done(e.code); }); });"
        "return Promise.all([Notification.requestPermission(), where]).then(function (r) {"
        "  return { notification: r[0], location: r[1] }; });");
    EXPECT_EQ(asked, (json{{"ok", true}, {"value", {{"notification", "denied"}, {"location", 1}}}}));
    EXPECT_EQ(visible_windows(), shown);
    EXPECT_TRUE(shell_alive());
}

// The window's close with a dialog up ends the shell with 0 at once.
TEST(DialogsClose, TheWindowClosesWhateverDialogIsUp) {
    struct Case {
        const char* what;
        std::string script;
        std::string title;
        bool replace;  // the user saves over a file that is there: the dialog asks first
    } cases[] = {
        {"no dialog, to compare", "", "", false},
        {"a print dialog", "print(); return 1;", print_title, false},
        {"a save dialog", "save('/attachment?kb=64&name=x.bin'); return 1;", save_title, false},
        {"a save dialog asking whether to replace a file", "save('/attachment?kb=64&name=there.bin'); return 1;",
         save_title, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korv::e2e::Session s("korv-dialogs-close", DialogSuite<Downloads>::shell_env());
        if (!s.sandboxed()) GTEST_SKIP() << "needs tools/sandbox-run";
        std::ofstream(downloads_folder() / "there.bin") << "the user's own file\n";
        ASSERT_TRUE(s.started()) << s.diagnostics();
        const auto before = user_files();
        ASSERT_EQ(s.call("open_embedded", {{"url", "https://evil.example/dialogs?who=close"},
                                           {"x", 20}, {"y", 20}, {"w", 400}, {"h", 300}}),
                  (json{{"ok", true}, {"value", nullptr}}));
        s.wait_report("evil.example", "dialogs");
        if (!c.script.empty()) {
            s.step({{"to", "close"}, {"script", c.script}}, "evil.example");
            const std::string dialog = wait_window(c.title);
            ASSERT_FALSE(dialog.empty()) << s.diagnostics();
            if (c.replace) {
                const auto shown = visible_windows().size();
                press(dialog, "Return");
                ASSERT_TRUE(wait_for([&] { return visible_windows().size() > shown; }, 30s));
            }
        }
        // The bound only tells an end from a window that ignores its close
        // (which never ends): on a loaded machine the end itself, with the
        // leak check at exit, can take several seconds.
        const auto asked = std::chrono::steady_clock::now();
        const auto st = s.close_window(60s);
        std::cout << c.what << ": the shell ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
                  << " ms after the close request\n";
        ASSERT_TRUE(st.has_value()) << "the shell did not end with " << c.what << " up";
        EXPECT_TRUE(WIFEXITED(*st)) << *st;
        EXPECT_EQ(WEXITSTATUS(*st), 0) << s.diagnostics();
        if (!c.title.empty()) {
            EXPECT_TRUE(no_window(c.title));
        }
        EXPECT_EQ(user_files(), before);
        EXPECT_EQ(read_file((downloads_folder() / "there.bin").string()), "the user's own file\n");
    }
}

}  // namespace
