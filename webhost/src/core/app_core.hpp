// The engine-free part of the application's record behind the public
// handles: its context, services and handler, the tables of its windows and
// web views, and the access check and routing of the calls its pages make.
// The GTK backend's record (gtk/state.hpp) builds on it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge_decisions.hpp"
#include "webhost/acl.hpp"
#include "webhost/app.hpp"
#include "webhost/command.hpp"
#include "webhost/context.hpp"

namespace webhost::detail {

struct AppCore {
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

    static WindowHandle window_handle(std::shared_ptr<WindowState> s) { return WindowHandle(std::move(s)); }
    static WebviewHandle webview_handle(std::shared_ptr<WebviewState> s) { return WebviewHandle(std::move(s)); }
    static const std::shared_ptr<WindowState>& state(const WindowHandle& h) { return h.s_; }
    static const std::shared_ptr<WebviewState>& state(const WebviewHandle& h) { return h.s_; }

    // The access check of a call from the web view `webview_label` of the
    // window `window_label` at `origin`; none: the call comes from no
    // document the view has committed, and is refused.
    AccessDecision check_access(std::string_view window_label, std::string_view webview_label, std::string_view name,
                                const CallerOrigin* origin);
    // The access decision for a call `name` that the bridge's world sent
    // from `sent_from` in that web view, which shows `shown`: the check of
    // sender_origin's answer.
    AccessDecision decide_call(std::string_view window_label, std::string_view webview_label,
                               const ShownDocument& shown, std::string_view name, const std::string& sent_from);
    // An allowed request from `view`: to a service or the application's
    // handler; a name that none takes is answered "not found" here.
    void dispatch_request(const WebviewHandle& view, std::string name, AccessDecision decision, Payload payload,
                          std::map<std::string, std::string> headers, std::shared_ptr<ReplySlot> slot);
};

}  // namespace webhost::detail
