// The desktop shell: the run operation, the command handler, the three
// reader-view commands and their tasks on the main thread.
#include "lib.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "context.hpp"
#include "webhost/app.hpp"
#include "webhost/args.hpp"
#include "webhost/fatal.hpp"
#include "webhost/opener.hpp"
#include "webhost/runtime.hpp"
#include "webhost/thread.hpp"

namespace korv_embedded {
extern const std::string_view reader_init_script;
}

// A test build may shrink or grow the context thread's stack.
#ifndef KORV_CONTEXT_STACK_SIZE
#define KORV_CONTEXT_STACK_SIZE (8u * 1024 * 1024)
#endif

namespace korv {

using webhost::CommandMessage;
using webhost::CommandRequest;
using webhost::CommandResult;
using webhost::WindowHandle;

void run() {
    auto builder = webhost::AppBuilder::default_builder();
    builder.plugin(webhost::make_link_opener(true));
    builder.invoke_handler(dispatch_command);

    // The context is built on a thread of its own with an 8 MiB stack.
    webhost::ThreadSpawnRequest request{"generated-context", std::size_t(KORV_CONTEXT_STACK_SIZE)};
    auto thread = webhost::spawn_thread<webhost::AppContext>(
        std::move(request), [assets = context::embedded_assets()]() mutable {
            return context::build_context(std::move(assets));
        });
    if (!thread) webhost::fatal("unable to create thread with 8MiB stack: " + thread.error());
    auto context = std::move(*thread).join();
    if (!context) {
        std::fputs("korv-desktop: the generated application context failed during creation\n", stderr);
        std::fflush(stderr);
        std::_Exit(webhost::fatal_exit_code);
    }

    auto app = std::move(builder).build(std::move(*context));
    if (!app) webhost::fatal("error while running the korv-desktop application: " + app.error().text);
    app->run([](webhost::RunEvent) {});
}

// ---- main-thread tasks ----

namespace {

constexpr std::string_view reader_label = "korv-reader";

struct OpenReaderTask {
    WindowHandle window;
    webhost::url::ParsedUrl url;
    double x, y, w, h;
};
struct ResizeReaderTask {
    WindowHandle window;
    double x, y, w, h;
};
struct CloseReaderTask {
    WindowHandle window;
};

// Every navigation of the reader view is allowed: any scheme, any origin.
struct NavigationFilter {
    bool operator()(std::string_view) const { return true; }
};

// Closes and forgets the reader view, wherever it lies; nothing when there is none.
void close_step(const WindowHandle& window) {
    auto view = window.find_webview(reader_label);
    if (!view) return;
    if (view->close()) window.forget_webview(reader_label);
}

void close_reader_view(CloseReaderTask task) { close_step(task.window); }

void resize_reader_view(ResizeReaderTask task) {
    auto view = task.window.find_webview(reader_label);
    if (!view) return;
    (void)view->set_position({task.x, task.y});
    (void)view->set_size({task.w, task.h});
}

void open_reader_view(OpenReaderTask task) {
    close_step(task.window);
    WindowHandle::ChildViewSpec spec;
    spec.url = webhost::ExternalUrl{std::move(task.url)};
    spec.label = std::string(reader_label);
    spec.init_scripts.push_back({std::string(korv_embedded::reader_init_script), true});
    spec.on_navigation = NavigationFilter{};
    (void)task.window.add_child(std::move(spec), {task.x, task.y}, {task.w, task.h});
}

// ---- commands ----

CommandResult post(const WindowHandle& window, webhost::MainThreadTask task) {
    auto r = window.run_on_main_thread(std::move(task));
    if (!r) return CommandResult::failure(webhost::runtime_error_text(r.error()));
    return CommandResult::success();
}

using Rect = std::array<double, 4>;  // x, y, w, h

// Reads x, y, w, h in that order; the first failure wins.
webhost::Expected<Rect, std::string> read_rect(const CommandMessage& m, std::string_view name) {
    static constexpr const char* keys[] = {"x", "y", "w", "h"};
    Rect rect{};
    for (std::size_t i = 0; i < rect.size(); ++i) {
        auto v = webhost::read_f64_arg(m, name, keys[i]);
        if (!v) return webhost::unexpected(std::move(v).error());
        rect[i] = *v;
    }
    return rect;
}

CommandResult open_embedded(const WindowHandle& window, const CommandMessage& m) {
    auto url = webhost::read_string_arg(m, "open_embedded", "url");
    if (!url) return CommandResult::failure(std::move(url).error());
    auto rect = read_rect(m, "open_embedded");
    if (!rect) return CommandResult::failure(std::move(rect).error());
    auto parsed = webhost::url::parse(*url);
    if (!parsed) return CommandResult::failure("URL inv\xC3\xA1lida");
    const auto [x, y, w, h] = *rect;
    return post(window, [task = OpenReaderTask{window, std::move(*parsed), x, y, w, h}]() mutable {
        open_reader_view(std::move(task));
    });
}

CommandResult resize_embedded(const WindowHandle& window, const CommandMessage& m) {
    auto rect = read_rect(m, "resize_embedded");
    if (!rect) return CommandResult::failure(std::move(rect).error());
    const auto [x, y, w, h] = *rect;
    return post(window, [task = ResizeReaderTask{window, x, y, w, h}]() mutable {
        resize_reader_view(std::move(task));
    });
}

CommandResult close_embedded(const WindowHandle& window, const CommandMessage&) {
    return post(window, [task = CloseReaderTask{window}]() mutable { close_reader_view(std::move(task)); });
}

using Command = CommandResult (*)(const WindowHandle&, const CommandMessage&);

// The commands by name; a name is taken only when it equals one exactly.
constexpr std::pair<std::string_view, Command> commands[] = {
    {"open_embedded", open_embedded},
    {"resize_embedded", resize_embedded},
    {"close_embedded", close_embedded},
};

Command match(std::string_view name) {
    for (const auto& [command_name, command] : commands)
        if (name == command_name) return command;
    return nullptr;
}

}  // namespace

bool dispatch_command(CommandRequest request) {
    const Command command = match(request.message.name);
    if (!command) return false;  // the request is released here; the platform answers
    // The task finds its window, reads its arguments, posts to the main
    // thread and replies; nobody waits for it.
    (void)webhost::spawn([command, request = std::move(request)]() mutable {
        const WindowHandle window = request.message.webview.window();
        CommandResult result = command(window, request.message);
        request.access.reset();
        request.reply.slot->reply(std::move(result));
    });
    return true;
}

}  // namespace korv
