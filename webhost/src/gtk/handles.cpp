// The methods of the window and web-view handles.
#include "gtk/on_loop.hpp"
#include "gtk/state.hpp"

namespace webhost {

using detail::AppShared;
using detail::on_loop;
using detail::WebviewState;

const std::string& WindowHandle::label() const { return s_->label; }

// Returns whatever the window's queue reports for the post: the task is not run here, and its own
// outcome never reaches the caller.
Expected<void, PlatformError> WindowHandle::run_on_main_thread(MainThreadTask task) const {
    return s_->queue->post(std::move(task));
}

// Both a vanished app and an unknown label give nullopt; the lookup holds tables_mu only while it
// reads the table.
std::optional<WebviewHandle> WindowHandle::find_webview(std::string_view label) const {
    auto app = s_->app.lock();
    if (!app) return std::nullopt;
    std::lock_guard lock(app->tables_mu);
    auto it = app->webviews.find(label);
    if (it == app->webviews.end()) return std::nullopt;
    return AppShared::webview_handle(it->second);
}

void WindowHandle::forget_webview(std::string_view label) const {
    auto app = s_->app.lock();
    if (!app) return;
    // Declared before the guard, so it is destroyed after the guard unlocks: the view's last
    // reference, if this is it, is dropped with tables_mu already released.
    std::shared_ptr<WebviewState> released;  // released outside the lock
    std::lock_guard lock(app->tables_mu);
    if (auto it = app->webviews.find(label); it != app->webviews.end()) {
        released = std::move(it->second);
        app->webviews.erase(it);
    }
}

const std::string& WebviewHandle::label() const { return s_->label; }

WindowHandle WebviewHandle::window() const { return AppShared::window_handle(s_->window); }

// The URL is copied out under url_mu, so the caller gets a snapshot.
std::string WebviewHandle::url() const {
    std::lock_guard lock(s_->url_mu);
    return s_->current_url;
}

Expected<void, PlatformError> WebviewHandle::close() const {
    auto s = s_;
    // Runs on the loop thread and does nothing when the view is already gone. Any failure of
    // on_loop becomes unreachable_loop_text, and the queue's own error text is dropped.
    return on_loop<std::monostate>(s_->window->queue, [s]() -> Expected<std::monostate, PlatformError> {
               if (s->view) gtk_widget_destroy(GTK_WIDGET(s->view));
               return std::monostate{};
           })
               ? Expected<void, PlatformError>{}
               : unexpected(PlatformError{unreachable_loop_text});
}

}  // namespace webhost
