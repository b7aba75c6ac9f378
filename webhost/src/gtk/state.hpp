// The GTK backend's records behind the public handles, on the engine-free
// record of core/app_core.hpp. Touched only on the event-loop thread, except
// where a field says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.hpp"
#include "core/bridge_decisions.hpp"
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

struct AppShared : AppCore, std::enable_shared_from_this<AppShared> {
    WebKitWebContext* web_context = nullptr;
    GMainLoop* loop = nullptr;
    int exit_code = 0;
    std::optional<std::string> setup_error;

    // Creates a window of the configuration with its main web view.
    Expected<std::shared_ptr<WindowState>, std::string> create_window(const WindowConfig& config);
    // Creates a web view, registers it in the table and returns it unparented.
    std::shared_ptr<WebviewState> create_webview(const std::shared_ptr<WindowState>& window, std::string label,
                                                 const WebviewUrl& url, std::vector<WindowHandle::InitScript> scripts,
                                                 bool javascript_disabled,
                                                 UniqueFunction<bool(std::string_view)> on_navigation);
    void window_destroyed(const std::string& label);
};

// The main-thread queue, woken through an event source on the default main
// context (queue_source.cpp).
std::shared_ptr<MainThreadQueue> make_main_thread_queue();

// The overlay's signal handlers that place the child web views over the main
// one (child_views.cpp).
gboolean place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* out, gpointer);
void on_child_removed(GtkContainer* overlay, GtkWidget*, gpointer);

// Serves the context's assets on the "webhost" scheme.
void register_asset_protocol(AppShared& app);

// Gives a web view's content manager the command bridge.
void install_bridge(WebKitUserContentManager* ucm, const std::shared_ptr<WebviewState>& state);
// Follows the documents a web view commits, for the bridge's access check.
void track_shown_document(WebKitWebView* view, WebviewState* state);

}  // namespace webhost::detail
