// The command bridge: page → native messages of each web view, the access
// check, dispatch to a service or the application's handler, and replies.
//
// A call travels from the page's world (bridge_main.js) to the bridge's own
// isolated world of the top frame (bridge_world.js), which posts it to the
// native handler with the URL of the document it runs in. Here the call is
// judged by that URL, and only while it names the document the view has
// committed; the name and the URL decide access before anything reads the
// payload or the headers; the payload goes on as text to whoever reads it.
// The message holds a short head (command, URL, headers, kind) as JSON and
// the payload's text; a long payload comes as a string of its own, taken out
// of the engine's value only for a call that access allows.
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
std::string bad_message(std::string_view what) { return "invalid command message: " + std::string(what); }

bool on_loop_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

// A reply to the bridge's world: null for a success without a value (the
// common answer); a value as text, 'o' and its JSON; a failure as the
// rejection's message, U+0001 and its JSON. Null and a rejection's text
// cross without a script value made on this side.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const CommandResult& r) {
    if (r.ok && r.value.is_null()) {
        JSCValue* v = jsc_value_new_null(js);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        return;
    }
    // JSON text holds no NUL of its own (the dump escapes it), so the reply
    // goes as a C string, without a buffer object around it. A failure's
    // text starts with U+0001, which no message of the engine's does.
    std::string text(1, r.ok ? 'o' : '\x01');
    text += r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!r.ok) {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
    } else {
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    }
}

// The page's promise of one call: answered exactly once, on the loop thread.
// Dropped unanswered (a command that ended without replying), it answers so.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCValue* message, std::shared_ptr<MainThreadQueue> queue)
        : reply_(webkit_script_message_reply_ref(reply)),
          js_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
          queue_(std::move(queue)) {}
    PageReply(PageReply&& o) noexcept
        : reply_(std::exchange(o.reply_, nullptr)),
          js_(std::exchange(o.js_, nullptr)),
          queue_(std::move(o.queue_)),
          posted_(o.posted_) {}
    PageReply& operator=(PageReply&&) = delete;
    ~PageReply() {
        if (!reply_) return;
        // A posted answer dropped unrun means the loop has ended: nobody is
        // left to answer, and off the loop the engine's objects stay untouched.
        if (posted_ && !on_loop_thread()) return;
        answer(CommandResult::failure("the command ended without an answer"));
    }

    // From any thread: at once on the loop thread, otherwise posted there.
    void answer(CommandResult r) {
        if (on_loop_thread()) {
            send_reply(reply_, js_, r);
            webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
            g_object_unref(std::exchange(js_, nullptr));
            return;
        }
        auto queue = queue_;
        PageReply posted(std::move(*this));
        posted.posted_ = true;
        (void)queue->post([self = std::move(posted), r = std::move(r)]() mutable { self.answer(std::move(r)); });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::shared_ptr<MainThreadQueue> queue_;
    bool posted_ = false;
};

// A call as the bridge's world sends it: the JSON of [command, sender's URL,
// headers, bytes?] (the head), then the payload's text; both in one string,
// split at the first line feed (the head's JSON has none), when the payload
// is short, otherwise as the pair [head, payload]. A payload that could not
// cross as text comes as the reason, a fifth element of the head.
struct Call {
    std::string name;
    std::string sent_from;
    std::map<std::string, std::string> headers;
    bool bytes = false;
    std::optional<std::string> unreadable;  // why the payload did not cross
    // The message's text, payload and all, when it came as one string.
    std::shared_ptr<const void> whole;
    std::string_view payload;
};

std::shared_ptr<const void> own_bytes(GBytes* b) {
    return std::shared_ptr<const void>(b, [](const void* p) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(p))); });
}

std::string_view view_of(GBytes* b) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(b, &size));
    return {data ? data : "", size};
}

