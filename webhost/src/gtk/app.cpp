// The application on GTK 3 + WebKitGTK: building, windows, web views and the
// event loop.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "gtk/dialogs.hpp"
#include "gtk/state.hpp"
#include "gtk/web_data.hpp"
#include "webhost/fatal.hpp"

namespace webhost {

using detail::AppShared;
using detail::WebviewState;
using detail::WindowState;

namespace {

// The core services, registered and started in this order. Their commands are
// not served by this build: a granted call to one is answered "not found".
constexpr const char* core_service_names[] = {"path", "event", "window", "webview",
                                              "app",  "resources", "image", "menu"};

class CoreService final : public Service {
public:
    explicit CoreService(const char* name) : name_(name) {}
    std::string_view name() const override { return name_; }

private:
    const char* name_;
};

bool on_process_main_thread() { return syscall(SYS_gettid) == getpid(); }

// The queue's one source on the default context, made with the queue and
// kept: a wake from any thread marks it ready (no allocation per wake), and
// its dispatch runs one bounded batch of posted tasks. While more are queued
// it stays ready, below input and painting, so that a long queue never holds
// up the window's own events (a close among them).
struct QueueSource {
    GSource base;
    std::weak_ptr<MainThreadQueue>* queue;  // owned; the queue owns the source
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    auto queue = reinterpret_cast<QueueSource*>(source)->queue->lock();
    if (queue && queue->drain()) {
        g_source_set_priority(source, GDK_PRIORITY_REDRAW + 10);
        g_source_set_ready_time(source, 0);
    } else {
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
    }
    return G_SOURCE_CONTINUE;
}

void finalize_queue_source(GSource* source) { delete reinterpret_cast<QueueSource*>(source)->queue; }

GSourceFuncs queue_source_funcs = {nullptr, nullptr, dispatch_queue, finalize_queue_source, nullptr, nullptr};

// Holds the queue's source; the last holder takes it off the loop.
struct SourceHold {
    explicit SourceHold(GSource* s) : source(s) {}
    SourceHold(const SourceHold&) = delete;
    SourceHold& operator=(const SourceHold&) = delete;
    GSource* source;
    ~SourceHold() {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

std::shared_ptr<MainThreadQueue> make_main_thread_queue() {
    GSource* source = g_source_new(&queue_source_funcs, sizeof(QueueSource));
    auto* weak = new std::weak_ptr<MainThreadQueue>();
    reinterpret_cast<QueueSource*>(source)->queue = weak;
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "webhost main-thread queue");
    g_source_attach(source, nullptr);
    auto hold = std::make_shared<SourceHold>(source);
    auto q = std::make_shared<MainThreadQueue>(
        [] { return g_main_context_is_owner(g_main_context_default()) != FALSE; },
        [hold] { g_source_set_ready_time(hold->source, 0); });
    *weak = q;
    return q;
}

std::string page_url(const WebviewUrl& url) {
    if (auto* ext = std::get_if<ExternalUrl>(&url)) return ext->url.href();
    std::string path = std::get<AppAssetPath>(url).path;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return "webhost://localhost" + path;
}

// When the configuration asks for a fixed web-view runtime, the Windows engine
// is pointed at the folder beside the executable before any web view exists.
void apply_fixed_runtime(const Config& config) {
    const auto& mode = config.bundle.windows.webview_install_mode;
    if (mode.kind != WebviewInstallMode::Kind::FixedRuntime) return;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return;
    const std::string value = (exe.parent_path() / mode.fixed_runtime_path).string();
    if (setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value.c_str(), 1) != 0)
        fatal("failed to set environment variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to " + value);
}

}  // namespace
}  // namespace webhost

