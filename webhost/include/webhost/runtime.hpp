// The asynchronous task run time: worker threads for command tasks. It is
// created on first use. A fatal error inside a task is reported and
// contained: the task fails, the process and the other tasks go on.
#pragma once

#include <atomic>
#include <memory>

#include "webhost/function.hpp"

namespace webhost {

enum class TaskState { New, Running, Done, Failed };

// A handle of a spawned task. Releasing it does not stop the task.
class TaskHandle {
public:
    TaskState state() const noexcept { return state_ ? state_->load() : TaskState::Done; }

private:
    friend TaskHandle spawn(UniqueFunction<void()> task);
    std::shared_ptr<std::atomic<TaskState>> state_;
};

TaskHandle spawn(UniqueFunction<void()> task);

}  // namespace webhost
