// Print and save dialogs of the web views.
//
// A page asks and the user decides: every print request and every download
// opens a dialog of the view's own, transient for the view's window and
// destroyed with it. The dialogs are not modal and each sits in a window
// group of its own, so that neither they nor the confirmations they may run
// hold a grab over the window: its close request always goes through, and
// takes the dialogs with its views. A view has one such dialog at a time;
// what it asks for meanwhile, and for a few seconds after the user cancelled
// one, is dropped. When a view goes, its dialog goes and its unfinished
// downloads are cancelled, their partial files removed.
#include "gtk/dialogs.hpp"

#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webhost::detail {

namespace {

// After the user cancels a dialog, the view's requests are dropped this long.
constexpr gint64 quiet_after_cancel = 3 * G_USEC_PER_SEC;

// The dialogs and downloads of one web view.
struct ViewDialogs {
    WebKitWebView* view = nullptr;           // null once the view is destroyed
    GtkWidget* dialog = nullptr;             // the open print or save dialog
    WebKitPrintOperation* print = nullptr;   // the request of the open print dialog (a ref)
    WebKitDownload* asking = nullptr;        // a download on its way to its save dialog
    std::vector<WebKitDownload*> downloads;  // unfinished, a ref each
    gint64 quiet_until = 0;                  // monotonic time

    bool busy() const { return !view || dialog || asking || g_get_monotonic_time() < quiet_until; }
    void cancelled() { quiet_until = g_get_monotonic_time() + quiet_after_cancel; }
};

using Owner = std::shared_ptr<ViewDialogs>;

GQuark view_quark() {
    static const GQuark q = g_quark_from_static_string("webhost-view-dialogs");
    return q;
}

Owner owner_of(WebKitWebView* view) {
    if (!view) return nullptr;
    auto* p = static_cast<Owner*>(g_object_get_qdata(G_OBJECT(view), view_quark()));
    return p && (*p)->view ? *p : nullptr;
}

GtkWindow* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Ties a dialog to the window: above it, gone with it, never modal to it; a
// window group of its own keeps any grab of the dialog's (a confirmation it
// runs) away from the window.
void belong_to(GtkWidget* dialog, GtkWindow* parent) {
    auto* w = GTK_WINDOW(dialog);
    gtk_window_set_transient_for(w, parent);
    gtk_window_set_destroy_with_parent(w, TRUE);
    gtk_window_set_modal(w, FALSE);
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, w);
    g_object_unref(group);  // the dialog holds it
}

void close_dialog(ViewDialogs& o) {
    if (GtkWidget* d = std::exchange(o.dialog, nullptr)) gtk_widget_destroy(d);
    if (WebKitPrintOperation* p = std::exchange(o.print, nullptr)) g_object_unref(p);
}

// Where saves and printed files go unless the user picks another folder.
std::string save_folder() {
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return d && *d ? d : g_get_home_dir();
}

// ---- downloads ----

// A download's record, kept on the download.
struct Download {
    std::weak_ptr<ViewDialogs> owner;
    bool ended = false;
};

GQuark download_quark() {
    static const GQuark q = g_quark_from_static_string("webhost-download");
    return q;
}

Download* record_of(WebKitDownload* download) {
    return static_cast<Download*>(g_object_get_qdata(G_OBJECT(download), download_quark()));
}

// A suggested name as a plain file name: no folders, no control characters,
// not hidden.
std::string plain_name(const char* suggested) {
    std::string name = suggested ? suggested : "";
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    name.erase(0, name.find_first_not_of(". \t"));
    return name.empty() ? "download" : name;
}

void forget_download(WebKitDownload* download) {
    Download* d = record_of(download);
    if (!d || d->ended) return;
    d->ended = true;
    if (auto owner = d->owner.lock()) {
        if (owner->asking == download) owner->asking = nullptr;
        auto& list = owner->downloads;
        if (auto it = std::find(list.begin(), list.end(), download); it != list.end()) {
            list.erase(it);
            g_object_unref(download);  // the signal's emission holds another
        }
    }
}

void on_download_finished(WebKitDownload* download, gpointer) { forget_download(download); }

