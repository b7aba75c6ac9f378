// The command bridge: page → native messages of each web view, the access
// check, dispatch to a service or the application's handler, and replies.
#include <string>

#include "gtk/state.hpp"
#include "webhost/page_scripts.hpp"

namespace korv_embedded {
extern const std::string_view js_bridge_main;
extern const std::string_view js_bridge_world;
extern const std::string_view js_global_api;
extern const std::string_view js_opener_api;
}  // namespace korv_embedded

namespace webhost {

std::string_view global_api_script() { return korv_embedded::js_global_api; }
std::string_view opener_api_script() { return korv_embedded::js_opener_api; }

namespace detail {
namespace {

constexpr const char* bridge_world = "webhost";
constexpr const char* bridge_handler = "webhost";
constexpr std::string_view local_scheme = "webhost";

std::string not_found_message(std::string_view key) { return "Command " + std::string(key) + " not found"; }

// A reply on its way back to the page; always answered on the loop thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    PendingReply(WebKitScriptMessageReply* r, JSCValue* v)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(v)))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
};

void answer(const std::shared_ptr<PendingReply>& p, const CommandResult& r) {
    const std::string body = nlohmann::json{{"ok", r.ok}, {"value", r.value}}.dump();
    JSCValue* v = jsc_value_new_string(p->js, body.c_str());
    webkit_script_message_reply_return_value(p->reply, v);
    g_object_unref(v);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const auto& sender = *static_cast<std::shared_ptr<WebviewState>*>(data);
    auto app = sender->window->app.lock();
    if (!app || !jsc_value_is_string(value)) return FALSE;

    char* raw = jsc_value_to_string(value);
    nlohmann::json msg = nlohmann::json::parse(raw, nullptr, false);
    g_free(raw);
    if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) return FALSE;

    auto pending = std::make_shared<PendingReply>(reply, value);
    auto queue = app->queue;
    auto slot = std::make_shared<ReplySlot>([queue, pending](CommandResult r) mutable {
        // Whatever thread replies, the page is answered on the loop thread.
        (void)queue->post([pending = std::move(pending), r = std::move(r)] { answer(pending, r); });
    });

    Payload payload = nlohmann::json::object();
    if (auto p = msg.find("payload"); p != msg.end() && p->is_object()) {
        if (auto b = p->find("bytes"); b != p->end() && b->is_array()) {
            std::vector<std::uint8_t> bytes;
            for (const auto& x : *b) bytes.push_back(static_cast<std::uint8_t>(x.is_number_unsigned() ? x.get<unsigned>() : 0));
            payload = std::move(bytes);
        } else if (auto j = p->find("json"); j != p->end()) {
            payload = *j;
        }
    }
    std::map<std::string, std::string> headers;
    if (auto h = msg.find("headers"); h != msg.end() && h->is_object())
        for (auto& [k, v] : h->items())
            if (v.is_string()) headers[k] = v.get<std::string>();

    app->handle_request(sender, msg["cmd"].get<std::string>(), std::move(payload), std::move(headers), slot);
    return TRUE;
}

void release_sender(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WebviewState>*>(data); }

}  // namespace

void install_bridge(WebKitUserContentManager* ucm, const std::shared_ptr<WebviewState>& state) {
    std::string world(korv_embedded::js_bridge_world);
    WebKitUserScript* s = webkit_user_script_new_for_world(world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
                                                           nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
    std::string main(korv_embedded::js_bridge_main);
    s = webkit_user_script_new(main.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);

    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, bridge_handler, bridge_world);
    g_signal_connect_data(ucm, "script-message-with-reply-received::webhost", G_CALLBACK(on_script_message),
                          new std::shared_ptr<WebviewState>(state), release_sender, GConnectFlags(0));
}

CallerOrigin caller_origin(const std::string& page_url, bool& parsed) {
    parsed = true;
    if (page_url.compare(0, local_scheme.size() + 1, std::string(local_scheme) + ":") == 0) return CallerOrigin::local();
    auto u = url::parse(page_url);
    if (!u) {
        parsed = false;
        return CallerOrigin::local();
    }
    return CallerOrigin::remote(std::move(*u));
}

void AppShared::handle_request(const std::shared_ptr<WebviewState>& sender, std::string name, Payload payload,
                               std::map<std::string, std::string> headers, std::shared_ptr<ReplySlot> slot) {
    // On the loop thread: the sender's current page decides its origin.
    const char* uri = sender->view ? webkit_web_view_get_uri(sender->view) : nullptr;
    const std::string page = uri ? uri : "";
    bool parsed = false;
    const CallerOrigin origin = caller_origin(page, parsed);
    AccessDecision decision;
    if (parsed) {
        std::lock_guard lock(authority_mu);
        decision = context.authority.decide(name, sender->window->label, sender->label, origin);
    }
    if (!decision.allowed()) {
        slot->reply(CommandResult::failure(not_allowed_message(name)));
        return;
    }

    const WebviewHandle view = webview_handle(sender);
    CommandRequest request{CommandMessage{view, std::move(headers), name, std::move(payload)},
                           ReplyChannel{view, name, slot, 0, 0}, std::nullopt};
    if (decision.verdict == AccessVerdict::allowed) request.access = std::move(decision.access_list);

    constexpr std::string_view prefix = "plugin:";
    if (std::string_view(name).substr(0, prefix.size()) == prefix) {
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            const std::string_view service = rest.substr(0, bar), command = rest.substr(bar + 1);
            for (auto& svc : services) {
                if (svc->name() != service) continue;
                std::optional<AccessScope> scope;
                {
                    std::lock_guard lock(authority_mu);
                    if (const AccessScope* s = context.authority.global_scope(service)) scope = *s;
                }
                if (svc->handle_command(command, request, scope ? &*scope : nullptr)) return;
            }
        }
        slot->reply(CommandResult::failure(not_found_message(name)));
        return;
    }
    if (!handler || !handler(std::move(request))) slot->reply(CommandResult::failure(not_found_message(name)));
}

}  // namespace detail
}  // namespace webhost
