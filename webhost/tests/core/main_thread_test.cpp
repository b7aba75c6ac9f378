#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "webhost/main_thread.hpp"

namespace {

// A loop of our own: one thread that handles its own events, then drains one
// batch of the queue, for as long as it is woken or tasks are left.
class FakeLoop {
public:
    explicit FakeLoop(webhost::DrainBudget budget = {})
        : budget_(budget),
          queue_([this] { return std::this_thread::get_id() == loop_id_.load(); },
                 [this] {
                     std::lock_guard l(mu_);
                     woken_ = true;
                     cv_.notify_one();
                 }) {}
    void start() {
        thread_ = std::thread([this] {
            loop_id_ = std::this_thread::get_id();
            bool more = false;
            std::unique_lock l(mu_);
            while (!stop_) {
                cv_.wait(l, [&] { return woken_ || more || stop_ || !events_.empty(); });
                woken_ = false;
                auto events = std::move(events_);
                events_.clear();
                l.unlock();
                for (auto& e : events) e();
                l.lock();
                if (stop_) break;
                l.unlock();
                more = queue_.drain(budget_);
                l.lock();
            }
            loop_id_ = std::thread::id();
            l.unlock();
            queue_.close();
        });
    }
    // An event of the loop's own, such as input or a window's close.
    void send_event(std::function<void()> e) {
        std::lock_guard l(mu_);
        events_.push_back(std::move(e));
        cv_.notify_one();
    }
    void quit() {
        std::lock_guard l(mu_);
        stop_ = true;
        cv_.notify_one();
    }
    // Waits until the loop has ended by itself.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    void stop() {
        quit();
        join();
    }
    ~FakeLoop() { stop(); }
    webhost::MainThreadQueue& queue() { return queue_; }
    std::thread::id loop_id() const { return loop_id_; }

private:
    webhost::DrainBudget budget_;
    std::atomic<std::thread::id> loop_id_{};
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false, stop_ = false;
    std::vector<std::function<void()>> events_;
    webhost::MainThreadQueue queue_;
    std::thread thread_;
};

// Counts how it ended: run, or released unrun.
struct Probe {
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> releases = std::make_shared<std::atomic<int>>(0);

    // Counts one release when dropped without having run.
    struct Guard {
        std::shared_ptr<std::atomic<int>> releases;
        explicit Guard(std::shared_ptr<std::atomic<int>> r) : releases(std::move(r)) {}
        Guard(Guard&& o) noexcept : releases(std::move(o.releases)) {}
        ~Guard() {
            if (releases) ++*releases;
        }
    };
    // A task that counts how it ended; `before` runs first when given.
    webhost::MainThreadTask task(std::function<void()> before = {}) const {
        return [g = Guard(releases), runs = runs, before = std::move(before)]() mutable {
            if (before) before();
            ++*runs;
            g.releases.reset();
        };
    }
};

TEST(MainThreadQueue, PostsFromWorkersRunOnTheLoopThreadInPostingOrder) {
    FakeLoop loop;
    loop.start();
    std::mutex mu;
    std::vector<int> order;
    std::atomic<int> wrong_thread{0};
    std::atomic<int> done{0};
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            auto r = loop.queue().post([&, i] {
                if (std::this_thread::get_id() != loop.loop_id()) ++wrong_thread;
                std::lock_guard l(mu);
                order.push_back(i);
                ++done;
            });
            ASSERT_TRUE(r.has_value());
        }
    });
    worker.join();
    while (done < 500) std::this_thread::yield();
    EXPECT_EQ(wrong_thread, 0);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
}