// The call in `message`, or what is wrong with it. Of a pair only the head is
// read; its payload stays in the engine's value.
Expected<Call, std::string> read_call(JSCValue* message) {
    Call call;
    std::string pair_head;  // a pair's head, taken out of the engine's value
    std::string_view head_text;
    if (jsc_value_is_string(message)) {
        GBytes* text = jsc_value_to_string_as_bytes(message);
        if (!text) return unexpected(bad_message("the call could not be read"));
        call.whole = own_bytes(text);
        const std::string_view all = view_of(text);
        const auto feed = all.find('\n');
        if (feed == std::string_view::npos) return unexpected(bad_message("the call has no payload"));
        head_text = all.substr(0, feed);
        call.payload = all.substr(feed + 1);
    } else if (jsc_value_is_array(message)) {
        JSCValue* head_value = jsc_value_object_get_property_at_index(message, 0);
        char* raw = jsc_value_is_string(head_value) ? jsc_value_to_string(head_value) : nullptr;
        g_object_unref(head_value);
        if (!raw) return unexpected(bad_message("the head is not a string"));
        pair_head = raw;
        g_free(raw);
        head_text = pair_head;
    } else {
        return unexpected(bad_message("not [head, payload]"));
    }
    auto head = parse_payload_json(head_text);
    if (!head || !head->is_array() || head->size() < 4 || head->size() > 5 || !(*head)[0].is_string() ||
        !(*head)[1].is_string() || !(*head)[2].is_object() || !(*head)[3].is_boolean() ||
        (head->size() == 5 && !(*head)[4].is_string()))
        return unexpected(bad_message("the head is not [command, URL, headers, bytes?]"));
    call.name = std::move((*head)[0].get_ref<std::string&>());
    call.sent_from = std::move((*head)[1].get_ref<std::string&>());
    // Headers are text; no command reads one, and a value that is not text is dropped.
    for (auto& [k, v] : (*head)[2].items()) {
        if (v.is_string()) call.headers[k] = std::move(v.get_ref<std::string&>());
    }
    call.bytes = (*head)[3].get<bool>();
    if (head->size() == 5) call.unreadable = std::move((*head)[4].get_ref<std::string&>());
    return call;
}

// The payload of an allowed call as UTF-8 text that a command's worker reads
// on first use: the rest of the message's one string, or the pair's second
// element, taken out of the engine's value only now.
Expected<Payload, std::string> read_payload(JSCValue* message, Call& call) {
    if (call.unreadable) return Payload::unreadable(call.bytes, std::move(*call.unreadable));
    std::shared_ptr<const void> owner = std::move(call.whole);
    std::string_view view = call.payload;
    if (!owner) {
        JSCValue* value = jsc_value_object_get_property_at_index(message, 1);
        GBytes* text = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
        g_object_unref(value);
        if (!text) return unexpected(bad_message("the payload is not a string"));
        view = view_of(text);
        owner = own_bytes(text);
    }
    return call.bytes ? Payload::byte_text(view, std::move(owner)) : Payload::json_text(view, std::move(owner));
}

// Scheme, host and port: the origin, what a document cannot change in its own
// URL. The engine keeps user info in the view's URI but not in the document's.
bool same_origin(const url::ParsedUrl& a, const url::ParsedUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host();
}

// The grants see the page without user info: it lends and takes no rights.
CallerOrigin origin_of(const url::ParsedUrl& page) {
    if (page.scheme() == local_scheme) return CallerOrigin::local();
    if (page.username().empty() && page.password().empty()) return CallerOrigin::remote(page);
    url::ParsedUrl plain = page;
    plain.set_username("");
    plain.set_password("");
    return CallerOrigin::remote(std::move(plain));
}

