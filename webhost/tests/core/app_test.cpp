// The application on the real GTK event loop (under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "gtk/state.hpp"
#include "webhost/app.hpp"
#include "webhost/fatal.hpp"
#include "webhost/url.hpp"

namespace {

// The web views of these tests keep their data and caches in a folder of
// their own, never in the user's profile.
const std::filesystem::path profile = [] {
    // mkdtemp replaces the six X's in place and creates the folder; if it fails, the views would
    // have no private folder, so the process aborts.
    char dir[] = "/tmp/webhost-app-test.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    // Both variables are set before any web view exists, so data and cache go under the temporary
    // folder; the final 1 overwrites any value already set.
    setenv("XDG_DATA_HOME", (std::string(dir) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(dir) + "/cache").c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(profile); });
    return std::filesystem::path(dir);
}();

// Each label becomes one window titled "test <label>" that loads the app asset index.html; an
// empty list gives a context with no windows. The close test finds its windows by that title
// prefix.
webhost::AppContext context_with_windows(std::vector<std::string> labels) {
    webhost::AppContext ctx;
    for (auto& l : labels) {
        webhost::WindowConfig w;
        w.label = l;
        w.title = "test " + l;
        w.url = webhost::AppAssetPath{"index.html"};
        ctx.config.app.windows.push_back(std::move(w));
    }
    return ctx;
}

// A failed build becomes an exception carrying the error text, so a test stops at once instead of
// reading an empty result.
webhost::App build(webhost::AppContext ctx) {
    auto app = webhost::AppBuilder::default_builder().build(std::move(ctx));
    if (!app) throw std::runtime_error(app.error().text);
    return std::move(*app);
}

TEST(App, RegistersTheCoreServicesInOrderThenTheBuildersServices) {
    // A service with only a name, which the builder adds after the core services.
    class Opener final : public webhost::Service {
        std::string_view name() const override { return "opener"; }
    };
    auto b = webhost::AppBuilder::default_builder();
    b.plugin(std::make_unique<Opener>());
    auto app = std::move(b).build(context_with_windows({}));
    ASSERT_TRUE(app.has_value());
    // The eight core services come first in this fixed order, and the builder's own service comes
    // after them.
    EXPECT_EQ(app->service_names(), (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                                              "resources", "image", "menu", "opener"}));
}

TEST(App, WorkerPostsRunOnTheLoopThreadInOrderAndFailOnceTheLoopHasEnded) {
    auto app = build(context_with_windows({}));
    const auto main_id = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<int> off_thread{0};
    bool early_ran = false;
    // Posted before the loop runs: queued, then run once it starts.
    ASSERT_TRUE(app.run_on_main_thread([&] { early_ran = true; }).has_value());

    // The worker is started inside the Ready callback and joined only after run_return has come
    // back, since it keeps posting until it calls exit.
    std::thread worker;
    // run_return runs the loop on this thread and returns the code given to exit; the callback
    // sees each run event but acts only on Ready.
    const int code = app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        // Every post comes from this worker thread; each task notes whether it ran off the main
        // thread and appends its index.
        worker = std::thread([&] {
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(app.run_on_main_thread([&, i] {
                    if (std::this_thread::get_id() != main_id) ++off_thread;
                    order.push_back(i);
                }).has_value());
            // The checks below require all 200 posts made before this exit to have run by the time
            // run_return returns.
            app.exit(7);
        });
    });
    worker.join();
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(early_ran);
    // Zero means each task ran on the thread that called run_return, not on the worker.
    EXPECT_EQ(off_thread, 0);
    ASSERT_EQ(order.size(), 200u);
    // Tasks ran in posting order, 0 through 199.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);

    // The loop has ended: a post from any thread fails, and its task is
    // released without running.
    auto runs = std::make_shared<int>(0);
    // A fresh thread posts after the loop has ended; the post must be refused with the queue's
    // error text.
    std::thread late([&] {
        auto r = app.run_on_main_thread([runs] { ++*runs; });
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text, "failed to send message to the webview");
    });
    late.join();
    EXPECT_EQ(*runs, 0);
    // A use count of 1 means no copy of the refused task was kept, so its captured pointer was
    // released with it.
    EXPECT_EQ(runs.use_count(), 1);
}

