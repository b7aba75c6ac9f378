// The application: builder, services, windows and web views, the event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webhost/config.hpp"
#include "webhost/context.hpp"
#include "webhost/error.hpp"
#include "webhost/expected.hpp"
#include "webhost/function.hpp"
#include "webhost/main_thread.hpp"

namespace webhost {

namespace detail {
struct AppCore;
struct AppShared;
struct WindowState;
struct WebviewState;
}  // namespace detail

struct CommandRequest;
// The application's handler for command names without the "plugin:" prefix:
// answers at once whether it took the request.
using CommandHandler = UniqueFunction<bool(CommandRequest)>;

// A service registered with the application: page scripts for every web view
// and the commands addressed to it as "plugin:<name>|<command>".
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // Scripts injected into every page, top frame only, at document start.
    virtual std::vector<std::string_view> page_scripts() const { return {}; }
    // Called when the application is built, with the configuration.
    virtual void initialise(const Config&) {}
    // Takes a command addressed to this service; false: not served here.
    // `global_scope` is the access scope registered under the service's
    // name, or null.
    virtual bool handle_command(std::string_view command, CommandRequest& request, const AccessScope* global_scope);
};

class WebviewHandle;

// A reference-counted handle of a window. It carries the route to the event
// loop and the application's table of web views.
class WindowHandle {
public:
    const std::string& label() const;
    Expected<void, PlatformError> run_on_main_thread(MainThreadTask task) const;
    // Searches the web views of all windows.
    std::optional<WebviewHandle> find_webview(std::string_view label) const;
    // Removes a label from the application's table of web views.
    void forget_webview(std::string_view label) const;

    struct InitScript {
        std::string source;
        bool main_frame_only = true;
    };
    struct ChildViewSpec {
        WebviewUrl url;
        std::string label;
        // Attributes: the defaults of the window settings of the same names.
        bool drag_drop_enabled = true;
        bool focus = true;
        bool allow_link_preview = true;
        bool general_autofill_enabled = true;
        bool transparent = false;
        bool incognito = false;
        bool javascript_disabled = false;
        std::vector<InitScript> init_scripts;
        // Asked about every navigation; true allows it. None allows all.
        UniqueFunction<bool(std::string_view target_url)> on_navigation;
    };
    // Creates a child web view over a rectangle of this window.
    Expected<WebviewHandle, PlatformError> add_child(ChildViewSpec spec, LogicalPoint at, LogicalExtent size) const;

    friend bool operator==(const WindowHandle& a, const WindowHandle& b) { return a.s_ == b.s_; }

private:
    friend struct detail::AppCore;
    friend class WebviewHandle;
    explicit WindowHandle(std::shared_ptr<detail::WindowState> s) : s_(std::move(s)) {}
    std::shared_ptr<detail::WindowState> s_;
};

class WebviewHandle {
public:
    const std::string& label() const;
    WindowHandle window() const;
    // Current URL of the page, or empty.
    std::string url() const;
    Expected<void, PlatformError> close() const;
    Expected<void, PlatformError> set_position(LogicalPoint p) const;
    Expected<void, PlatformError> set_size(LogicalExtent e) const;

private:
    friend struct detail::AppCore;
    friend class WindowHandle;
    explicit WebviewHandle(std::shared_ptr<detail::WebviewState> s) : s_(std::move(s)) {}
    std::shared_ptr<detail::WebviewState> s_;
};

class App;

class AppBuilder {
public:
    // No services, the platform's default command handler, no menu, and a
    // window runtime that must be created on the process's main thread.
    static AppBuilder default_builder();

    // Removes every service of the same name, then appends this one.
    AppBuilder& plugin(std::unique_ptr<Service> service);
    // Releases the current command handler, then installs this one.
    AppBuilder& invoke_handler(CommandHandler handler);

    const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
    bool has_command_handler() const { return static_cast<bool>(handler_); }
    bool has_menu() const { return false; }
    bool any_thread() const { return any_thread_; }

    // Builds the application from the builder and the context. Registers and
    // starts the core services, then initialises the builder's services.
    Expected<App, PlatformError> build(AppContext context) &&;

private:
    AppBuilder() = default;
    std::vector<std::unique_ptr<Service>> services_;
    CommandHandler handler_;
    bool any_thread_ = false;
};

// Events of the running loop that an application may observe.
enum class RunEvent { Ready, Exit };

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    // Names of the registered services, in registration order.
    std::vector<std::string> service_names() const;

    // Runs the event loop on this thread, creating the configured windows as
    // it starts. Ends the process with the loop's exit code.
    [[noreturn]] void run(UniqueFunction<void(RunEvent)> on_event);
    // The same, but returns the exit code instead of ending the process.
    int run_return(UniqueFunction<void(RunEvent)> on_event);

    // Posts to the event loop; callable from any thread.
    Expected<void, PlatformError> run_on_main_thread(MainThreadTask task) const;
    // Asks the loop to end with this code.
    void exit(int code) const;
    std::optional<WindowHandle> get_window(std::string_view label) const;

private:
    friend class AppBuilder;
    explicit App(std::shared_ptr<detail::AppShared> s);
    std::shared_ptr<detail::AppShared> s_;
};

}  // namespace webhost
