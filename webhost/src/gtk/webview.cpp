// Web-view creation: a web view with the bridge, the page scripts and the
// navigation filter, registered in the application's table.
#include "gtk/dialogs.hpp"
#include "gtk/state.hpp"

namespace webhost {

using detail::WebviewState;

namespace {

std::string page_url(const WebviewUrl& url) {
    if (auto* ext = std::get_if<ExternalUrl>(&url)) return ext->url.href();
    std::string path = std::get<AppAssetPath>(url).path;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return "webhost://localhost" + path;
}

// Copies the view's URI into current_url under url_mu, so other threads can read it. A null URI is
// stored as an empty string.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* s = static_cast<WebviewState*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::lock_guard lock(s->url_mu);
    s->current_url = uri ? uri : "";
}

// Only navigation actions reach the filter. Returning FALSE leaves every other decision, and every
// navigation when no filter is set, to WebKit's default. Returning TRUE means the filter's answer
// has been applied, as use or ignore.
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

// Clears the view pointer so that anyone still holding the state sees the widget is gone.
void on_view_destroyed(GtkWidget*, gpointer data) {
    (*static_cast<std::shared_ptr<WebviewState>*>(data))->view = nullptr;
}

// Destroy-notify of the destroy handler: deleting the heap shared_ptr drops the widget's reference
// to the state.
void release_webview_state(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WebviewState>*>(data); }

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
    // The source is copied into a std::string to get a NUL-terminated buffer. Every script is
    // injected at document start. The manager keeps its own reference, so ours is dropped right
    // away.
    auto add_script = [&](std::string_view source, bool main_frame_only) {
        std::string text(source);
        WebKitUserScript* us = webkit_user_script_new(
            text.c_str(), main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    };
    // Injection order: the global API first (only when it is enabled and its scripts exist), then
    // each service's page scripts, both top-frame only, then the caller's scripts with their own
    // frame choice.
    if (context.config.app.with_global_api && context.global_api_scripts)
        for (auto s : *context.global_api_scripts) add_script(s, true);
    for (const auto& svc : services)
        for (auto s : svc->page_scripts()) add_script(s, true);
    for (const auto& s : scripts) add_script(s.source, s.main_frame_only);

    // The view is built on the shared web context with this content manager. The view keeps its
    // own reference to the manager, which is why ours is released next.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    auto* view = WEBKIT_WEB_VIEW(widget);
    state->view = view;
    watch_prints(view);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !javascript_disabled);

    // A raw pointer is enough for these handlers. The destroy handler's shared_ptr keeps the state
    // alive as long as the widget exists.
    WebviewState* raw = state.get();
    g_signal_connect_data(view, "notify::uri", G_CALLBACK(on_uri_changed), raw, nullptr, GConnectFlags(0));
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), raw, nullptr, GConnectFlags(0));
    track_shown_document(view, raw);
    // The widget keeps its state alive until it is destroyed.
    g_signal_connect_data(view, "destroy", G_CALLBACK(on_view_destroyed), new std::shared_ptr<WebviewState>(state),
                          release_webview_state, GConnectFlags(0));

    {
        // A web view with a label already in the table replaces the earlier entry.
        std::lock_guard lock(tables_mu);
        webviews[state->label] = state;
    }
    // Loading starts only after the view is registered and every handler is connected.
    webkit_web_view_load_uri(view, page_url(url).c_str());
    return state;
}

}  // namespace detail
}  // namespace webhost
