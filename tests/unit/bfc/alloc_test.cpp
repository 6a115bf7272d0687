// The heap seam's bookkeeping: the live-block count every leak check of the
// tests and fuzz targets compares, the attempt count and the refusals.
#include "bfc/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each step and what it must do to the live-block count.
TEST(Alloc, LiveBlocksFollowEveryWayABlockIsTakenAndGiven) {
    const int64_t before = bfc::allocLiveBlocks();
    void* a = bfc::sysAlloc(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), before + 1) << "sysAlloc";

    // A resize of no block is a new block.
    void* b = bfc::sysRealloc(nullptr, 24);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), before + 2) << "sysRealloc(null, n)";

    // A resize of a block keeps it one block, wherever it moves.
    a = bfc::sysRealloc(a, 4096);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), before + 2) << "sysRealloc(block, larger)";

    bfc::sysFree(nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), before + 2) << "sysFree(null) gives nothing back";
    bfc::sysFree(a);
    bfc::sysFree(b);
    EXPECT_EQ(bfc::allocLiveBlocks(), before);
}

// A refused resize leaves the block where it was, still counted, and is
// counted as a refusal; so is one the heap itself made.
TEST(Alloc, RefusalsAreCountedAndLeaveBlocksAlone) {
    const int64_t liveBefore = bfc::allocLiveBlocks();
    void* a = bfc::sysAlloc(8);
    ASSERT_NE(a, nullptr);
    static_cast<unsigned char*>(a)[0] = 0x5A;

    const int64_t failuresBefore = bfc::allocFailures();
    bfc::allocCountReset();
    bfc::allocFailAfter(0);
    EXPECT_EQ(bfc::sysRealloc(a, 64), nullptr);
    void* b = bfc::sysRealloc(nullptr, 64);
    EXPECT_NE(b, nullptr) << "one failure, then none";
    EXPECT_EQ(bfc::allocCount(), 2);
    EXPECT_EQ(bfc::allocFailures(), failuresBefore + 1);
    EXPECT_EQ(static_cast<unsigned char*>(a)[0], 0x5A);
    EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore + 2);

    bfc::allocNoteFailure();
    EXPECT_EQ(bfc::allocFailures(), failuresBefore + 2) << "a refusal outside the seam";

    // With every set, each attempt from the countdown's end on fails.
    bfc::allocFailAfter(1, true);
    void* c = bfc::sysAlloc(8);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(bfc::sysAlloc(8), nullptr);
    EXPECT_EQ(bfc::sysRealloc(nullptr, 8), nullptr);
    EXPECT_EQ(bfc::newObject<int>(7), nullptr);
    bfc::allocFailAfter(-1);
    EXPECT_EQ(bfc::allocFailures(), failuresBefore + 5);
    EXPECT_EQ(bfc::allocCount(), 6);
    bfc::sysFree(c);
    bfc::sysFree(b);
    bfc::sysFree(a);
    EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore);
}

} // namespace
