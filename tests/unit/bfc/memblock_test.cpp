// MemBlock: construction, copying, setSize and what a failed resize leaves.
#include "bfc/memblock.h"

#include "bfc/alloc.h"
#include "bfc/std.h"
#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using bfc_test::allBytesAre;
using bfc_test::FailurePoint;
using bfc_test::NoMemory;

// The tests build blocks from a size and a source, then check size, pointer and contents together,
// with the allocation counters showing whether the heap was touched. ReportCapture records
// reported assertions so their text or absence can be checked, while NoMemory and FailurePoint
// make allocations fail within a scope. These bytes are distinct and non-zero, so a copy can't be
// mistaken for zero fill.
const unsigned char kSource[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(MemBlock, ConstructionFromSizeAndSource) {
    struct Row {
        const char* name;
        int32_t size;
        const void* source;
        int32_t expectSize;
        bool copied; // else zero
    };
    // A zero size gives an empty block even with a source; a null source with a positive size
    // gives zeroes.
    const Row rows[] = {
        {"(0, source)", 0, kSource, 0, false}, {"(0, null)", 0, nullptr, 0, false},
        {"(5, null)", 5, nullptr, 5, false},   {"(12, null)", 12, nullptr, 12, false},
        {"(7, source)", 7, kSource, 7, true},  {"(12, source)", 12, kSource, 12, true},
    };
    for (const Row& row : rows) {
        ReportCapture cap;
        bfc::allocCountReset();
        MemBlock block(row.size, row.source);
        EXPECT_EQ(block.getSize(), row.expectSize) << row.name;
        EXPECT_EQ(cap.count(), 0u) << row.name;
        if (row.expectSize == 0) {
            EXPECT_EQ(block.getMemory(), nullptr) << row.name;
            EXPECT_EQ(bfc::allocCount(), 0) << row.name << ": allocated for nothing";
            // An empty block has no memory, so the content checks below must not run for it.
            continue;
        }
        ASSERT_NE(block.getMemory(), nullptr) << row.name;
        // Only a lower bound, because the allocator may round the size up.
        EXPECT_GE(memCapacity(block.getMemory()), uint32_t(row.expectSize)) << row.name;
        if (row.copied)
            EXPECT_EQ(std::memcmp(block.getMemory(), kSource, size_t(row.size)), 0) << row.name;
        else
            EXPECT_TRUE(allBytesAre({block.getMemory(), 0, size_t(row.size)}, 0)) << row.name;
    }
}

TEST(MemBlock, NegativeSizeIsReportedAndLeavesTheBlockEmpty) {
    ReportCapture cap;
    MemBlock built(-3, kSource);
    EXPECT_EQ(built.getSize(), 0);
    EXPECT_EQ(built.getMemory(), nullptr);

    MemBlock block(8, kSource);
    // Unlike a failed growth, a negative size drops the eight bytes the block held.
    EXPECT_EQ(block.setSize(-5), nullptr);
    EXPECT_EQ(block.getSize(), 0);
    EXPECT_EQ(block.getMemory(), nullptr);

    // Construction and setSize end in the same check, hence two identical reports.
    const std::string report = ReportCapture::text("newsize >= 0", "bfc/memblock", 27);
    EXPECT_EQ(cap.texts, (std::vector<std::string>{report, report}));
}

TEST(MemBlock, CopyHasTheSameBytesInItsOwnMemory) {
    MemBlock original(10, kSource);
    MemBlock copy(original); // NOLINT(performance-unnecessary-copy-initialization): under test
    ASSERT_NE(copy.getMemory(), nullptr);
    EXPECT_NE(copy.getMemory(), original.getMemory());
    EXPECT_EQ(copy.getSize(), 10);
    EXPECT_EQ(std::memcmp(copy.getMemory(), kSource, 10), 0);

    MemBlock empty;
    MemBlock emptyCopy(empty); // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(emptyCopy.getMemory(), nullptr);
    EXPECT_EQ(emptyCopy.getSize(), 0);
}

// A block built from a source holds the copied bytes and, behind them up to
// its capacity, zeroes, exactly as a zero-filled block that was then copied
// into would. The heap is dirtied first so that untouched bytes show.
TEST(MemBlock, CopiedBlockZeroesItsRoundingBytes) {
    const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Capacities are the sizes rounded up to a multiple of four: 5 becomes 8, leaving bytes 5 to 7
    // to be zeroed. Size 8 leaves no tail, so its zero check covers an empty range.
    const struct Row {
        int32_t size;
        uint32_t capacity;
    } rows[] = {{1, 4}, {5, 8}, {6, 8}, {7, 8}, {8, 8}};
    for (const Row& row : rows) {
        // Asking for the rounded capacity lets the heap hand this same memory to the block built
        // next. The fill 0xA5 differs from both the source bytes and zero, so a byte left
        // unwritten fails one of the checks.
        void* dirty = memAlloc(row.capacity);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, row.capacity);
        memFree(dirty);

        // Reset after the dirtying allocation, so the count of one belongs to the block alone.
        bfc::allocCountReset();
        const MemBlock block(row.size, ones);
        EXPECT_EQ(bfc::allocCount(), 1) << "size " << row.size;
        ASSERT_NE(block.getMemory(), nullptr) << "size " << row.size;
        EXPECT_EQ(block.getSize(), row.size) << "size " << row.size;
        EXPECT_EQ(memCapacity(block.getMemory()), row.capacity) << "size " << row.size;
        EXPECT_TRUE(allBytesAre({block.getMemory(), 0, size_t(row.size)}, 0xFF))
            << "size " << row.size;
        EXPECT_TRUE(allBytesAre({block.getMemory(), size_t(row.size), row.capacity}, 0))
            << "size " << row.size;
    }
}

