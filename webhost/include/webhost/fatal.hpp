// Fatal errors. A fatal error is raised as a FatalError exception; the
// thread's entry (the process start routine, or a spawned thread's body)
// catches it, writes the fatal-error report (thread name, source location,
// message) to the standard error stream and ends as the caller decides:
// exit code 101 on the main thread.
#pragma once

#include <stdexcept>
#if !defined(__clang__)
#include <source_location>
#endif
#include <string>
#include <string_view>

#include "webhost/expected.hpp"

namespace webhost {

// Where a fatal error was raised. (SourceLocation is not usable with
// every compiler this builds with, so the builtins are used directly.)
struct SourceLocation {
    const char* file = "";
    unsigned line_number = 0;
    unsigned column_number = 0;

#if defined(__clang__)
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) noexcept {
        return {file, line, column};
    }
#else
    static constexpr SourceLocation current(std::source_location s = std::source_location::current()) noexcept {
        return {s.file_name(), static_cast<unsigned>(s.line()), static_cast<unsigned>(s.column())};
    }
#endif
    constexpr const char* file_name() const noexcept { return file; }
    constexpr unsigned line() const noexcept { return line_number; }
    constexpr unsigned column() const noexcept { return column_number; }
};

class FatalError : public std::runtime_error {
public:
    FatalError(std::string message, SourceLocation where)
        : std::runtime_error(std::move(message)), where_(where) {}
    const SourceLocation& where() const noexcept { return where_; }

private:
    SourceLocation where_;
};

// The process's exit code after a fatal error.
inline constexpr int fatal_exit_code = 101;

[[noreturn]] void fatal(std::string message, SourceLocation where = SourceLocation::current());

// Writes the standard fatal-error report of `e` for the current thread.
void report_fatal(const FatalError& e);

// The current thread's name as the report gives it ("main" for the main thread).
std::string current_thread_name();
// Names the current thread in our record and, except on the process's main
// thread (whose kernel name is the process's), in the kernel's (first 15 bytes).
void set_current_thread_name(std::string_view name);

// Unwraps a start-up result: an error is fatal, with the text
// "called an operation that returned an error: " + description.
template <class T, class E, class Describe>
T expect_ok(Expected<T, E>&& r, Describe&& describe,
            SourceLocation where = SourceLocation::current()) {
    if (!r) fatal("called an operation that returned an error: " + std::string(describe(r.error())), where);
    return std::move(r).value();
}
template <class T>
T expect_ok(Expected<T, std::string>&& r, SourceLocation where = SourceLocation::current()) {
    return expect_ok(std::move(r), [](const std::string& s) { return s; }, where);
}

// The process start routine: names the thread "main" (in our record only),
// runs `body`, turns a FatalError that escapes it into the report and exit
// code 101.
int run_process_entry(void (*body)());

}  // namespace webhost
