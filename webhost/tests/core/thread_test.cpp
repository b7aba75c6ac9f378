/*
 * Tests spawn_thread and run_process_entry. A spawned thread gets the stack size and name it asks
 * for and hands its body's result back at join. A fatal error in the body is written to stderr
 * with the thread name and source file and leaves the join result empty. A thread that cannot be
 * created returns the system's error without running the body. The process entry records the main
 * thread as "main" but leaves the process's kernel name as it was.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <string>

#include "webhost/fatal.hpp"
#include "webhost/thread.hpp"

namespace {

// Asks glibc's pthread_getattr_np for the calling thread's attributes, reads the stack size from
// them, then frees the attribute object.
std::size_t own_stack_size() {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

TEST(SpawnThread, RunsTheBodyWithTheRequestedStackAndName) {
    auto h = webhost::spawn_thread<std::pair<std::size_t, std::string>>(
        {"a-worker", 8u * 1024 * 1024}, [] { return std::make_pair(own_stack_size(), webhost::current_thread_name()); });
    ASSERT_TRUE(h.has_value()) << h.error();
    auto r = std::move(*h).join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, 8u * 1024 * 1024);
    EXPECT_EQ(r->second, "a-worker");
}

TEST(SpawnThread, AFatalErrorInTheBodyIsReportedAndSeenAtTheJoin) {
    testing::internal::CaptureStderr();
    auto h = webhost::spawn_thread<int>({"failing", std::nullopt}, []() -> int { webhost::fatal("it broke"); });
    ASSERT_TRUE(h.has_value());
    auto r = std::move(*h).join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.has_value());
    EXPECT_NE(err.find("thread 'failing'"), std::string::npos) << err;
    EXPECT_NE(err.find("thread_test.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find("it broke"), std::string::npos) << err;
}

std::string kernel_name(const std::string& path) {
    std::ifstream in(path);
    std::string name;
    std::getline(in, name);
    return name;
}

// What the body of the process entry saw.
std::string g_recorded_name, g_process_name;

TEST(ProcessEntry, NamesTheMainThreadMainInItsRecordAndLeavesTheProcessItsName) {
    const std::string before = kernel_name("/proc/self/comm");
    testing::internal::CaptureStderr();
    // The body ends in fatal, so run_process_entry returns fatal_exit_code; the names go into
    // globals because the body does not return.
    const int code = webhost::run_process_entry([] {
        g_recorded_name = webhost::current_thread_name();
        g_process_name = kernel_name("/proc/self/comm");
        webhost::fatal("stop here");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, webhost::fatal_exit_code);
    EXPECT_EQ(g_recorded_name, "main");
    EXPECT_EQ(g_process_name, before);
    // Guards against a process already named main, which would make the checks above prove
    // nothing.
    EXPECT_NE(before, "main");
    EXPECT_EQ(err.rfind("thread 'main' hit a fatal error at ", 0), 0u) << err;

    // Another thread that names itself has that name in the kernel too.
    auto h = webhost::spawn_thread<std::pair<std::string, std::string>>({"named-worker", std::nullopt}, [] {
        return std::make_pair(kernel_name("/proc/thread-self/comm"), webhost::current_thread_name());
    });
    ASSERT_TRUE(h.has_value());
    auto r = std::move(*h).join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, "named-worker");
    EXPECT_EQ(r->second, "named-worker");
    // thread-self gave the worker's own kernel name, while the process name, read again, must
    // still be unchanged.
    EXPECT_EQ(kernel_name("/proc/self/comm"), before);
}

TEST(SpawnThread, AThreadThatCannotBeCreatedGivesTheSystemsError) {
    bool ran = false;
    // A stack of 2^60 bytes cannot be allocated, so creation fails and the body never runs.
    auto h = webhost::spawn_thread<int>({"huge", std::size_t(1) << 60}, [&] {
        ran = true;
        return 0;
    });
    ASSERT_FALSE(h.has_value());
    EXPECT_NE(h.error().find("(os error "), std::string::npos) << h.error();
    EXPECT_FALSE(ran);
}

}  // namespace