TEST(MemBlock, SetSizeGrowsWithZeroesAndShrinksKeepingTheFront) {
    MemBlock block(6, kSource);
    void* grown = block.setSize(30);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(block.getMemory(), grown);
    EXPECT_EQ(block.getSize(), 30);
    EXPECT_EQ(std::memcmp(grown, kSource, 6), 0);
    // The range is given as start and end offsets: bytes 0 to 5 were kept, and 6 to 29 are new.
    EXPECT_TRUE(allBytesAre({grown, 6, 30}, 0));

    void* shrunk = block.setSize(3);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(block.getSize(), 3);
    EXPECT_EQ(std::memcmp(shrunk, kSource, 3), 0);

    const int64_t live = bfc::allocLiveBlocks();
    // Null is the normal answer for size zero, so a null return alone doesn't mean that memory ran
    // out.
    EXPECT_EQ(block.setSize(0), nullptr);
    EXPECT_EQ(block.getMemory(), nullptr);
    EXPECT_EQ(block.getSize(), 0);
    EXPECT_EQ(bfc::allocLiveBlocks(), live - 1);
}

TEST(MemBlock, SameSizeKeepsTheSameData) {
    MemBlock block(9, kSource);
    void* before = block.getMemory();
    bfc::allocCountReset();
    EXPECT_EQ(block.setSize(9), before);
    EXPECT_EQ(block.getMemory(), before);
    EXPECT_EQ(bfc::allocCount(), 0);
}

TEST(MemBlock, DestructionReleasesTheBlock) {
    const int64_t live = bfc::allocLiveBlocks();
    {
        MemBlock block(100, nullptr);
        EXPECT_EQ(bfc::allocLiveBlocks(), live + 1);
    }
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
}

TEST(MemBlock, FailedGrowthKeepsDataAndSize) {
    MemBlock block(12, kSource);
    void* before = block.getMemory();
    {
        // Failure lasts only for this scope. The null return leaves the old pointer valid, so a
        // caller that overwrote its pointer with the result would lose sight of data the block
        // still holds.
        NoMemory none;
        EXPECT_EQ(block.setSize(4000), nullptr);
    }
    EXPECT_EQ(block.getMemory(), before);
    EXPECT_EQ(block.getSize(), 12);
    EXPECT_EQ(std::memcmp(block.getMemory(), kSource, 12), 0);
}