TEST(App, ClosingTheLastWindowEndsTheLoopWithCodeZero) {
    auto app = build(context_with_windows({"one", "two"}));
    int closed = 0;
    const int code = app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        ASSERT_TRUE(app.get_window("one").has_value());
        ASSERT_TRUE(app.get_window("two").has_value());
        // Close the windows one after the other; the loop ends with the last.
        GList* tops = gtk_window_list_toplevels();
        // Only toplevels whose title starts with "test " are destroyed, that is, the windows made
        // by context_with_windows; any other toplevel is left alone.
        for (GList* l = tops; l; l = l->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
            // rfind from position 0 can match only at the start, so this is a prefix test.
            if (title && std::string(title).rfind("test ", 0) == 0) {
                gtk_widget_destroy(GTK_WIDGET(l->data));
                ++closed;
            }
        }
        // The list from gtk_window_list_toplevels is freed, not its widgets, which the list does
        // not reference.
        g_list_free(tops);
    });
    EXPECT_EQ(closed, 2);
    // The loop ended because its last window closed, never through exit, and that gives code 0.
    EXPECT_EQ(code, 0);
}

TEST(App, WindowHandlesFindWebViewsAcrossWindowsByLabel) {
    auto app = build(context_with_windows({"one", "two"}));
    app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        auto one = app.get_window("one");
        ASSERT_TRUE(one.has_value());
        // The handle of window one finds the view of window two by its label; a label with no view
        // gives an empty result.
        auto two_view = one->find_webview("two");
        ASSERT_TRUE(two_view.has_value());
        EXPECT_EQ(two_view->window().label(), "two");
        EXPECT_FALSE(one->find_webview("three").has_value());
        // After forget_webview the same lookup by label finds nothing.
        one->forget_webview("two");
        EXPECT_FALSE(one->find_webview("two").has_value());
        app.exit(0);
    });
}

// Calls `step` from the loop every 20 ms until it answers true, or gives up
// after `timeout` (a bound for a hang: web processes start slowly on a loaded
// machine); then ends the loop.
void poll_then_exit(webhost::App& app, std::function<bool()> step,
                    std::chrono::steady_clock::duration timeout = std::chrono::minutes(2)) {
    // Poll holds all the timeout callback needs; it is allocated below and deleted by the destroy
    // notify once the source is removed, so it outlives this function.
    struct Poll {
        webhost::App* app;
        std::function<bool()> step;
        std::chrono::steady_clock::time_point end;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Poll*>(data);
            // Polling goes on while step answers false and the deadline is ahead; a true answer or
            // the deadline ends the loop with code 0, so a timeout shows as a failed check
            // afterwards, not a hang.
            if (!p->step() && std::chrono::steady_clock::now() < p->end) return G_SOURCE_CONTINUE;
            p->app->exit(0);
            return G_SOURCE_REMOVE;
        },
        new Poll{&app, std::move(step), std::chrono::steady_clock::now() + timeout},
        [](gpointer data) { delete static_cast<Poll*>(data); });
}

