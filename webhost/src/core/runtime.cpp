// The run time's workers: a fixed set of threads of its own, started on the
// first spawn and kept for the life of the process. Each worker is named once,
// when it starts ("webhost-rt-N"), and takes tasks from one queue in the
// order they were spawned.
#include "webhost/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webhost/fatal.hpp"
#include "webhost/thread.hpp"

namespace webhost {
namespace {

struct Job {
    std::atomic<TaskState> state{TaskState::New};
    UniqueFunction<void()> body;
};

void run_job(Job& job) {
    job.state.store(TaskState::Running);
    try {
        job.body();
        job.state.store(TaskState::Done);
    } catch (const FatalError& e) {
        report_fatal(e);
        job.state.store(TaskState::Failed);
    } catch (const std::exception& e) {
        report_fatal(FatalError(e.what(), SourceLocation::current()));
        job.state.store(TaskState::Failed);
    }
    job.body.reset();  // release what the task captured on its worker
}

class Runtime {
public:
    Runtime() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        std::string first_error;
        for (unsigned i = 0; i < count; ++i) {
            auto t = detail::spawn_raw({"webhost-rt-" + std::to_string(i), std::nullopt}, [this] { work(); });
            if (t)
                workers_.push_back(std::move(*t));
            else if (first_error.empty())
                first_error = std::move(t).error();
        }
        if (workers_.empty()) {
            // Nothing could ever run a task: as fatal as a failed allocation.
            std::fprintf(stderr, "unable to start the task run time's threads: %s\n", first_error.c_str());
            std::abort();
        }
    }

    void push(std::shared_ptr<Job> job) {
        bool wake;
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(job));
            wake = idle_ > 0;
        }
        if (wake) cv_.notify_one();
    }

private:
    [[noreturn]] void work() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mu_);
                while (queue_.empty()) {
                    ++idle_;
                    cv_.wait(lock);
                    --idle_;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            run_job(*job);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    unsigned idle_ = 0;
    std::vector<detail::RawThreadPtr> workers_;
};

Runtime& runtime() {
    // Never destroyed: its workers wait for tasks until the process ends.
    static Runtime* rt = new Runtime();
    return *rt;
}

}  // namespace

TaskHandle spawn(UniqueFunction<void()> task) {
    auto job = std::make_shared<Job>();
    job->body = std::move(task);
    TaskHandle h;
    h.state_ = std::shared_ptr<std::atomic<TaskState>>(job, &job->state);
    runtime().push(std::move(job));
    return h;
}

}  // namespace webhost
