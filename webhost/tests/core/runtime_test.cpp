// The task run time seen from inside the process: which threads run the
// tasks, how many there are, and what a fatal error in a task does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "webhost/fatal.hpp"
#include "webhost/runtime.hpp"

namespace {

using namespace std::chrono_literals;

// The kernel's name of every thread of this process, by thread id.
std::map<long, std::string> threads() {
    std::map<long, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "comm");
        std::string name;
        std::getline(in, name);
        out[std::stol(e.path().filename().string())] = name;
    }
    return out;
}

// Waits, as a guard against hangs only, until `done` holds.
template <class F>
bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool settled(const webhost::TaskHandle& h) {
    const auto s = h.state();
    return s == webhost::TaskState::Done || s == webhost::TaskState::Failed;
}

struct Seen {
    std::string name;  // our record's name of the thread
    long tid = 0;
};

TEST(Runtime, ManySpawnsFromSeveralThreadsRunOnceEachOnAFixedSetOfNamedWorkers) {
    Seen first;
    auto h = webhost::spawn([&] { first = {webhost::current_thread_name(), static_cast<long>(gettid())}; });
    ASSERT_TRUE(eventually([&] { return settled(h); }));
    const auto after_first = threads();

    constexpr int spawners = 8, per_spawner = 2500;  // 20,000 tasks
    std::vector<std::atomic<int>> runs(spawners * per_spawner);
    std::vector<Seen> seen(runs.size());
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> threads_that_spawn;
    for (int s = 0; s < spawners; ++s)
        threads_that_spawn.emplace_back([&, s] {
            for (int i = 0; i < per_spawner; ++i) {
                const int k = s * per_spawner + i;
                webhost::spawn([&, k] {
                    if (runs[k].fetch_add(1) == 0)
                        seen[k] = {webhost::current_thread_name(), static_cast<long>(gettid())};
                    finished.fetch_add(1);
                });
            }
        });
    for (auto& t : threads_that_spawn) t.join();
    ASSERT_TRUE(eventually([&] { return finished.load() >= runs.size(); }));
    // A task spawned after all of them is taken after all of them.
    auto tail = webhost::spawn([] {});
    ASSERT_TRUE(eventually([&] { return settled(tail); }));

    // Each task ran exactly once.
    EXPECT_EQ(finished.load(), runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "task " << k;

    // No thread more than after the first task; the workers kept their names.
    const auto after_many = threads();
    EXPECT_EQ(after_many, after_first);

    // Every task ran on one of our workers, whose kernel name is the one in
    // our record, set once, "webhost-rt-" and a number.
    std::map<long, std::string> workers;
    seen.push_back(first);
    for (const auto& s : seen) {
        ASSERT_EQ(s.name.rfind("webhost-rt-", 0), 0u) << s.name;
        workers[s.tid] = s.name;
    }
    for (const auto& [tid, name] : workers) {
        ASSERT_TRUE(after_many.count(tid)) << name;
        EXPECT_EQ(after_many.at(tid), name);
    }
    for (const auto& [tid, name] : after_many) EXPECT_NE(name, "main") << tid;
}

TEST(Runtime, AFatalErrorInATaskFailsThatTaskAloneAndIsReported) {
    auto warm = webhost::spawn([] {});
    ASSERT_TRUE(eventually([&] { return settled(warm); }));
    const auto before = threads();

    testing::internal::CaptureStderr();
    auto bad = webhost::spawn([] { webhost::fatal("the task broke"); });
    ASSERT_TRUE(eventually([&] { return settled(bad); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad.state(), webhost::TaskState::Failed);
    EXPECT_NE(err.find("thread 'webhost-rt-"), std::string::npos) << err;
    EXPECT_NE(err.find("runtime_test.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find("the task broke"), std::string::npos) << err;

    // The worker goes on: later tasks run, on as many threads as before.
    std::vector<webhost::TaskHandle> later;
    for (int i = 0; i < 100; ++i) later.push_back(webhost::spawn([] {}));
    for (const auto& h : later) {
        ASSERT_TRUE(eventually([&] { return settled(h); }));
        EXPECT_EQ(h.state(), webhost::TaskState::Done);
    }
    EXPECT_EQ(threads(), before);
}

}  // namespace