TEST(App, NothingOfAClosedChildViewRemainsOnceTheLoopHasRun) {
    auto app = build(context_with_windows({"main"}));
    // Even rounds close the view once its page has loaded, odd ones at once,
    // while its web process is still starting.
    constexpr int rounds = 4;
    // One record per round. view and content are GObject weak pointers that GObject sets to null
    // when each object is finalised; gone() also needs the state's weak_ptr expired.
    struct Watch {
        gpointer view = nullptr, content = nullptr;
        std::weak_ptr<webhost::detail::WebviewState> state;
        bool loaded = false, closed = false;
        bool gone() const { return !view && !content && state.expired(); }
    } watch[rounds];
    // Starts at -1 so the first open_next makes it 0.
    int round = -1;
    std::optional<webhost::WindowHandle> window;

    // Closes the current round's child and drops the window's record of the label "child", which
    // every round reuses.
    auto close = [&] {
        watch[round].closed = true;
        auto view = window->find_webview("child");
        ASSERT_TRUE(view.has_value());
        ASSERT_TRUE(view->close().has_value());
        window->forget_webview("child");
    };
    auto open_next = [&] {
        ++round;
        webhost::WindowHandle::ChildViewSpec spec;
        spec.url = webhost::ExternalUrl{*webhost::url::parse("about:blank")};
        spec.label = "child";
        spec.init_scripts.push_back({"window.opened = true;", true});
        spec.on_navigation = [](std::string_view) { return true; };
        auto view = window->add_child(std::move(spec), {10, 10}, {200, 100});
        ASSERT_TRUE(view.has_value());
        // The view and its content manager are read from the internal state and watched through
        // weak pointers, which add no strong reference; the Watch element outlives the signal,
        // since the array lives for the whole test.
        const auto& state = webhost::detail::AppShared::state(*view);
        Watch& w = watch[round];
        w.state = state;
        w.view = state->view;
        w.content = webkit_web_view_get_user_content_manager(state->view);
        g_object_add_weak_pointer(G_OBJECT(w.view), &w.view);
        g_object_add_weak_pointer(G_OBJECT(w.content), &w.content);
        g_signal_connect(state->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                             if (e == WEBKIT_LOAD_FINISHED) static_cast<Watch*>(d)->loaded = true;
                         }),
                         &w);
        // Odd rounds close at once, before the page can load; even rounds wait until load-changed
        // reports WEBKIT_LOAD_FINISHED.
        if (round % 2 == 1) close();
    };
    app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        window = app.get_window("main");
        ASSERT_TRUE(window.has_value());
        open_next();
        // On each tick, an unclosed round closes once loaded; a closed round waits until its view,
        // content manager and state are all gone, then the next round opens; when the last round
        // is gone the loop ends.
        poll_then_exit(app, [&] {
            Watch& w = watch[round];
            if (!w.closed) {
                if (w.loaded) close();
                return false;
            }
            if (!w.gone()) return false;
            if (round + 1 == rounds) return true;
            open_next();
            return false;
        });
    });
    window.reset();
    // Fewer rounds means poll_then_exit hit its deadline while waiting on some round.
    ASSERT_EQ(round + 1, rounds);
    for (const auto& w : watch) {
        EXPECT_TRUE(w.closed);
        EXPECT_EQ(w.view, nullptr) << "the web view is not finalised";
        EXPECT_EQ(w.content, nullptr) << "its content manager is not finalised";
        EXPECT_TRUE(w.state.expired()) << "its state is still held";
    }
}