void on_save_response(GtkDialog* chooser, int response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    Download* d = record_of(download);
    auto owner = d ? d->owner.lock() : nullptr;
    if (owner && owner->dialog == GTK_WIDGET(chooser)) owner->dialog = nullptr;
    char* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
    char* uri = file ? g_filename_to_uri(file, nullptr, nullptr) : nullptr;
    if (uri && owner && owner->view && !d->ended) {
        // The chooser has had the user confirm the replacement of a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri);
    } else {
        if (owner && response != GTK_RESPONSE_ACCEPT) owner->cancelled();
        webkit_download_cancel(download);
    }
    g_free(uri);
    g_free(file);
    gtk_widget_destroy(GTK_WIDGET(chooser));
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
    Download* d = record_of(download);
    auto owner = d ? d->owner.lock() : nullptr;
    GtkWindow* parent = owner && owner->view ? window_of(owner->view) : nullptr;
    if (!parent || owner->asking != download || owner->dialog) {
        webkit_download_cancel(download);
        return TRUE;
    }
    owner->asking = nullptr;
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    belong_to(chooser, parent);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_folder(fc, save_folder().c_str());
    gtk_file_chooser_set_current_name(fc, plain_name(suggested).c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    g_signal_connect_data(chooser, "response", G_CALLBACK(on_save_response), g_object_ref(download),
                          reinterpret_cast<GClosureNotify>(+[](gpointer p, GClosure*) { g_object_unref(p); }),
                          GConnectFlags(0));
    owner->dialog = chooser;
    gtk_window_present(GTK_WINDOW(chooser));
    return TRUE;  // decided when the user answers
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Every download is handled here, so that the engine never picks a file
    // for one on its own.
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
    auto owner = owner_of(webkit_download_get_web_view(download));
    if (!owner || owner->busy()) {
        webkit_download_cancel(download);
        return;
    }
    auto* d = new Download;
    d->owner = owner;
    g_object_set_qdata_full(G_OBJECT(download), download_quark(), d,
                            [](gpointer p) { delete static_cast<Download*>(p); });
    owner->asking = download;
    owner->downloads.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
}

// ---- printing ----

void release_owner_ref(gpointer p, GClosure*) { delete static_cast<std::weak_ptr<ViewDialogs>*>(p); }

void on_print_done(WebKitPrintOperation* op, gpointer) { g_object_unref(op); }

void on_print_response(GtkDialog* dialog, int response, gpointer data) {
    auto owner = static_cast<std::weak_ptr<ViewDialogs>*>(data)->lock();
    if (!owner || owner->dialog != GTK_WIDGET(dialog)) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    owner->dialog = nullptr;
    WebKitPrintOperation* op = std::exchange(owner->print, nullptr);
    if (response == GTK_RESPONSE_OK && owner->view) {
        auto* pd = GTK_PRINT_UNIX_DIALOG(dialog);
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(pd);
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(pd))
            gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
        webkit_print_operation_set_print_settings(op, settings);
        webkit_print_operation_set_page_setup(op, gtk_print_unix_dialog_get_page_setup(pd));
        // The operation lives until the engine is done with it.
        g_signal_connect(op, "finished", G_CALLBACK(on_print_done), nullptr);
        webkit_print_operation_print(op);
        g_object_unref(settings);
    } else {
        if (response != GTK_RESPONSE_OK) owner->cancelled();
        g_object_unref(op);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
    auto owner = owner_of(view);
    GtkWindow* parent = window_of(view);
    if (!owner || owner->busy() || !parent) return TRUE;  // dropped

    GtkWidget* dialog = gtk_print_unix_dialog_new("Print", parent);
    belong_to(dialog, parent);
    auto* pd = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* given = webkit_print_operation_get_print_settings(op);
    GtkPrintSettings* settings = given ? gtk_print_settings_copy(given) : gtk_print_settings_new();
    // A file printed to lands where saves do, unless the user says otherwise.
    if (!gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI))
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, save_folder().c_str());
    gtk_print_unix_dialog_set_settings(pd, settings);
    g_object_unref(settings);
    if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(op)) gtk_print_unix_dialog_set_page_setup(pd, setup);
    gtk_print_unix_dialog_set_embed_page_setup(pd, TRUE);
    gtk_print_unix_dialog_set_manual_capabilities(
        pd, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                 GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                 GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF |
                                 GTK_PRINT_CAPABILITY_GENERATE_PS | GTK_PRINT_CAPABILITY_NUMBER_UP |
                                 GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_print_response),
                          new std::weak_ptr<ViewDialogs>(owner), release_owner_ref, GConnectFlags(0));
    owner->dialog = dialog;
    owner->print = WEBKIT_PRINT_OPERATION(g_object_ref(op));
    gtk_window_present(GTK_WINDOW(dialog));
    return TRUE;  // the engine shows no dialog of its own
}

// ---- the view's end ----

void on_view_destroyed(GtkWidget*, gpointer data) {
    Owner owner = *static_cast<Owner*>(data);
    if (!owner->view) return;
    owner->view = nullptr;
    close_dialog(*owner);
    owner->asking = nullptr;
    // The engine writes a download into "<file>.wkdownload" beside a
    // placeholder "<file>", and removes both when it is cancelled.
    for (WebKitDownload* dl : std::exchange(owner->downloads, {})) {
        webkit_download_cancel(dl);
        g_object_unref(dl);
    }
}

}  // namespace

void watch_prints(WebKitWebView* view) {
    auto* owner = new Owner(std::make_shared<ViewDialogs>());
    (*owner)->view = view;
    g_object_set_qdata_full(G_OBJECT(view), view_quark(), owner, [](gpointer p) { delete static_cast<Owner*>(p); });
    g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), owner);
}

void watch_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace webhost::detail
