#include "webhost/fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace webhost {

namespace {
thread_local std::string t_thread_name;
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    // The main thread's kernel name is the process's own (what ps, top and
    // /proc/PID/comm show, and what later threads inherit): it stays as the
    // executable named it, and the name lives only in our record.
    if (gettid() == getpid()) return;
    // The kernel keeps at most 15 bytes of a thread's name.
    std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string current_thread_name() {
    return t_thread_name.empty() ? std::string("<unnamed>") : t_thread_name;
}

void fatal(std::string message, SourceLocation where) {
    throw FatalError(std::move(message), where);
}

void report_fatal(const FatalError& e) {
    const auto& w = e.where();
    std::fprintf(stderr, "thread '%s' hit a fatal error at %s:%u:%u:\n%s\n", current_thread_name().c_str(),
                 w.file_name(), static_cast<unsigned>(w.line()), static_cast<unsigned>(w.column()), e.what());
    std::fflush(stderr);
}

int run_process_entry(void (*body)()) {
    set_current_thread_name("main");
    try {
        body();
    } catch (const FatalError& e) {
        report_fatal(e);
        return fatal_exit_code;
    }
    return 0;
}

}  // namespace webhost