namespace webhost {
namespace {

int to_pixels(double v) {
    // Logical units to GTK's int coordinates: no NaN, no overflow.
    if (!(v == v)) return 0;
    if (v > 1e7) return 10000000;
    if (v < -1e7) return -10000000;
    return static_cast<int>(v);
}

// The part of a child's rectangle that lies inside an area of `width` by
// `height` from the origin; empty (0 by 0) when none does.
GdkRectangle clip_to(LogicalPoint at, LogicalExtent size, int width, int height) {
    const auto span = [](double from, double length, int limit, int& start, int& extent) {
        const double lo = std::clamp(from, 0.0, double(limit));  // NaN stays NaN: no span
        const double hi = std::clamp(from + length, 0.0, double(limit));
        start = extent = 0;
        if (!(hi > lo)) return false;
        start = static_cast<int>(lo);
        extent = static_cast<int>(hi) - start;
        return extent > 0;
    };
    GdkRectangle r{};
    if (!span(at.x, size.width, width, r.x, r.width) || !span(at.y, size.height, height, r.y, r.height)) r = {};
    return r;
}

GQuark child_state_quark() {
    static const GQuark q = g_quark_from_static_string("webhost-child-state");
    return q;
}

// What a child uncovers when it moves, shrinks or goes is not repainted by
// itself: the whole window is, below it.
void repaint(GtkWidget* overlay) {
    if (overlay) gtk_widget_queue_draw(overlay);
}

void on_child_removed(GtkContainer* overlay, GtkWidget*, gpointer) { repaint(GTK_WIDGET(overlay)); }

// Child web views lie in the window's overlay, which asks where each goes
// whenever it is allocated: a child is cut to the window's content area, and
// cut again when the window's size changes. A child with nothing inside the
// window is not shown.
gboolean place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* out, gpointer) {
    auto* s = static_cast<WebviewState*>(g_object_get_qdata(G_OBJECT(child), child_state_quark()));
    if (!s) return FALSE;
    *out = clip_to(s->at, s->size, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                   gtk_widget_get_allocated_height(GTK_WIDGET(overlay)));
    gtk_widget_set_child_visible(child, out->width > 0);
    return TRUE;
}

// Runs `op` on the loop thread: at once when already there, otherwise posted
// with the caller waiting for its result.
template <class T>
Expected<T, PlatformError> on_loop(const std::shared_ptr<MainThreadQueue>& queue,
                                   UniqueFunction<Expected<T, PlatformError>()> op) {
    auto promise = std::make_shared<std::promise<Expected<T, PlatformError>>>();
    auto future = promise->get_future();
    auto posted = queue->post([promise, op = std::move(op)]() mutable { promise->set_value(op()); });
    if (!posted) return unexpected(std::move(posted).error());
    promise.reset();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return unexpected(PlatformError{unreachable_loop_text});
    }
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* s = static_cast<WebviewState*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::lock_guard lock(s->url_mu);
    s->current_url = uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* s = static_cast<WebviewState*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !s->on_navigation) return FALSE;
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
    const char* uri = webkit_uri_request_get_uri(req);
    if (s->on_navigation(uri ? uri : "")) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void on_view_destroyed(GtkWidget*, gpointer data) {
    (*static_cast<std::shared_ptr<WebviewState>*>(data))->view = nullptr;
}

void release_webview_state(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WebviewState>*>(data); }

struct WindowSignalData {
    std::weak_ptr<AppShared> app;
    std::string label;
};

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* d = static_cast<WindowSignalData*>(data);
    if (auto app = d->app.lock()) app->window_destroyed(d->label);
}

void release_window_signal_data(gpointer data, GClosure*) { delete static_cast<WindowSignalData*>(data); }

}  // namespace

