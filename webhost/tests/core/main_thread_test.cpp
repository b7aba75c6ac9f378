#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "webhost/main_thread.hpp"

namespace {

// A loop of our own: one thread that drains the queue whenever it is woken.
class FakeLoop {
public:
    FakeLoop()
        : queue_([this] { return std::this_thread::get_id() == loop_id_.load(); },
                 [this] {
                     std::lock_guard l(mu_);
                     woken_ = true;
                     cv_.notify_one();
                 }) {}
    void start() {
        thread_ = std::thread([this] {
            loop_id_ = std::this_thread::get_id();
            std::unique_lock l(mu_);
            while (!stop_) {
                cv_.wait(l, [&] { return woken_ || stop_; });
                woken_ = false;
                l.unlock();
                queue_.drain();
                l.lock();
            }
            loop_id_ = std::thread::id();
            l.unlock();
            queue_.close();
        });
    }
    void stop() {
        {
            std::lock_guard l(mu_);
            stop_ = true;
            cv_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }
    ~FakeLoop() { stop(); }
    webhost::MainThreadQueue& queue() { return queue_; }
    std::thread::id loop_id() const { return loop_id_; }

private:
    std::atomic<std::thread::id> loop_id_{};
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false, stop_ = false;
    webhost::MainThreadQueue queue_;
    std::thread thread_;
};

// Counts how it ended: run, or released unrun.
struct Probe {
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> releases = std::make_shared<std::atomic<int>>(0);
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
    struct Guard {
        std::shared_ptr<std::atomic<int>> releases;
        ~Guard() {
            if (releases) ++*releases;
        }
        Guard(std::shared_ptr<std::atomic<int>> r) : releases(std::move(r)) {}
        Guard(Guard&& o) noexcept : releases(std::move(o.releases)) {}
    };
    auto r = loop.queue().post([g = Guard(p.releases), runs = p.runs] { ++*runs; });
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

}  // namespace
