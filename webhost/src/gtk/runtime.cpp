// The run time's workers are a GLib thread pool.
#include "webhost/runtime.hpp"

#include <glib.h>

#include <exception>
#include <mutex>

#include "webhost/fatal.hpp"

namespace webhost {
namespace {

// One heap-allocated record per spawned task. After the push, run_job owns it. Its state is shared
// with the TaskHandle, so the caller can watch the task's progress.
struct Job {
    UniqueFunction<void()> body;
    std::shared_ptr<std::atomic<TaskState>> state;
};

// Wrapping the pointer in unique_ptr frees the Job on every way out. The state moves from Running
// to Done, or to Failed when a FatalError or std::exception is reported.
void run_job(gpointer data, gpointer) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    job->state->store(TaskState::Running);
    if (current_thread_name() == "<unnamed>") set_current_thread_name("webhost-worker");
    try {
        job->body();
        job->state->store(TaskState::Done);
    } catch (const FatalError& e) {
        report_fatal(e);
        job->state->store(TaskState::Failed);
    } catch (const std::exception& e) {
        report_fatal(FatalError(e.what(), SourceLocation::current()));
        job->state->store(TaskState::Failed);
    }
    job->body.reset();  // release what the task captured on its worker
}

// The pool is built once, on the first spawn, as a function-local static. It runs at least two
// workers, so one processor still gives 2. It is created non-exclusive, so its threads start on
// demand.
GThreadPool* pool() {
    static GThreadPool* p = [] {
        const int workers = std::max(2, static_cast<int>(g_get_num_processors()));
        return g_thread_pool_new(run_job, nullptr, workers, FALSE, nullptr);
    }();
    return p;
}

}  // namespace

TaskHandle spawn(UniqueFunction<void()> task) {
    // The state starts as New before the push, so the handle reads New until a worker takes the
    // job.
    TaskHandle h;
    h.state_ = std::make_shared<std::atomic<TaskState>>(TaskState::New);
    auto* job = new Job{std::move(task), h.state_};
    g_thread_pool_push(pool(), job, nullptr);
    return h;
}

}  // namespace webhost
