// The main-thread queue's event source on the default main context.
#include "gtk/state.hpp"

namespace webhost::detail {
namespace {

// The queue's one source on the default context, made with the queue and
// kept: a wake from any thread marks it ready (no allocation per wake), and
// its dispatch runs one bounded batch of posted tasks. While more are queued
// it stays ready, below input and painting, so that a long queue never holds
// up the window's own events (a close among them).
struct QueueSource {
    GSource base;
    std::weak_ptr<MainThreadQueue>* queue;  // owned; the queue owns the source
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    auto queue = reinterpret_cast<QueueSource*>(source)->queue->lock();
    if (queue && queue->drain()) {
        g_source_set_priority(source, GDK_PRIORITY_REDRAW + 10);
        g_source_set_ready_time(source, 0);
    } else {
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
    }
    return G_SOURCE_CONTINUE;
}

void finalize_queue_source(GSource* source) { delete reinterpret_cast<QueueSource*>(source)->queue; }

GSourceFuncs queue_source_funcs = {nullptr, nullptr, dispatch_queue, finalize_queue_source, nullptr, nullptr};

// Holds the queue's source; the last holder takes it off the loop.
struct SourceHold {
    explicit SourceHold(GSource* s) : source(s) {}
    SourceHold(const SourceHold&) = delete;
    SourceHold& operator=(const SourceHold&) = delete;
    GSource* source;
    ~SourceHold() {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

}  // namespace

std::shared_ptr<MainThreadQueue> make_main_thread_queue() {
    GSource* source = g_source_new(&queue_source_funcs, sizeof(QueueSource));
    auto* weak = new std::weak_ptr<MainThreadQueue>();
    reinterpret_cast<QueueSource*>(source)->queue = weak;
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "webhost main-thread queue");
    g_source_attach(source, nullptr);
    auto hold = std::make_shared<SourceHold>(source);
    auto q = std::make_shared<MainThreadQueue>(
        [] { return g_main_context_is_owner(g_main_context_default()) != FALSE; },
        [hold] { g_source_set_ready_time(hold->source, 0); });
    *weak = q;
    return q;
}

}  // namespace webhost::detail