TEST(App, AChildViewIsCutToTheWindowAndCutAgainWhenTheWindowsSizeChanges) {
    auto ctx = context_with_windows({"main"});
    ctx.config.app.windows[0].width = 800;
    ctx.config.app.windows[0].height = 600;
    auto app = build(std::move(ctx));
    std::optional<webhost::WindowHandle> window;
    GtkWidget* child = nullptr;
    GtkWidget* toplevel = nullptr;
    // The child's position relative to the toplevel, its allocated size and whether it is mapped;
    // the defaulted == compares all five.
    struct Seen {
        int x, y, width, height;
        bool shown;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [&] {
        // Where the child lies in the window, and how large it is.
        Seen s{0, 0, gtk_widget_get_allocated_width(child), gtk_widget_get_allocated_height(child),
               gtk_widget_get_mapped(child) != FALSE};
        gtk_widget_translate_coordinates(child, toplevel, 0, 0, &s.x, &s.y);
        return s;
    };
    int step = 0;
    Seen last{};
    // The child is placed at (700,520) with size 400x300. In 800x600 only 800-700=100 by
    // 600-520=80 lies inside, so it is cut to 100x80. In 700x500 its origin is at the right edge
    // and below the bottom, so nothing is inside and it is not shown.
    const Seen expected[] = {
        {700, 520, 100, 80, true},   // 800 x 600: the part inside
        {0, 0, 0, 0, false},         // 700 x 500: nothing of it inside, not shown
        {700, 520, 100, 80, true},   // 800 x 600 again
    };
    app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        window = app.get_window("main");
        ASSERT_TRUE(window.has_value());
        webhost::WindowHandle::ChildViewSpec spec;
        spec.url = webhost::ExternalUrl{*webhost::url::parse("about:blank")};
        spec.label = "child";
        auto view = window->add_child(std::move(spec), {700, 520}, {400, 300});
        ASSERT_TRUE(view.has_value());
        child = GTK_WIDGET(webhost::detail::AppShared::state(*view)->view);
        toplevel = gtk_widget_get_toplevel(child);
        poll_then_exit(app, [&] {
            int w = 0, h = 0;
            gtk_window_get_size(GTK_WINDOW(toplevel), &w, &h);
            // Step 1 wants 700x500, steps 0 and 2 want 800x600; until the window has that size it
            // is resized and checked again on a later tick.
            const int want_w = step == 1 ? 700 : 800, want_h = step == 1 ? 500 : 600;
            if (w != want_w || h != want_h) {
                gtk_window_resize(GTK_WINDOW(toplevel), want_w, want_h);
                return false;
            }
            // last keeps the latest state for the failure message below.
            const Seen now = last = seen();
            // A hidden child matches on shown alone, its position and size are not compared; a
            // shown one must match all fields. The step advances only on a match, and the third
            // match ends the loop.
            if (now.shown != expected[step].shown || (now.shown && !(now == expected[step]))) return false;
            return ++step == 3;
        });
    });
    window.reset();
    EXPECT_EQ(step, 3) << "last seen: " << last.x << "," << last.y << " " << last.width << "x" << last.height
                       << (last.shown ? " shown" : " not shown");
}

TEST(App, TheFixedRuntimeFolderIsSetOnlyInTheFixedRuntimeMode) {
    setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "untouched", 1);
    auto ctx = context_with_windows({});
    // The default context must not be in fixed-runtime mode, or the first half would test nothing.
    ASSERT_NE(ctx.config.bundle.windows.webview_install_mode.kind, webhost::WebviewInstallMode::Kind::FixedRuntime);
    ASSERT_TRUE(webhost::AppBuilder::default_builder().build(std::move(ctx)).has_value());
    // A build outside fixed-runtime mode leaves a value already in the environment as it was.
    EXPECT_STREQ(getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "untouched");

    auto fixed = context_with_windows({});
    fixed.config.bundle.windows.webview_install_mode.kind = webhost::WebviewInstallMode::Kind::FixedRuntime;
    fixed.config.bundle.windows.webview_install_mode.fixed_runtime_path = "runtime";
    ASSERT_TRUE(webhost::AppBuilder::default_builder().build(std::move(fixed)).has_value());
    // /proc/self/exe links to the running executable, so the expected folder is the relative path
    // "runtime" joined to the executable's directory.
    const std::string exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(std::string(getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")), exe_dir + "/runtime");
    // Unset so that no value from this test remains for later tests.
    unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
}

// A build on a thread other than the main one throws FatalError; its message is caught there and
// checked after join.
TEST(App, BuildingOffTheMainThreadIsFatal) {
    std::string what;
    std::thread t([&] {
        try {
            (void)webhost::AppBuilder::default_builder().build(context_with_windows({}));
        } catch (const webhost::FatalError& e) {
            what = e.what();
        }
    });
    t.join();
    EXPECT_EQ(what, "the event loop can be created only on the main thread");
}

}  // namespace