namespace detail {

std::shared_ptr<WebviewState> AppShared::create_webview(const std::shared_ptr<WindowState>& window, std::string label,
                                                        const WebviewUrl& url,
                                                        std::vector<WindowHandle::InitScript> scripts,
                                                        bool javascript_disabled,
                                                        UniqueFunction<bool(std::string_view)> on_navigation) {
    auto state = std::make_shared<WebviewState>();
    state->label = std::move(label);
    state->window = window;
    state->on_navigation = std::move(on_navigation);

    // Each web view has a content manager of its own, so that a script
    // message names its sender.
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    install_bridge(ucm, state);
    auto add_script = [&](std::string_view source, bool main_frame_only) {
        std::string text(source);
        WebKitUserScript* us = webkit_user_script_new(
            text.c_str(), main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    };
    if (context.config.app.with_global_api && context.global_api_scripts)
        for (auto s : *context.global_api_scripts) add_script(s, true);
    for (const auto& svc : services)
        for (auto s : svc->page_scripts()) add_script(s, true);
    for (const auto& s : scripts) add_script(s.source, s.main_frame_only);

    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    auto* view = WEBKIT_WEB_VIEW(widget);
    state->view = view;
    watch_prints(view);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !javascript_disabled);

    WebviewState* raw = state.get();
    g_signal_connect_data(view, "notify::uri", G_CALLBACK(on_uri_changed), raw, nullptr, GConnectFlags(0));
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), raw, nullptr, GConnectFlags(0));
    track_shown_document(view, raw);
    // The widget keeps its state alive until it is destroyed.
    g_signal_connect_data(view, "destroy", G_CALLBACK(on_view_destroyed), new std::shared_ptr<WebviewState>(state),
                          release_webview_state, GConnectFlags(0));

    {
        std::lock_guard lock(tables_mu);
        webviews[state->label] = state;
    }
    webkit_web_view_load_uri(view, page_url(url).c_str());
    return state;
}

Expected<std::shared_ptr<WindowState>, std::string> AppShared::create_window(const WindowConfig& c) {
    auto state = std::make_shared<WindowState>();
    state->label = c.label;
    state->queue = queue;
    state->app = weak_from_this();

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!win) return unexpected(std::string("the window could not be created"));
    state->window = win;
    auto* w = GTK_WINDOW(win);
    gtk_window_set_title(w, c.title.c_str());
    gtk_window_set_default_size(w, to_pixels(c.width), to_pixels(c.height));
    GdkGeometry geom{};
    int hints = 0;
    if (c.min_width || c.min_height) {
        geom.min_width = to_pixels(c.min_width.value_or(0));
        geom.min_height = to_pixels(c.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
        geom.max_width = to_pixels(c.max_width.value_or(G_MAXINT / 2));
        geom.max_height = to_pixels(c.max_height.value_or(G_MAXINT / 2));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(w, nullptr, &geom, GdkWindowHints(hints));
    gtk_window_set_resizable(w, c.resizable);
    gtk_window_set_decorated(w, c.decorations);
    gtk_window_set_deletable(w, c.closable);
    gtk_window_set_keep_above(w, c.always_on_top);
    gtk_window_set_keep_below(w, c.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
    gtk_window_set_accept_focus(w, c.focusable);
    gtk_window_set_focus_on_map(w, c.focus);
    if (c.visible_on_all_workspaces) gtk_window_stick(w);
    if (c.center) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    } else if (c.x && c.y) {
        gtk_window_move(w, to_pixels(*c.x), to_pixels(*c.y));
    }
    if (c.maximized) gtk_window_maximize(w);
    if (c.fullscreen) gtk_window_fullscreen(w);

    const IconImage& icon = context.default_window_icon;
    const auto bytes = icon.bytes();
    if (icon.width > 0 && bytes.size() == std::size_t(icon.width) * icon.height * 4) {
        GBytes* gb = g_bytes_new_static(bytes.data(), bytes.size());
        GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(gb, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                                  int(icon.width) * 4);
        g_bytes_unref(gb);
        gtk_window_set_icon(w, pb);
        g_object_unref(pb);
    }

    // Window → overlay: the main web view below, child views above it.
    state->overlay = gtk_overlay_new();
    g_signal_connect(state->overlay, "get-child-position", G_CALLBACK(place_child), nullptr);
    g_signal_connect_after(state->overlay, "remove", G_CALLBACK(on_child_removed), nullptr);
    gtk_container_add(GTK_CONTAINER(win), state->overlay);

    auto main_view = create_webview(state, c.label, c.url, {}, c.javascript_disabled, nullptr);
    if (c.user_agent)
        webkit_settings_set_user_agent(webkit_web_view_get_settings(main_view->view), c.user_agent->c_str());
    if (c.devtools)
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(main_view->view), *c.devtools);
    if (c.background_color) {
        GdkRGBA rgba{c.background_color->r / 255.0, c.background_color->g / 255.0, c.background_color->b / 255.0,
                     c.background_color->a / 255.0};
        webkit_web_view_set_background_color(main_view->view, &rgba);
    }
    gtk_container_add(GTK_CONTAINER(state->overlay), GTK_WIDGET(main_view->view));

    g_signal_connect_data(win, "destroy", G_CALLBACK(on_window_destroyed),
                          new WindowSignalData{weak_from_this(), c.label}, release_window_signal_data,
                          GConnectFlags(0));
    {
        std::lock_guard lock(tables_mu);
        windows[c.label] = state;
    }
    if (c.visible) gtk_widget_show_all(win);
    return state;
}

