// The yardstick for the web-view benchmarks: a bare WebKitGTK program that
// opens a URL in a 1280x820 window titled "bare-webview", with nothing of
// ours between the page and the engine.
//
// Its page calls the script message handler `bare`, which answers at once
// with null. A message {op: "open", url, x, y, w, h} first lays a child web
// view over that rectangle of the window, the way the shell lays its reader
// view (the window holds an overlay: the main view below, the child above it
// at the rectangle that the overlay asks for); {op: "close"} removes it.
// {op: "hop"} is answered the way a command spawned on a worker thread is:
// the call goes to a worker of its own (woken through a GLib async queue),
// which posts the answer back to the loop (g_idle_add). Any other message is
// a plain call.
//
// The same messages also come through a relay between two script worlds, the
// road of the shell's bridge with nothing of the shell's on it: a script of
// the isolated world "relay" (top frame only) takes the page's MessageEvent
// "bare:call" (data: the message's JSON, lastEventId: an id), posts that
// text to the world's handler `relay`, which reads it as JSON, and answers
// with a MessageEvent "bare:reply" of the same id.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

// The worker of {op: "hop"} calls: takes replies, hands each back to the loop.
GAsyncQueue* g_hops = nullptr;

struct Hop {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

void answer_null(WebKitScriptMessageReply* reply, JSCContext* js) {
    JSCValue* null = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
}

gboolean answer_hop(gpointer data) {
    auto* hop = static_cast<Hop*>(data);
    answer_null(hop->reply, hop->js);
    webkit_script_message_reply_unref(hop->reply);
    g_object_unref(hop->js);
    delete hop;
    return G_SOURCE_REMOVE;
}

gpointer hop_worker(gpointer) {
    for (;;) g_idle_add(answer_hop, g_async_queue_pop(g_hops));
    return nullptr;
}

GtkWidget* g_overlay = nullptr;
GtkWidget* g_child = nullptr;
GdkRectangle g_rect{};

double number(JSCValue* obj, const char* key) {
    JSCValue* v = jsc_value_object_get_property(obj, key);
    const double d = jsc_value_to_double(v);
    g_object_unref(v);
    return d;
}

void close_child() {
    if (g_child) gtk_widget_destroy(g_child);
    g_child = nullptr;
}

void open_child(JSCValue* msg) {
    close_child();
    JSCValue* url = jsc_value_object_get_property(msg, "url");
    char* text = jsc_value_to_string(url);
    g_object_unref(url);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_child = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_rect = {int(number(msg, "x")), int(number(msg, "y")), int(number(msg, "w")), int(number(msg, "h"))};
    gtk_overlay_add_overlay(GTK_OVERLAY(g_overlay), g_child);
    gtk_widget_show(g_child);
    gtk_widget_grab_focus(g_child);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(g_child), text);
    g_free(text);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer) {
    std::string op;
    // The relay's messages come as their JSON.
    JSCValue* parsed = nullptr;
    if (jsc_value_is_string(msg)) {
        char* text = jsc_value_to_string(msg);
        parsed = jsc_value_new_from_json(jsc_value_get_context(msg), text);
        g_free(text);
        if (parsed) msg = parsed;
    }
    if (jsc_value_is_object(msg) && !jsc_value_is_array(msg)) {
        JSCValue* v = jsc_value_object_get_property(msg, "op");
        if (jsc_value_is_string(v)) {
            char* s = jsc_value_to_string(v);
            op = s;
            g_free(s);
        }
        g_object_unref(v);
    }
    if (op == "hop") {
        g_async_queue_push(g_hops, new Hop{webkit_script_message_reply_ref(reply),
                                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(msg)))});
    } else {
        // Answer first, then act, as the shell's reader commands do.
        answer_null(reply, jsc_value_get_context(msg));
        if (op == "open") open_child(msg);
        else if (op == "close") close_child();
    }
    if (parsed) g_object_unref(parsed);
    return TRUE;
}

const char kRelay[] = R"js((function () {
  var handler = window.webkit.messageHandlers.relay;
  document.addEventListener("bare:call", function (e) {
    var id = e.lastEventId;
    handler.postMessage(e.data).then(function () {
      document.dispatchEvent(new MessageEvent("bare:reply", { data: "null", lastEventId: id }));
    });
  });
})();)js";

gboolean place_child(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer) {
    if (child != g_child) return FALSE;
    *out = g_rect;
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gtk_init(&argc, &argv);
    g_hops = g_async_queue_new();
    g_thread_unref(g_thread_new("hop", hop_worker, nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "bare-webview");
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 820);
    g_overlay = gtk_overlay_new();
    g_signal_connect(g_overlay, "get-child-position", G_CALLBACK(place_child), nullptr);
    gtk_container_add(GTK_CONTAINER(win), g_overlay);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "relay", "relay");
    g_signal_connect(ucm, "script-message-with-reply-received::relay", G_CALLBACK(on_message), nullptr);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "relay", nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, relay);
    webkit_user_script_unref(relay);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    gtk_container_add(GTK_CONTAINER(g_overlay), view);

    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
