#include "lib.hpp"

#include <cstdio>
#include <cstdlib>

#include "context.hpp"
#include "webhost/app.hpp"
#include "webhost/fatal.hpp"
#include "webhost/opener.hpp"
#include "webhost/thread.hpp"

// A test build may shrink or grow the context thread's stack.
#ifndef KORV_CONTEXT_STACK_SIZE
#define KORV_CONTEXT_STACK_SIZE (8u * 1024 * 1024)
#endif

namespace korv {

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

bool dispatch_command(webhost::CommandRequest request) {
    (void)request;
    return false;
}

}  // namespace korv
