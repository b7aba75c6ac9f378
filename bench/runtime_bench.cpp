// One hop through the task run time and back: a task is spawned, a worker
// wakes and runs it, the task wakes the spawning thread, which waits for it
// as the event loop waits for a posted task. Beside it, the same hop through
// a GLib thread pool of as many threads, for reference.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "webhost/runtime.hpp"

namespace {

// A one-shot wake-up, as a futex-based event would give it.
struct Reply {
    std::atomic<int> done{0};
    void post() {
        done.store(1, std::memory_order_release);
        done.notify_one();
    }
    void wait() {
        while (done.load(std::memory_order_acquire) == 0) done.wait(0, std::memory_order_acquire);
        done.store(0, std::memory_order_relaxed);
    }
};

void BM_RuntimeHop(benchmark::State& state) {
    Reply reply;
    for (auto _ : state) {
        webhost::spawn([&] { reply.post(); });
        reply.wait();
    }
}
BENCHMARK(BM_RuntimeHop)->UseRealTime();

void run_glib(gpointer data, gpointer) { static_cast<Reply*>(data)->post(); }

void BM_GlibPoolHop(benchmark::State& state) {
    static GThreadPool* pool = g_thread_pool_new(
        run_glib, nullptr, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())), FALSE, nullptr);
    Reply reply;
    for (auto _ : state) {
        g_thread_pool_push(pool, &reply, nullptr);
        reply.wait();
    }
}
BENCHMARK(BM_GlibPoolHop)->UseRealTime();

}  // namespace