// The caller's origin for a call that the bridge's world sent with
// `sent_from`: the URL of its own document as it read it when the page made
// the call. The page controls its own world, never the bridge's, so that URL
// names the document that sent the call. It counts only while that document
// is the one the view has committed, and never for the engine's error page:
// a pending, redirected, failed or cancelled load has no say. Null: refused.
const CallerOrigin* sender_origin(const ShownDocument& shown, const std::string& sent_from,
                                  std::optional<CallerOrigin>& scratch) {
    if (shown.error_page || !shown.page || !shown.origin) return nullptr;
    if (sent_from == shown.url) return &*shown.origin;
    // The document changed its URL within its origin (history, fragment).
    auto page = url::parse(sent_from);
    if (!page || !same_origin(*page, *shown.page)) return nullptr;
    scratch = origin_of(*page);
    return &*scratch;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const auto& sender = *static_cast<std::shared_ptr<WebviewState>*>(data);
    JSCContext* js = jsc_value_get_context(message);
    auto refuse = [&](const std::string& text) {
        send_reply(reply, js, CommandResult::failure(text));
        return TRUE;
    };
    auto app = sender->window->app.lock();
    if (!app) return refuse("the application has ended");
    auto call = read_call(message);
    if (!call) return refuse(call.error());

    // Access first, from the name and the sender's URL alone.
    std::optional<CallerOrigin> scratch;
    const CallerOrigin* origin = sender_origin(sender->shown, call->sent_from, scratch);
    AccessDecision decision = app->check_access(*sender, call->name, origin);
    if (!decision.allowed()) return refuse(not_allowed_message(call->name));

    auto payload = read_payload(message, *call);
    if (!payload) return refuse(payload.error());
    auto slot = std::make_shared<ReplySlot>(
        [page = PageReply(reply, message, app->queue)](CommandResult r) mutable { page.answer(std::move(r)); });
    app->dispatch_request(sender, std::move(call->name), std::move(decision), std::move(*payload),
                          std::move(call->headers), std::move(slot));
    return TRUE;
}

void release_sender(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WebviewState>*>(data); }

// An error that the engine shows no page for: the old document stays.
bool leaves_document(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ShownDocument& shown = static_cast<WebviewState*>(data)->shown;
    const char* uri = webkit_web_view_get_uri(view);
    shown.url = uri ? uri : "";
    // After a failed load the engine commits its error page under the
    // failed URL: the next commit of that URL is taken for it (a real page
    // of that URL could only lose its rights, never gain any).
    shown.error_page = !shown.failed.empty() && shown.url == shown.failed;
    shown.failed.clear();
    shown.page.reset();
    shown.origin.reset();
    if (auto page = url::parse(shown.url)) {
        shown.origin = origin_of(*page);
        shown.page = std::move(*page);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    if (!leaves_document(error)) static_cast<WebviewState*>(data)->shown.failed = failing_uri ? failing_uri : "";
    return FALSE;  // the engine shows its error page
}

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

void track_shown_document(WebKitWebView* view, WebviewState* state) {
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), state, nullptr, GConnectFlags(0));
    g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), state, nullptr, GConnectFlags(0));
}

AccessDecision AppShared::check_access(const WebviewState& sender, std::string_view name, const CallerOrigin* origin) {
    if (!origin) return {};
    std::lock_guard lock(authority_mu);
    return context.authority.decide(name, sender.window->label, sender.label, *origin);
}

void AppShared::dispatch_request(const std::shared_ptr<WebviewState>& sender, std::string name,
                                 AccessDecision decision, Payload payload, std::map<std::string, std::string> headers,
                                 std::shared_ptr<ReplySlot> slot) {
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
                // The authority never changes once built: its scope outlives the call.
                const AccessScope* scope = nullptr;
                {
                    std::lock_guard lock(authority_mu);
                    scope = context.authority.global_scope(service);
                }
                if (svc->handle_command(command, request, scope)) return;
            }
        }
        slot->reply(CommandResult::failure(not_found_message(name)));
        return;
    }
    if (!handler || !handler(std::move(request))) slot->reply(CommandResult::failure(not_found_message(name)));
}

}  // namespace detail
}  // namespace webhost
