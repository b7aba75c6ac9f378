// The application on GTK 3 + WebKitGTK: building it and running its event
// loop.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gtk/state.hpp"
#include "gtk/web_data.hpp"
#include "webhost/fatal.hpp"

namespace webhost {

using detail::AppShared;

namespace {

// The core services, registered and started in this order. Their commands are
// not served by this build: a granted call to one is answered "not found".
constexpr const char* core_service_names[] = {"path", "event", "window", "webview",
                                              "app",  "resources", "image", "menu"};

// Carries only a name; apart from name() its behaviour comes from the Service base class.
class CoreService final : public Service {
public:
    explicit CoreService(const char* name) : name_(name) {}
    std::string_view name() const override { return name_; }

private:
    const char* name_;
};

// On Linux the main thread's thread id equals the process id, and every other thread's differs.
bool on_process_main_thread() { return syscall(SYS_gettid) == getpid(); }

// When the configuration asks for a fixed web-view runtime, the Windows engine
// is pointed at the folder beside the executable before any web view exists.
void apply_fixed_runtime(const Config& config) {
    const auto& mode = config.bundle.windows.webview_install_mode;
    if (mode.kind != WebviewInstallMode::Kind::FixedRuntime) return;
    std::error_code ec;
    // Resolves the running executable's path; when that fails the variable is left unset and
    // startup continues.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return;
    const std::string value = (exe.parent_path() / mode.fixed_runtime_path).string();
    if (setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value.c_str(), 1) != 0)
        fatal("failed to set environment variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to " + value);
}

}  // namespace

// ---- building and running ----

Expected<App, PlatformError> AppBuilder::build(AppContext context) && {
    apply_fixed_runtime(context.config);

    // The window runtime belongs to the process's main thread.
    if (!any_thread_ && !on_process_main_thread())
        fatal("the event loop can be created only on the main thread");
    // Fails, rather than aborting, when no display can be opened, so the caller receives a
    // PlatformError.
    if (!gtk_init_check(nullptr, nullptr))
        return unexpected(PlatformError{"failed to initialise GTK: cannot open display"});

    // AppShared must already be owned by a shared_ptr before register_asset_protocol, which calls
    // weak_from_this on it.
    auto shared = std::make_shared<AppShared>();
    shared->context = std::move(context);
    shared->handler = std::move(handler_);
    shared->queue = detail::make_main_thread_queue();
    // The web context must exist before the scheme is registered on it in the next step.
    shared->web_context = detail::create_web_context(shared->context.config);
    detail::register_asset_protocol(*shared);

    // Core services go first, then the builder's services after initialise; services_ is cleared
    // because it holds only moved-from pointers.
    for (const char* name : core_service_names) shared->services.push_back(std::make_unique<CoreService>(name));
    for (auto& svc : services_) {
        svc->initialise(shared->context.config);
        shared->services.push_back(std::move(svc));
    }
    services_.clear();
    return App(std::move(shared));
}

App::App(std::shared_ptr<detail::AppShared> s) : s_(std::move(s)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::vector<std::string> App::service_names() const {
    std::vector<std::string> names;
    for (const auto& svc : s_->services) names.emplace_back(svc->name());
    return names;
}

Expected<void, PlatformError> App::run_on_main_thread(MainThreadTask task) const {
    return s_->queue->post(std::move(task));
}

void App::exit(int code) const {
    auto s = s_;
    (void)s_->queue->post([s, code] {
        s->exit_code = code;
        // Before the loop exists or after teardown only the exit code is recorded.
        if (s->loop) g_main_loop_quit(s->loop);
    });
}

std::optional<WindowHandle> App::get_window(std::string_view label) const {
    std::lock_guard lock(s_->tables_mu);
    auto it = s_->windows.find(label);
    if (it == s_->windows.end()) return std::nullopt;
    return AppShared::window_handle(it->second);
}

namespace {
// Creates each window marked create; the first failure is stored and quits the loop, and
// run_return reports it only after teardown.
gboolean create_configured_windows(gpointer data) {
    auto* s = static_cast<AppShared*>(data);
    for (const auto& wc : s->context.config.app.windows) {
        if (!wc.create) continue;
        auto r = s->create_window(wc);
        if (!r) {
            s->setup_error = std::move(r).error();
            g_main_loop_quit(s->loop);
            break;
        }
    }
    return G_SOURCE_REMOVE;
}
}  // namespace

int App::run_return(UniqueFunction<void(RunEvent)> on_event) {
    auto s = s_;
    s->loop = g_main_loop_new(nullptr, FALSE);
    // The raw pointer stays valid because s is held for the whole run of the loop; high priority
    // makes the windows come before other idle work.
    g_idle_add_full(G_PRIORITY_HIGH, create_configured_windows, s.get(), nullptr);
    if (on_event) {
        (void)s->queue->post([&on_event] { on_event(RunEvent::Ready); });
    }
    g_main_loop_run(s->loop);
    // Closed before teardown so that no more tasks can be queued for a loop that has stopped.
    s->queue->close();

    // Tear down what is left of the windows while GTK still runs.
    std::vector<GtkWidget*> left;
    {
        std::lock_guard lock(s->tables_mu);
        for (auto& [label, w] : s->windows)
            if (w->window) left.push_back(w->window);
    }
    // Windows are collected under tables_mu and destroyed after it is released, so destruction
    // callbacks run without the lock held.
    for (GtkWidget* w : left) gtk_widget_destroy(w);
    // Dispatches pending events without blocking until none are left, letting the destroy handlers
    // finish before the loop is freed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(s->loop);
    s->loop = nullptr;

    if (s->setup_error) fatal("Failed to setup app: " + *s->setup_error);
    if (on_event) on_event(RunEvent::Exit);
    return s->exit_code;
}

void App::run(UniqueFunction<void(RunEvent)> on_event) {
    const int code = run_return(std::move(on_event));
    std::fflush(nullptr);
    // run_return's code becomes the process exit status; all stdio streams are flushed first, so
    // run never returns.
    std::exit(code);
}

}  // namespace webhost
