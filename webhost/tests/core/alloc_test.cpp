/*
 * Checks that a failed allocation through either throwing form of operator new ends the process
 * with a message naming the byte count, while the nothrow form still returns null.
 */
#include <gtest/gtest.h>

#include <new>

namespace {

TEST(AllocationFailure, WritesTheSizeAndAborts) {
    // 1 << 60 is 1152921504606846976 bytes, the count the expected message must show.
    const std::size_t size = std::size_t(1) << 60;
    EXPECT_DEATH((void)::operator new(size), "memory allocation of 1152921504606846976 bytes failed");
    EXPECT_DEATH(
        {
            char* volatile p = new char[size];  // volatile: the allocation may not be elided
            delete[] p;
        },
        "memory allocation of 1152921504606846976 bytes failed");
}

TEST(AllocationFailure, NothrowFormsStillReturnNull) {
    const std::size_t size = std::size_t(1) << 60;
    EXPECT_EQ(::operator new(size, std::nothrow), nullptr);
}

}  // namespace
