// The one way onto the event-loop thread. A post from the loop thread runs at
// once; from any other thread it is queued in posting order and the loop is
// woken. Once the loop has ended, a post fails and its task is released unrun.
#pragma once

#include <chrono>
#include <cstddef>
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

// How much one drain may run before it hands the thread back to the loop:
// at most `tasks` tasks, and no new task once `time` has passed. The first
// task always runs.
struct DrainBudget {
    std::size_t tasks = 32;
    std::chrono::steady_clock::duration time = std::chrono::milliseconds(8);
};

class MainThreadQueue {
public:
    // `on_loop_thread` tells whether the caller is the running loop's thread;
    // `wake` asks the loop to call drain() soon (callable from any thread).
    MainThreadQueue(std::function<bool()> on_loop_thread, std::function<void()> wake);
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    Expected<void, PlatformError> post(MainThreadTask task);
    // Runs queued tasks in order within the budget; on the loop thread only.
    // True when tasks are left: the loop is not woken again for them and must
    // call drain() once it has seen to its own events.
    bool drain(DrainBudget budget = {});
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
