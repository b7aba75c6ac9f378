/*
 * Runs tasks on the loop thread. post runs a task at once when called on that thread. Otherwise it
 * queues the task under mu_ and calls wake only for the first task since a drain last emptied the
 * queue. drain runs queued tasks within a count and time budget, and close refuses later posts and
 * discards what is queued.
 */
#include "webhost/main_thread.hpp"

namespace webhost {

MainThreadQueue::MainThreadQueue(std::function<bool()> on_loop_thread, std::function<void()> wake)
    : on_loop_thread_(std::move(on_loop_thread)), wake_(std::move(wake)) {}

Expected<void, PlatformError> MainThreadQueue::post(MainThreadTask task) {
    // A task posted from the loop thread runs immediately, ahead of any tasks already waiting in
    // the queue.
    if (on_loop_thread_()) {
        task();
        return {};
    }
    bool wake = false;
    {
        std::lock_guard lock(mu_);
        if (!closed_) {
            queue_.push_back(std::move(task));
            wake = !wake_pending_;
            wake_pending_ = true;
        }
    }
    // task still holds a value only when it was not queued because the queue is closed. The task
    // is released and the caller gets the unreachable-loop error.
    if (task) {  // not queued: the loop has ended
        task.reset();
        return unexpected(PlatformError{unreachable_loop_text});
    }
    if (wake) wake_();
    return {};
}

bool MainThreadQueue::drain(DrainBudget budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget.time;
    for (std::size_t ran = 0;; ++ran) {
        MainThreadTask task;
        {
            std::lock_guard lock(mu_);
            if (queue_.empty()) {
                wake_pending_ = false;
                return false;
            }
            // At least one task runs per drain, even with a zero budget. Returning true leaves
            // wake_pending_ set, so new posts do not wake again and the caller is expected to
            // drain again.
            if (ran > 0 && (ran >= budget.tasks || std::chrono::steady_clock::now() >= deadline)) return true;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The task runs outside the lock, so it may post further tasks without deadlocking.
        task();
    }
}

void MainThreadQueue::close() {
    std::deque<MainThreadTask> dropped;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // Released outside the lock: a task's captures may post again.
}

}  // namespace webhost
