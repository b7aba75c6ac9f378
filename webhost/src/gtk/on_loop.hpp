// Runs an operation on the event-loop thread for a caller on any thread.
#pragma once

#include <future>
#include <memory>

#include "webhost/error.hpp"
#include "webhost/expected.hpp"
#include "webhost/function.hpp"
#include "webhost/main_thread.hpp"

namespace webhost::detail {

// Runs `op` on the loop thread: at once when already there, otherwise posted
// with the caller waiting for its result.
template <class T>
Expected<T, PlatformError> on_loop(const std::shared_ptr<MainThreadQueue>& queue,
                                   UniqueFunction<Expected<T, PlatformError>()> op) {
    auto promise = std::make_shared<std::promise<Expected<T, PlatformError>>>();
    auto future = promise->get_future();
    auto posted = queue->post([promise, op = std::move(op)]() mutable { promise->set_value(op()); });
    if (!posted) return unexpected(std::move(posted).error());
    promise.reset();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return unexpected(PlatformError{unreachable_loop_text});
    }
}

}  // namespace webhost::detail