// Construction and copy with the Nth allocation failing: the block ends up
// either complete or empty, never half-made, and nothing leaks.
TEST(MemBlock, ConstructionAndCopyUnderEveryAllocationFailure) {
    MemBlock original(12, kSource);
    // Taken with `original` alive, so each step must come back to a count that includes it.
    const int64_t live = bfc::allocLiveBlocks();
    // Each step fails a later allocation. The first step in which no failure was hit has covered
    // them all, and the test ends there.
    for (int64_t n = 0; n < bfc_test::kMaxFailurePoints; n++) {
        bool hit = false;
        {
            FailurePoint point(n);
            MemBlock built(12, kSource);
            MemBlock copy(
                original); // NOLINT(performance-unnecessary-copy-initialization): under test
            // Disarmed before the checks, so that an allocation made by the checks can't use up
            // the failure. The result tells whether the failure happened in the two constructions.
            hit = point.disarm();
            for (const MemBlock* b : {&built, &copy}) {
                if (b->getMemory() == nullptr) {
                    EXPECT_EQ(b->getSize(), 0) << "step " << n;
                } else {
                    EXPECT_EQ(b->getSize(), 12) << "step " << n;
                    EXPECT_EQ(std::memcmp(b->getMemory(), kSource, 12), 0) << "step " << n;
                }
            }
            if (!hit) {
                EXPECT_NE(built.getMemory(), nullptr);
                EXPECT_NE(copy.getMemory(), nullptr);
            }
        }
        // Checked after the inner scope, once both blocks have been destroyed.
        EXPECT_EQ(bfc::allocLiveBlocks(), live) << "step " << n;
        if (!hit)
            return;
    }
    FAIL() << "the operation never completed";
}

TEST(TypedMemBlock, CountsElementsOfItsWidth) {
    // Each element holds its own address, which gives three distinct non-null values to follow
    // through the copy and the growth.
    void* ptrs[3] = {&ptrs[0], &ptrs[1], &ptrs[2]};
    TypedMemBlock<void*> block(3, ptrs);
    EXPECT_EQ(block.getCount(), 3);
    ASSERT_NE(block.getMemory(), nullptr);
    EXPECT_EQ(block.getMemory()[0], &ptrs[0]);
    EXPECT_EQ(block.getMemory()[2], &ptrs[2]);
    ASSERT_NE(block.setCount(5), nullptr);
    EXPECT_EQ(block.getCount(), 5);
    EXPECT_EQ(block.getMemory()[1], &ptrs[1]);
    // Growing from three to five elements zero-fills the new ones, which read as null pointers.
    EXPECT_EQ(block.getMemory()[4], nullptr);
}

TEST(TypedMemBlock, ElementCountThatOverflowsGetsNoMemory) {
    ReportCapture cap;
    bfc::allocCountReset();
    void* source[1] = {nullptr};
    // The smallest count whose byte size doesn't fit: with 8-byte pointers, 268435455 + 1 elements
    // need 2147483648 bytes, one more than INT32_MAX. The source has a single element, so the test
    // also relies on nothing being copied.
    TypedMemBlock<void*> huge(INT32_MAX / int32_t(sizeof(void*)) + 1, source);
    EXPECT_EQ(huge.getMemory(), nullptr);
    EXPECT_EQ(huge.getCount(), 0);
    EXPECT_EQ(bfc::allocCount(), 0);

    TypedMemBlock<void*> block(2, nullptr);
    void** before = block.getMemory();
    // An overflowing count is refused before the block is touched, so the two elements stay.
    EXPECT_EQ(block.setCount(INT32_MAX), nullptr);
    EXPECT_EQ(block.getMemory(), before);
    EXPECT_EQ(block.getCount(), 2);
    // A byte size that wrapped to a negative number would have set off the newsize report, so
    // silence shows the overflow was caught earlier.
    EXPECT_EQ(cap.count(), 0u);
}

} // namespace
