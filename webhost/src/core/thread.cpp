/*
 * Starts named OS threads with pthreads and tracks each one through a heap RawThread record that
 * both the owner and the thread use. spawn_raw fills the record with the name and body, then
 * passes it to thread_main, which names the thread, runs the body, reports any exception it
 * catches and sets panicked. join_raw waits for the thread and reports panicked. destroy_raw joins
 * a thread that was never joined before freeing the record, so the record outlives every read
 * thread_main makes of it.
 */
#include "webhost/thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "webhost/fatal.hpp"

namespace webhost::detail {

struct RawThread {
    pthread_t id{};
    bool joined = false;
    bool panicked = false;
    std::string name;
    UniqueFunction<void()> body;
};

namespace {

void* thread_main(void* arg) {
    auto* t = static_cast<RawThread*>(arg);
    set_current_thread_name(t->name);
    try {
        t->body();
    } catch (const FatalError& e) {
        report_fatal(e);
        t->panicked = true;
    } catch (const std::exception& e) {
        report_fatal(FatalError(e.what(), SourceLocation::current()));
        t->panicked = true;
    }
    // The body's captures are destroyed here, on the spawned thread, before the record can be
    // freed elsewhere.
    t->body.reset();
    return nullptr;
}

std::string os_error_text(int err) {
    char buf[256];
    // msg is used rather than buf because this form of strerror_r returns a pointer to the text,
    // which need not point into buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

Expected<RawThreadPtr, std::string> spawn_raw(ThreadSpawnRequest req, UniqueFunction<void()> body) {
    RawThreadPtr t(new RawThread{});
    t->name = std::move(req.name);
    t->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = 0;
    if (req.stack_size) err = pthread_attr_setstacksize(&attr, *req.stack_size);
    if (err == 0) err = pthread_create(&t->id, &attr, thread_main, t.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
        // With no thread created, t->id holds no thread, so marking it joined keeps destroy_raw
        // from calling pthread_join on it when t is dropped.
        t->joined = true;  // nothing to join
        return unexpected(os_error_text(err));
    }
    // Named before anyone can see it, not only once its body begins; the
    // kernel keeps at most 15 bytes.
    pthread_setname_np(t->id, t->name.substr(0, 15).c_str());
    return t;
}

bool join_raw(RawThreadPtr t) {
    pthread_join(t->id, nullptr);
    t->joined = true;
    return t->panicked;
}

void destroy_raw(RawThread* t) {
    if (!t->joined) pthread_join(t->id, nullptr);  // a dropped handle still waits for its thread
    delete t;
}

}  // namespace webhost::detail
