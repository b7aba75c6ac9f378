// The one way onto the event-loop thread. A post from the loop thread runs at
// once; from any other thread it is queued in posting order and the loop is
// woken. Once the loop has ended, a post fails and its task is released unrun.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "webhost/error.hpp"
#include "webhost/expected.hpp"
#include "webhost/function.hpp"

namespace webhost {

using MainThreadTask = UniqueFunction<void()>;

// The text of a post that could not reach the event loop.
inline constexpr const char* unreachable_loop_text = "failed to send message to the webview";

class MainThreadQueue {
public:
    // `on_loop_thread` tells whether the caller is the running loop's thread;
    // `wake` asks the loop to call drain() soon (callable from any thread).
    MainThreadQueue(std::function<bool()> on_loop_thread, std::function<void()> wake);
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    Expected<void, PlatformError> post(MainThreadTask task);
    // Runs the queued tasks in order; on the loop thread only.
    void drain();
    // The loop has ended: later posts fail; queued tasks are released unrun.
    void close();

private:
    std::function<bool()> on_loop_thread_;
    std::function<void()> wake_;
    std::mutex mu_;
    std::deque<MainThreadTask> queue_;
    bool closed_ = false;
    bool wake_pending_ = false;
};

}  // namespace webhost
