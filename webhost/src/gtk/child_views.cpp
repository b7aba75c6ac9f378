// Child web views over a window's main web view, and their placement.
#include <algorithm>

#include "gtk/on_loop.hpp"
#include "gtk/state.hpp"

namespace webhost {

using detail::AppShared;
using detail::on_loop;
using detail::WebviewState;

namespace {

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

}  // namespace

namespace detail {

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

}  // namespace detail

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

}  // namespace webhost
