// One hop through the task run time and back: a task is spawned, a worker
// wakes and runs it, the task wakes the spawning thread, which waits for it
// as the event loop waits for a posted task. Beside it, the same hop through
// a GLib thread pool of as many threads, for reference. The argument is the
// pause between hops in µs (outside the timing): 0 for back-to-back calls,
// 300 for calls as far apart as a page's awaited calls, when the workers
// have gone to sleep.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

void pause(benchmark::State& state) {
    if (state.range(0) == 0) return;
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
    state.ResumeTiming();
}

void BM_RuntimeHop(benchmark::State& state) {
    Reply reply;
    for (auto _ : state) {
        pause(state);
        webhost::spawn([&] { reply.post(); });
        reply.wait();
    }
}
BENCHMARK(BM_RuntimeHop)->Arg(0)->Arg(300)->UseRealTime();

void run_glib(gpointer data, gpointer) { static_cast<Reply*>(data)->post(); }

void BM_GlibPoolHop(benchmark::State& state) {
    static GThreadPool* pool = g_thread_pool_new(
        run_glib, nullptr, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())), FALSE, nullptr);
    Reply reply;
    for (auto _ : state) {
        pause(state);
        g_thread_pool_push(pool, &reply, nullptr);
        reply.wait();
    }
}
BENCHMARK(BM_GlibPoolHop)->Arg(0)->Arg(300)->UseRealTime();

}  // namespace
