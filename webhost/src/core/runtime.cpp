// The run time's workers: a fixed set of threads of its own, started on the
// first spawn and kept for the life of the process. Each worker is named once,
// when it starts ("webhost-rt-N"), and takes tasks from one queue in the
// order they were spawned.
#include "webhost/runtime.hpp"

#include <algorithm>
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

// A command task posts to the loop and replies: it seldom waits. A few
// workers carry them all, and fewer idle threads stay warm.
unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

class Runtime {
public:
    Runtime() : workers_(worker_count()) {
        std::string first_error;
        unsigned started = 0;
        for (unsigned i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            auto t = detail::spawn_raw({"webhost-rt-" + std::to_string(i), std::nullopt}, [this, &w] { work(w); });
            if (t) {
                w.thread = std::move(*t);
                ++started;
            } else if (first_error.empty()) {
                first_error = std::move(t).error();
            }
        }
        if (started == 0) {
            // Nothing could ever run a task: as fatal as a failed allocation.
            std::fprintf(stderr, "unable to start the task run time's threads: %s\n", first_error.c_str());
            std::abort();
        }
    }

    void push(std::shared_ptr<Job> job) {
        Worker* wake = nullptr;
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(job));
            if (!idle_.empty()) {
                wake = idle_.back();
                idle_.pop_back();
            }
        }
        if (wake) {
            wake->woken.store(1, std::memory_order_release);
            wake->woken.notify_one();
        }
    }

private:
    // A worker waits on a word of its own; the one that went idle last is
    // woken first, as it is the likeliest to be still warm.
    struct Worker {
        std::atomic<int> woken{0};
        detail::RawThreadPtr thread;
    };

    [[noreturn]] void work(Worker& me) {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mu_);
                while (queue_.empty()) {
                    idle_.push_back(&me);
                    lock.unlock();
                    while (me.woken.exchange(0, std::memory_order_acquire) == 0) me.woken.wait(0);
                    lock.lock();
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            run_job(*job);
        }
    }

    std::mutex mu_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<Worker*> idle_;  // under mu_, the most recently idle last
    std::vector<Worker> workers_;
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