void AppShared::window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(tables_mu);
        if (auto it = windows.find(label); it != windows.end()) {
            it->second->window = it->second->overlay = nullptr;
            windows.erase(it);
        }
        std::erase_if(webviews, [&](const auto& kv) { return kv.second->window->label == label; });
        last = windows.empty();
    }
    if (last && loop) g_main_loop_quit(loop);
}

}  // namespace detail

// ---- handles ----

const std::string& WindowHandle::label() const { return s_->label; }

Expected<void, PlatformError> WindowHandle::run_on_main_thread(MainThreadTask task) const {
    return s_->queue->post(std::move(task));
}

std::optional<WebviewHandle> WindowHandle::find_webview(std::string_view label) const {
    auto app = s_->app.lock();
    if (!app) return std::nullopt;
    std::lock_guard lock(app->tables_mu);
    auto it = app->webviews.find(label);
    if (it == app->webviews.end()) return std::nullopt;
    return AppShared::webview_handle(it->second);
}

void WindowHandle::forget_webview(std::string_view label) const {
    auto app = s_->app.lock();
    if (!app) return;
    std::shared_ptr<WebviewState> released;  // released outside the lock
    std::lock_guard lock(app->tables_mu);
    if (auto it = app->webviews.find(label); it != app->webviews.end()) {
        released = std::move(it->second);
        app->webviews.erase(it);
    }
}

Expected<WebviewHandle, PlatformError> WindowHandle::add_child(ChildViewSpec spec, LogicalPoint at,
                                                               LogicalExtent size) const {
    auto window = s_;
    return on_loop<WebviewHandle>(
        s_->queue, [window, spec = std::move(spec), at, size]() mutable -> Expected<WebviewHandle, PlatformError> {
            auto app = window->app.lock();
            if (!app || !window->overlay) return unexpected(PlatformError{"the window is gone"});
            {
                std::lock_guard lock(app->tables_mu);
                if (app->webviews.count(spec.label))
                    return unexpected(PlatformError{"a webview with label `" + spec.label + "` already exists"});
            }
            auto view = app->create_webview(window, std::move(spec.label), spec.url, std::move(spec.init_scripts),
                                            spec.javascript_disabled, std::move(spec.on_navigation));
            view->is_child = true;
            view->at = at;
            view->size = size;
            GtkWidget* w = GTK_WIDGET(view->view);
            g_object_set_qdata(G_OBJECT(w), child_state_quark(), view.get());
            gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), w);
            gtk_widget_show(w);
            if (spec.focus) gtk_widget_grab_focus(w);
            return AppShared::webview_handle(view);
        });
}

const std::string& WebviewHandle::label() const { return s_->label; }

WindowHandle WebviewHandle::window() const { return AppShared::window_handle(s_->window); }

std::string WebviewHandle::url() const {
    std::lock_guard lock(s_->url_mu);
    return s_->current_url;
}

Expected<void, PlatformError> WebviewHandle::close() const {
    auto s = s_;
    return on_loop<std::monostate>(s_->window->queue, [s]() -> Expected<std::monostate, PlatformError> {
               if (s->view) gtk_widget_destroy(GTK_WIDGET(s->view));
               return std::monostate{};
           })
               ? Expected<void, PlatformError>{}
               : unexpected(PlatformError{unreachable_loop_text});
}