TEST(MainThreadQueue, APostOnTheLoopThreadRunsAtOnceInsideTheCall) {
    FakeLoop loop;
    loop.start();
    std::atomic<bool> inner_ran_inside{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(loop.queue().post([&] {
        bool ran = false;
        // A task that posts and waits for the answer would deadlock if the
        // inner post were queued behind it.
        auto r = loop.queue().post([&] { ran = true; });
        inner_ran_inside = r.has_value() && ran;
        finished = true;
    }).has_value());
    while (!finished) std::this_thread::yield();
    EXPECT_TRUE(inner_ran_inside);
}

TEST(MainThreadQueue, APostAfterTheLoopEndedFailsAndReleasesTheTaskUnrun) {
    FakeLoop loop;
    loop.start();
    loop.stop();
    Probe p;
    auto r = loop.queue().post(p.task());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "failed to send message to the webview");
    EXPECT_EQ(*p.runs, 0);
    EXPECT_EQ(*p.releases, 1);  // released before post returned
}

TEST(MainThreadQueue, TasksStillQueuedWhenTheLoopEndsAreReleasedUnrun) {
    std::atomic<int> wakes{0};
    webhost::MainThreadQueue q([] { return false; }, [&] { ++wakes; });
    auto runs = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.post([runs] { ++*runs; }).has_value());
    EXPECT_EQ(wakes, 1);  // one wake for a burst
    EXPECT_EQ(runs.use_count(), 4);
    q.close();
    EXPECT_EQ(runs.use_count(), 1);
    EXPECT_EQ(*runs, 0);
    EXPECT_FALSE(q.post([] {}).has_value());
}

TEST(MainThreadQueue, ADrainRunsABoundedBatchAndLeavesTheRestForTheNextOne) {
    using std::chrono::hours;
    std::atomic<int> wakes{0};
    webhost::MainThreadQueue q([] { return false; }, [&] { ++wakes; });
    struct Case {
        webhost::DrainBudget budget;
        int batch;  // tasks that one drain runs
    } cases[] = {
        {{10, hours(1)}, 10},
        {{1000, std::chrono::nanoseconds(0)}, 1},  // the time is spent: still one task
        {{0, hours(1)}, 1},                        // the first task always runs
        {{1000, hours(1)}, 100},
    };
    for (const auto& c : cases) {
        const int wakes_before = wakes;
        Probe p;
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.post(p.task()).has_value());
        int drains = 0;
        for (bool more = true; more; ++drains) {
            const int before = *p.runs;
            more = q.drain(c.budget);
            EXPECT_EQ(*p.runs - before, std::min(c.batch, 100 - before));
        }
        EXPECT_EQ(*p.runs, 100);
        EXPECT_EQ(*p.releases, 0);
        EXPECT_EQ(drains, (100 + c.batch - 1) / c.batch) << c.batch;
        // One wake for all: while tasks were left, the loop drained again
        // without one. Once the queue ran dry, the next post wakes it again.
        EXPECT_EQ(wakes, wakes_before + 1);
        ASSERT_TRUE(q.post([] {}).has_value());
        EXPECT_EQ(wakes, wakes_before + 2);
        EXPECT_FALSE(q.drain(c.budget));
    }
}

TEST(MainThreadQueue, ALongQueueDoesNotHoldUpTheLoopsOwnEventsAndIsReleasedUnrunWhenTheLoopEnds) {
    const webhost::DrainBudget budget{32, std::chrono::hours(1)};
    FakeLoop loop(budget);
    loop.start();
    Probe p;
    std::promise<void> first_running, close_sent;
    int runs_at_close = -1;
    // The first task holds the loop until the close is on its way, so the
    // close arrives in the middle of a batch with nearly 1,000 tasks queued.
    ASSERT_TRUE(loop.queue().post(p.task([&] {
        first_running.set_value();
        close_sent.get_future().wait();
    })).has_value());
    for (int i = 1; i < 1000; ++i) ASSERT_TRUE(loop.queue().post(p.task()).has_value());
    first_running.get_future().wait();
    loop.send_event([&] {
        runs_at_close = *p.runs;
        loop.quit();
    });
    close_sent.set_value();
    loop.join();
    EXPECT_GE(runs_at_close, 1);
    EXPECT_LE(runs_at_close, int(budget.tasks));
    EXPECT_EQ(*p.runs, runs_at_close);
    EXPECT_EQ(*p.releases, 1000 - runs_at_close);
    EXPECT_FALSE(loop.queue().post(p.task()).has_value());
}

}  // namespace
