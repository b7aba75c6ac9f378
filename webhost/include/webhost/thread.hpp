// Threads with a chosen name and stack size, whose fatal errors are reported
// and contained: joining tells whether the body ended in one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "webhost/expected.hpp"
#include "webhost/function.hpp"

namespace webhost {

struct ThreadSpawnRequest {
    std::string name;
    std::optional<std::size_t> stack_size;
};

// The body ended in a fatal error (its report has gone to stderr).
struct ThreadPanicked {};

namespace detail {
struct RawThread;
void destroy_raw(RawThread* t);
struct RawThreadDeleter {
    void operator()(RawThread* t) const { destroy_raw(t); }
};
using RawThreadPtr = std::unique_ptr<RawThread, RawThreadDeleter>;
// Starts `body` on a new thread; the error is the system's, e.g.
// "Resource temporarily unavailable (os error 11)".
Expected<RawThreadPtr, std::string> spawn_raw(ThreadSpawnRequest req, UniqueFunction<void()> body);
// Waits for the thread; true when its body ended in a fatal error.
bool join_raw(RawThreadPtr t);
}  // namespace detail

template <class T>
class JoinHandle {
public:
    Expected<T, ThreadPanicked> join() && {
        const bool panicked = detail::join_raw(std::move(thread_));
        if (panicked || !slot_->has_value()) return unexpected(ThreadPanicked{});
        return std::move(**slot_);
    }

private:
    template <class U, class F>
    friend Expected<JoinHandle<U>, std::string> spawn_thread(ThreadSpawnRequest, F);
    detail::RawThreadPtr thread_;
    std::shared_ptr<std::optional<T>> slot_;
};

template <class T, class F>
Expected<JoinHandle<T>, std::string> spawn_thread(ThreadSpawnRequest req, F body) {
    auto slot = std::make_shared<std::optional<T>>();
    auto raw = detail::spawn_raw(std::move(req), [slot, body = std::move(body)]() mutable { slot->emplace(body()); });
    if (!raw) return unexpected(std::move(raw).error());
    JoinHandle<T> h;
    h.thread_ = std::move(*raw);
    h.slot_ = std::move(slot);
    return h;
}

}  // namespace webhost