namespace {
// Sets a child's rectangle, in part, on the loop thread; the overlay places it.
template <class Change>
Expected<void, PlatformError> change_rect(const std::shared_ptr<WebviewState>& s, Change change) {
    auto r = on_loop<std::monostate>(s->window->queue, [s, change]() -> Expected<std::monostate, PlatformError> {
        if (s->view && s->is_child) {
            change(*s);
            gtk_widget_queue_resize(GTK_WIDGET(s->view));
            repaint(s->window->overlay);
        }
        return std::monostate{};
    });
    if (!r) return unexpected(std::move(r).error());
    return {};
}
}  // namespace

Expected<void, PlatformError> WebviewHandle::set_position(LogicalPoint p) const {
    return change_rect(s_, [p](WebviewState& s) { s.at = p; });
}

Expected<void, PlatformError> WebviewHandle::set_size(LogicalExtent e) const {
    return change_rect(s_, [e](WebviewState& s) { s.size = e; });
}

// ---- building and running ----

Expected<App, PlatformError> AppBuilder::build(AppContext context) && {
    apply_fixed_runtime(context.config);

    // The window runtime belongs to the process's main thread.
    if (!any_thread_ && !on_process_main_thread())
        fatal("the event loop can be created only on the main thread");
    if (!gtk_init_check(nullptr, nullptr))
        return unexpected(PlatformError{"failed to initialise GTK: cannot open display"});

    auto shared = std::make_shared<AppShared>();
    shared->context = std::move(context);
    shared->handler = std::move(handler_);
    shared->queue = make_main_thread_queue();
    shared->web_context = detail::create_web_context(shared->context.config);
    detail::register_asset_protocol(*shared);

    for (const char* name : core_service_names) shared->services.push_back(std::make_unique<CoreService>(name));
    for (auto& svc : services_) {
        svc->initialise(shared->context.config);
        shared->services.push_back(std::move(svc));
    }
    services_.clear();
    return App(std::move(shared));
}

App::App(std::shared_ptr<detail::AppShared> s) : s_(std::move(s)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::vector<std::string> App::service_names() const {
    std::vector<std::string> names;
    for (const auto& svc : s_->services) names.emplace_back(svc->name());
    return names;
}

Expected<void, PlatformError> App::run_on_main_thread(MainThreadTask task) const {
    return s_->queue->post(std::move(task));
}

void App::exit(int code) const {
    auto s = s_;
    (void)s_->queue->post([s, code] {
        s->exit_code = code;
        if (s->loop) g_main_loop_quit(s->loop);
    });
}

std::optional<WindowHandle> App::get_window(std::string_view label) const {
    std::lock_guard lock(s_->tables_mu);
    auto it = s_->windows.find(label);
    if (it == s_->windows.end()) return std::nullopt;
    return AppShared::window_handle(it->second);
}

namespace {
gboolean create_configured_windows(gpointer data) {
    auto* s = static_cast<AppShared*>(data);
    for (const auto& wc : s->context.config.app.windows) {
        if (!wc.create) continue;
        auto r = s->create_window(wc);
        if (!r) {
            s->setup_error = std::move(r).error();
            g_main_loop_quit(s->loop);
            break;
        }
    }
    return G_SOURCE_REMOVE;
}
}  // namespace

int App::run_return(UniqueFunction<void(RunEvent)> on_event) {
    auto s = s_;
    s->loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add_full(G_PRIORITY_HIGH, create_configured_windows, s.get(), nullptr);
    if (on_event) {
        (void)s->queue->post([&on_event] { on_event(RunEvent::Ready); });
    }
    g_main_loop_run(s->loop);
    s->queue->close();

    // Tear down what is left of the windows while GTK still runs.
    std::vector<GtkWidget*> left;
    {
        std::lock_guard lock(s->tables_mu);
        for (auto& [label, w] : s->windows)
            if (w->window) left.push_back(w->window);
    }
    for (GtkWidget* w : left) gtk_widget_destroy(w);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(s->loop);
    s->loop = nullptr;

    if (s->setup_error) fatal("Failed to setup app: " + *s->setup_error);
    if (on_event) on_event(RunEvent::Exit);
    return s->exit_code;
}

void App::run(UniqueFunction<void(RunEvent)> on_event) {
    const int code = run_return(std::move(on_event));
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace webhost
