// Windows: a top-level window of the configuration, its overlay and main web
// view, and what its destruction leaves.
#include "gtk/state.hpp"

namespace webhost {

using detail::AppShared;

namespace {

// NaN (the only value not equal to itself) becomes 0. Values are clamped to ±10000000, then
// truncated toward zero: 800.9 gives 800, and -0.5 gives 0.
int to_pixels(double v) {
    // Logical units to GTK's int coordinates: no NaN, no overflow.
    if (!(v == v)) return 0;
    if (v > 1e7) return 10000000;
    if (v < -1e7) return -10000000;
    return static_cast<int>(v);
}

// Heap data for the window's destroy handler, freed by release_window_signal_data. The weak_ptr
// turns a destroy that comes after the application is gone into a no-op.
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

// Order: the record, then the GTK window and its properties, the icon, the overlay with the main
// web view, the destroy handler, registration, and finally showing the window.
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
    // If either minimum is given, both are set, and the missing one becomes 0.
    if (c.min_width || c.min_height) {
        geom.min_width = to_pixels(c.min_width.value_or(0));
        geom.min_height = to_pixels(c.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // A missing maximum defaults to G_MAXINT / 2, which to_pixels clamps to 10000000.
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
    // Centering takes precedence. An explicit position is applied only when both x and y are
    // given.
    if (c.center) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    } else if (c.x && c.y) {
        gtk_window_move(w, to_pixels(*c.x), to_pixels(*c.y));
    }
    if (c.maximized) gtk_window_maximize(w);
    if (c.fullscreen) gtk_window_fullscreen(w);

    const IconImage& icon = context.default_window_icon;
    const auto bytes = icon.bytes();
    // The icon is used only when it is non-empty and holds exactly width × height × 4 bytes of
    // 8-bit RGBA: a 16×16 icon needs 1024. g_bytes_new_static does not copy, so the pixbuf reads
    // the context's icon bytes in place.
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
    // The overlay asks place_child where each overlaid child goes. on_child_removed runs after
    // GTK's own removal.
    g_signal_connect(state->overlay, "get-child-position", G_CALLBACK(place_child), nullptr);
    g_signal_connect_after(state->overlay, "remove", G_CALLBACK(on_child_removed), nullptr);
    gtk_container_add(GTK_CONTAINER(win), state->overlay);

    // The main web view takes the window's label, gets no extra scripts and no navigation filter,
    // and is registered in webviews under that label.
    auto main_view = create_webview(state, c.label, c.url, {}, c.javascript_disabled, nullptr);
    if (c.user_agent)
        webkit_settings_set_user_agent(webkit_web_view_get_settings(main_view->view), c.user_agent->c_str());
    if (c.devtools)
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(main_view->view), *c.devtools);
    if (c.background_color) {
        // Colour channels go from 0–255 to 0–1: 128 gives about 0.502.
        GdkRGBA rgba{c.background_color->r / 255.0, c.background_color->g / 255.0, c.background_color->b / 255.0,
                     c.background_color->a / 255.0};
        webkit_web_view_set_background_color(main_view->view, &rgba);
    }
    gtk_container_add(GTK_CONTAINER(state->overlay), GTK_WIDGET(main_view->view));

    g_signal_connect_data(win, "destroy", G_CALLBACK(on_window_destroyed),
                          new WindowSignalData{weak_from_this(), c.label}, release_window_signal_data,
                          GConnectFlags(0));
    {
        // Registered only after full setup. A window with the same label replaces the earlier
        // entry.
        std::lock_guard lock(tables_mu);
        windows[c.label] = state;
    }
    // A window that is not visible is built but left hidden.
    if (c.visible) gtk_widget_show_all(win);
    return state;
}

// Clears the widget pointers, drops the window and every web view whose window has this label, and
// quits the loop once no window is left. The quit happens outside the lock.
void AppShared::window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(tables_mu);
        if (auto it = windows.find(label); it != windows.end()) {
            it->second->window = it->second->overlay = nullptr;
            windows.erase(it);
        }
        // Child web views belong to the same window record, so they are removed together with the
        // main view.
        std::erase_if(webviews, [&](const auto& kv) { return kv.second->window->label == label; });
        last = windows.empty();
    }
    if (last && loop) g_main_loop_quit(loop);
}

}  // namespace detail
}  // namespace webhost
