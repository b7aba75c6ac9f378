// The GTK backend's records behind the public handles. Touched only on the
// event-loop thread, except where a field says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webhost/app.hpp"
#include "webhost/command.hpp"

namespace webhost::detail {

struct AppShared;

struct WindowState {
    std::string label;                        // immutable
    std::shared_ptr<MainThreadQueue> queue;   // immutable; thread-safe
    std::weak_ptr<AppShared> app;             // immutable
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;  // the main web view, child web views over it
};

// The document a web view shows, as the bridge judges the calls it sends.
// Updated when a load commits or fails; loop thread only.
struct ShownDocument {
    std::string url;                    // as committed; empty before the first commit
    std::optional<url::ParsedUrl> page;  // `url` parsed; none when it does not parse
    std::optional<CallerOrigin> origin;  // what `url` grants its own calls
    bool error_page = false;            // the engine's page for a failed load
    std::string failed;                 // a load of this URL failed: its error page commits next
};

struct WebviewState {
    std::string label;                    // immutable
    std::shared_ptr<WindowState> window;  // immutable
    WebKitWebView* view = nullptr;        // null once destroyed
    bool is_child = false;
    // A child's rectangle as asked for; it is shown cut to the window.
    LogicalPoint at{};
    LogicalExtent size{};
    UniqueFunction<bool(std::string_view)> on_navigation;
    std::mutex url_mu;
    std::string current_url;  // under url_mu: read by any thread
    ShownDocument shown;      // the bridge's; loop thread only
};

struct AppShared : std::enable_shared_from_this<AppShared> {
    AppContext context;
    std::vector<std::unique_ptr<Service>> services;
    CommandHandler handler;
    std::shared_ptr<MainThreadQueue> queue;

    // The application's tables; any thread looks up under the lock.
    mutable std::mutex tables_mu;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
    std::map<std::string, std::shared_ptr<WebviewState>, std::less<>> webviews;

    // The access authority, consulted under its own lock.
    mutable std::mutex authority_mu;

    WebKitWebContext* web_context = nullptr;
    GMainLoop* loop = nullptr;
    int exit_code = 0;
    std::optional<std::string> setup_error;

    static WindowHandle window_handle(std::shared_ptr<WindowState> s) { return WindowHandle(std::move(s)); }
    static WebviewHandle webview_handle(std::shared_ptr<WebviewState> s) { return WebviewHandle(std::move(s)); }
    static const std::shared_ptr<WindowState>& state(const WindowHandle& h) { return h.s_; }
    static const std::shared_ptr<WebviewState>& state(const WebviewHandle& h) { return h.s_; }

    // Creates a window of the configuration with its main web view.
    Expected<std::shared_ptr<WindowState>, std::string> create_window(const WindowConfig& config);
    // Creates a web view, registers it in the table and returns it unparented.
    std::shared_ptr<WebviewState> create_webview(const std::shared_ptr<WindowState>& window, std::string label,
                                                 const WebviewUrl& url, std::vector<WindowHandle::InitScript> scripts,
                                                 bool javascript_disabled,
                                                 UniqueFunction<bool(std::string_view)> on_navigation);
    void window_destroyed(const std::string& label);
    // The access check of a call from `sender` at `origin`; none: the call
    // comes from no document the view has committed, and is refused.
    AccessDecision check_access(const WebviewState& sender, std::string_view name, const CallerOrigin* origin);
    // An allowed request: to a service or the application's handler; a name
    // that none takes is answered "not found" here.
    void dispatch_request(const std::shared_ptr<WebviewState>& sender, std::string name, AccessDecision decision,
                          Payload payload, std::map<std::string, std::string> headers,
                          std::shared_ptr<ReplySlot> slot);
};

// Serves the context's assets on the "webhost" scheme.
void register_asset_protocol(AppShared& app);

// Gives a web view's content manager the command bridge.
void install_bridge(WebKitUserContentManager* ucm, const std::shared_ptr<WebviewState>& state);
// Follows the documents a web view commits, for the bridge's access check.
void track_shown_document(WebKitWebView* view, WebviewState* state);

}  // namespace webhost::detail
