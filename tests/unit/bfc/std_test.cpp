// Size-prefixed memory: capacities, zero-filling, resizing, the reports of
// bad sizes and pointers, and what callers are left with when memory runs out.
#include "bfc/std.h"

#include "bfc/alloc.h"
#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bfc_test::allBytesAre;
using bfc_test::FailurePoint;
using bfc_test::NoMemory;

// Any non-zero byte would do. It has to differ from 0, so that memory left over from a freed block
// cannot pass a zero check.
constexpr unsigned char kJunk = 0xAB;

// Leaves recently freed heap memory full of junk, so a block that claims to be
// zero-filled is not zero merely because the heap handed out fresh pages.
void dirtyHeap(int32_t bytes) {
    void* p = memAlloc(uint32_t(bytes));
    ASSERT_NE(p, nullptr);
    std::memset(p, kJunk, size_t(bytes));
    memFree(p);
}

// Byte i gets i + 1, so counting starts at 1 and no byte is zero for n up to 255. That keeps
// preserved contents distinguishable from zero-filled growth; the blocks filled here hold at most
// 20 bytes.
void fillPattern(void* p, size_t n) {
    unsigned char* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i + 1);
}

// Looks only at the first n bytes and says nothing about those after them. For n of 0 it answers
// true.
bool hasPattern(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++) {
        if (b[i] != static_cast<unsigned char>(i + 1))
            return false;
    }
    return true;
}

// One call and all that must be seen after it. A block and a report are independent expectations:
// memAlloc(0) both reports and returns a block.
struct AllocRow {
    const char* name;
    std::function<void*()> call;
    bool expectBlock;
    // Usable bytes after rounding up to a multiple of 4, so 13 gives 16. memAllocChars doubles
    // first: 3 becomes 6 and then 8, while 4 becomes 8 exactly. Only checked when expectBlock is
    // true.
    uint32_t capacity;
    // False does not mean the contents must be non-zero. The test then makes no claim about them
    // and writes over them instead.
    bool zeroed;
    std::string report; // empty: no report
};

TEST(SizePrefixedMemory, AllocationsRoundUpAndReportBadSizes) {
    const std::vector<AllocRow> rows = {
        {"memAllocZeroed(1)", [] { return memAllocZeroed(1); }, true, 4, true, ""},
        {"memAllocZeroed(8)", [] { return memAllocZeroed(8); }, true, 8, true, ""},
        {"memAllocZeroed(13)", [] { return memAllocZeroed(13); }, true, 16, true, ""},
        {"memAllocZeroed(0)", [] { return memAllocZeroed(0); }, false, 0, false,
         ReportCapture::text("size > 0", "bfc/std", 50)},
        {"memAllocZeroed(-4)", [] { return memAllocZeroed(-4); }, false, 0, false,
         ReportCapture::text("size > 0", "bfc/std", 50)},
        {"memAllocChars(3)", [] { return memAllocChars(3); }, true, 8, false, ""},
        {"memAllocChars(1)", [] { return memAllocChars(1); }, true, 4, false, ""},
        {"memAllocChars(4)", [] { return memAllocChars(4); }, true, 8, false, ""},
        {"memAllocChars(0)", [] { return memAllocChars(0); }, false, 0, false,
         ReportCapture::text("size > 0", "bfc/std", 64)},
        {"memAllocChars(-1)", [] { return memAllocChars(-1); }, false, 0, false,
         ReportCapture::text("size > 0", "bfc/std", 64)},
        {"memAlloc(1)", [] { return memAlloc(1); }, true, 4, false, ""},
        {"memAlloc(8)", [] { return memAlloc(8); }, true, 8, false, ""},
        {"memAlloc(0)", [] { return memAlloc(0); }, true, 0, false,
         ReportCapture::text("size > 0", "bfc/std", 1193)},
    };
    for (const AllocRow& row : rows) {
        // Runs afresh for each row, since the previous row's block may have been handed the junk
        // and cleared it.
        dirtyHeap(64);
        ReportCapture cap;
        // Counts are compared with this starting value and not with zero, so blocks held elsewhere
        // in the process do not matter.
        const int64_t liveBefore = bfc::allocLiveBlocks();
        void* block = row.call();
        if (row.report.empty()) {
            EXPECT_EQ(cap.count(), 0u) << row.name;
        } else {
            // Has to be an ASSERT, because the next line indexes the first report and there would
            // be none to read if the count were 0.
            ASSERT_EQ(cap.count(), 1u) << row.name;
            EXPECT_EQ(cap.texts[0], row.report) << row.name;
        }
        if (!row.expectBlock) {
            EXPECT_EQ(block, nullptr) << row.name;
            EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << row.name << ": allocated anyway";
            continue;
        }
        ASSERT_NE(block, nullptr) << row.name;
        EXPECT_EQ(memCapacity(block), row.capacity) << row.name;
        // The data address itself must be aligned, not just the start of the underlying
        // allocation. Where pointers need 8 bytes, data placed 4 bytes after an 8-aligned address
        // would fail here.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u)
            << row.name << ": data not pointer-aligned";
        // The capacity is read straight from memory as well as through memCapacity, which pins
        // down the layout: a 32-bit word in the 4 bytes before the data. Copying it out with
        // memcpy avoids reading it through a cast pointer.
        uint32_t word = 0;
        std::memcpy(&word, static_cast<unsigned char*>(block) - 4, 4);
        EXPECT_EQ(word, row.capacity) << row.name << ": capacity word not right before the data";
        // The check covers the whole capacity, not just the requested size: memAllocZeroed(13)
        // must also clear the 3 bytes added by rounding. The memAlloc(0) row has capacity 0, so
        // nothing may be written to it.
        if (row.zeroed)
            EXPECT_TRUE(allBytesAre({block, 0, row.capacity}, 0)) << row.name;
        else if (row.capacity > 0)
            std::memset(block, kJunk, row.capacity); // the whole capacity is usable
        memFree(block);
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << row.name << ": not released";
    }
}

TEST(SizePrefixedMemory, FreeOfNullDoesNothing) {
    const int64_t liveBefore = bfc::allocLiveBlocks();
    memFree(nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore);
    // A null pointer counts as an empty block, so callers can ask for its capacity without testing
    // it first.
    EXPECT_EQ(memCapacity(nullptr), 0u);
}

// Sizes whose rounding, doubling or header would not fit are refused before
// the heap is asked, with no report: they are not caller mistakes the checks
// name, and a wrapped size would hand out a block far smaller than asked.
TEST(SizePrefixedMemory, OversizedRequestsFailWithoutWrapping) {
    struct Row {
        const char* name;
        std::function<void*()> call;
    };
    // Each size goes wrong at a different step. 0x7FFFFFFD rounds up to 0x80000000, and 0x40000000
    // doubles to the same value, both past INT32_MAX. 0xFFFFFFFD rounded up in 32 bits would wrap
    // to 0. 0x80000000 needs no rounding but is already above the largest capacity, 0x7FFFFFFC.
    const std::vector<Row> rows = {
        {"memAllocZeroed(INT32_MAX)", [] { return memAllocZeroed(INT32_MAX); }},
        {"memAllocZeroed(0x7FFFFFFD)", [] { return memAllocZeroed(0x7FFFFFFD); }},
        {"memAllocChars(0x40000000)", [] { return memAllocChars(0x40000000); }},
        {"memAllocChars(INT32_MAX)", [] { return memAllocChars(INT32_MAX); }},
        {"memAlloc(0xFFFFFFFF)", [] { return memAlloc(0xFFFFFFFFu); }},
        {"memAlloc(0xFFFFFFFD)", [] { return memAlloc(0xFFFFFFFDu); }},
        {"memAlloc(0x80000000)", [] { return memAlloc(0x80000000u); }},
        {"memResize(null, INT32_MAX)", [] { return memResize(nullptr, INT32_MAX); }},
        {"memResizeZeroFill(null, INT32_MAX)",
         [] { return memResizeZeroFill(nullptr, INT32_MAX); }},
    };
    for (const Row& row : rows) {
        ReportCapture cap;
        // The counter is cleared for each row, so the zero expected below speaks for this call
        // alone.
        bfc::allocCountReset();
        EXPECT_EQ(row.call(), nullptr) << row.name;
        EXPECT_EQ(bfc::allocCount(), 0) << row.name << ": the heap was asked";
        EXPECT_EQ(cap.count(), 0u) << row.name;
    }
}

// Exactly the largest capacity, 0x7FFFFFFC bytes, is a request like any
// other: the heap is asked (here it refuses, so that no 2 GB are taken), and
// nothing is reported. One byte more is refused without asking (above).
TEST(SizePrefixedMemory, TheLargestCapacityIsAskedOfTheHeap) {
    struct Row {
        const char* name;
        std::function<void*()> call;
    };
    // Every row arrives at exactly 0x7FFFFFFC: 0x7FFFFFF9 by rounding up 3, and 0x3FFFFFFE by
    // doubling.
    const std::vector<Row> rows = {
        {"memAllocZeroed(0x7FFFFFFC)", [] { return memAllocZeroed(0x7FFFFFFC); }},
        {"memAllocZeroed(0x7FFFFFF9), rounded up to it", [] { return memAllocZeroed(0x7FFFFFF9); }},
        {"memAllocChars(0x3FFFFFFE)", [] { return memAllocChars(0x3FFFFFFE); }},
        {"memAlloc(0x7FFFFFFC)", [] { return memAlloc(0x7FFFFFFCu); }},
        {"memResize(null, 0x7FFFFFFC)", [] { return memResize(nullptr, 0x7FFFFFFC); }},
        {"memResizeZeroFill(null, 0x7FFFFFFC)",
         [] { return memResizeZeroFill(nullptr, 0x7FFFFFFC); }},
    };
    for (const Row& row : rows) {
        ReportCapture cap;
        bfc::allocCountReset();
        bfc::allocFailAfter(0, true);
        void* got = row.call();
        // Refusal is switched off straight after the call, before any check, so that it cannot
        // carry over into the next row or another test.
        bfc::allocFailAfter(-1);
        EXPECT_EQ(got, nullptr) << row.name;
        // The null result alone would look the same as a request refused up front; the count tells
        // the two apart. It asks for at least one, since a call may try the heap more than once.
        EXPECT_GE(bfc::allocCount(), 1) << row.name << ": the heap was not asked";
        EXPECT_EQ(cap.count(), 0u) << row.name;
    }
}

TEST(SizePrefixedMemory, OversizedResizeKeepsTheOldBlock) {
    struct Row {
        const char* name;
        std::function<void*(void*)> call;
    };
    // A negative size given to memResize is a silent failure like the oversized ones.
    // memResizeZeroFill treats a negative size differently, which has its own test below.
    const std::vector<Row> rows = {
        {"memResize(INT32_MAX)", [](void* b) { return memResize(b, INT32_MAX); }},
        {"memResize(0x7FFFFFFD)", [](void* b) { return memResize(b, 0x7FFFFFFD); }},
        {"memResize(-4)", [](void* b) { return memResize(b, -4); }},
        {"memResizeZeroFill(INT32_MAX)", [](void* b) { return memResizeZeroFill(b, INT32_MAX); }},
    };
    for (const Row& row : rows) {
        void* block = memAlloc(16);
        ASSERT_NE(block, nullptr);
        fillPattern(block, 16);
        ReportCapture cap;
        // Null here means the resize failed and the old block still belongs to the caller.
        // Assigning the result over the only pointer to the block would leak it, which is why the
        // result is not stored.
        EXPECT_EQ(row.call(block), nullptr) << row.name;
        EXPECT_EQ(cap.count(), 0u) << row.name;
        EXPECT_EQ(memCapacity(block), 16u) << row.name;
        EXPECT_TRUE(hasPattern(block, 16)) << row.name;
        memFree(block);
    }
}

TEST(SizePrefixedMemory, ResizeFromNullIsAFreshBlock) {
    dirtyHeap(64);
    void* zeroed = memResizeZeroFill(nullptr, 10);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(memCapacity(zeroed), 12u);
    // All 12 bytes must be zero, including the 2 that rounding added to the 10 requested.
    EXPECT_TRUE(allBytesAre({zeroed, 0, 12}, 0));
    memFree(zeroed);

    void* plain = memResize(nullptr, 10);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(memCapacity(plain), 12u);
    memFree(plain);
}

TEST(SizePrefixedMemory, ZeroFillResizeKeepsLeadingBytesAndZeroesGrowth) {
    struct Row {
        int32_t from;
        int32_t to;
        uint32_t capacity;
    };
    // Capacity, not the requested size, decides what survives. From 8 to 9 the capacity is 12, so
    // 8 bytes stay and bytes 8 to 11 are zero. From 20 to 6 the capacity is 8, so bytes 6 and 7
    // keep their old values and are not cleared. Each starting size is a multiple of 4, so it
    // equals the starting capacity.
    const std::vector<Row> rows = {
        {8, 20, 20}, {8, 9, 12}, {20, 4, 4}, {20, 6, 8}, {12, 12, 12}, {4, 4000, 4000},
    };
    for (const Row& row : rows) {
        void* block = memAlloc(uint32_t(row.from));
        ASSERT_NE(block, nullptr);
        fillPattern(block, size_t(row.from));
        // Done after the block exists, and larger than the biggest target of 4000 bytes, so that
        // growth has a chance of landing on junk.
        dirtyHeap(8192);
        block = memResizeZeroFill(block, row.to);
        ASSERT_NE(block, nullptr) << row.from << " -> " << row.to;
        EXPECT_EQ(memCapacity(block), row.capacity) << row.from << " -> " << row.to;
        const size_t kept = size_t(std::min(row.from, int32_t(row.capacity)));
        EXPECT_TRUE(hasPattern(block, kept)) << row.from << " -> " << row.to;
        // The range runs from the first offset up to, but not including, the second. When the
        // block shrinks or keeps its size, the two are equal and there is nothing to check.
        EXPECT_TRUE(allBytesAre({block, kept, row.capacity}, 0))
            << row.from << " -> " << row.to << ": growth not zero";
        memFree(block);
    }
}

TEST(SizePrefixedMemory, PlainResizeKeepsLeadingBytes) {
    void* block = memAlloc(8);
    ASSERT_NE(block, nullptr);
    fillPattern(block, 8);
    block = memResize(block, 300);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memCapacity(block), 300u);
    EXPECT_TRUE(hasPattern(block, 8));
    // Asking for 3 bytes leaves a capacity of 4, so the fourth pattern byte must survive too.
    block = memResize(block, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memCapacity(block), 4u);
    EXPECT_TRUE(hasPattern(block, 4));
    memFree(block);
}

// Null means success in this case: the block is gone and must not be freed again. Callers have to
// tell this apart by the size they passed, because a failed resize also returns null but leaves
// the block alive.
TEST(SizePrefixedMemory, ResizeToZeroFreesTheBlock) {
    const std::vector<std::pair<const char*, std::function<void*(void*)>>> rows = {
        {"memResize", [](void* b) { return memResize(b, 0); }},
        {"memResizeZeroFill", [](void* b) { return memResizeZeroFill(b, 0); }},
    };
    for (const auto& [name, call] : rows) {
        const int64_t liveBefore = bfc::allocLiveBlocks();
        void* block = memAlloc(16);
        ASSERT_NE(block, nullptr);
        ReportCapture cap;
        EXPECT_EQ(call(block), nullptr) << name;
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << name << ": block not freed";
        EXPECT_EQ(cap.count(), 0u) << name;
    }
}

TEST(SizePrefixedMemory, NegativeZeroFillResizeReportsAndKeepsTheBlock) {
    void* block = memAlloc(12);
    ASSERT_NE(block, nullptr);
    fillPattern(block, 12);
    ReportCapture cap;
    // Unlike memResize, which answers null for a negative size, this returns the pointer it was
    // given, with capacity and contents untouched.
    EXPECT_EQ(memResizeZeroFill(block, -1), block);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts[0], ReportCapture::text("size >= 0", "bfc/std", 110));
    EXPECT_EQ(memCapacity(block), 12u);
    EXPECT_TRUE(hasPattern(block, 12));
    memFree(block);

    // Drops the first report so that the count below belongs to the second call. That call also
    // returns the pointer it was given, which is null.
    cap.clear();
    EXPECT_EQ(memResizeZeroFill(nullptr, -8), nullptr);
    EXPECT_EQ(cap.count(), 1u);
}

// The heap's own resize fails: the contents move to a fresh block, the old
// block is released, and growth is zero for the zero-filling resize.
TEST(SizePrefixedMemory, FailedSystemResizeMovesToAFreshBlock) {
    const std::vector<std::pair<const char*, std::function<void*(void*, int32_t)>>> rows = {
        {"memResize", [](void* b, int32_t n) { return memResize(b, n); }},
        {"memResizeZeroFill", [](void* b, int32_t n) { return memResizeZeroFill(b, n); }},
    };
    for (const auto& [name, resize] : rows) {
        // One size grows the 16-byte block and one shrinks it. At 40 the capacity is 40 and all 16
        // bytes are kept; at 6 the capacity is 8 and only 8 are, so the move must copy the smaller
        // of the two capacities.
        for (const int32_t to : {40, 6}) {
            const int64_t liveBefore = bfc::allocLiveBlocks();
            void* block = memAlloc(16);
            ASSERT_NE(block, nullptr);
            fillPattern(block, 16);
            void* moved = nullptr;
            {
                // The failure is confined to this scope, which ends before the results are
                // examined.
                FailurePoint failNext(0);
                moved = resize(block, to);
                EXPECT_TRUE(failNext.disarm()) << name;
            }
            ASSERT_NE(moved, nullptr) << name << " to " << to;
            const uint32_t capacity = to == 40 ? 40 : 8;
            EXPECT_EQ(memCapacity(moved), capacity) << name << " to " << to;
            const size_t kept = std::min<size_t>(16, capacity);
            EXPECT_TRUE(hasPattern(moved, kept)) << name << " to " << to;
            // This runs for both functions, so on this path growth from plain memResize must be
            // zero as well, something the plain resize test does not ask for.
            EXPECT_TRUE(allBytesAre({moved, kept, capacity}, 0)) << name << " to " << to;
            // Exactly one more live block than before: the fresh one. Two would mean that the old
            // block was leaked.
            EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore + 1) << name << ": old block kept";
            memFree(moved);
        }
    }
}

// Neither the resize nor the fresh block can be had: null, and the caller's
// block is still there, intact, and still the caller's to free.
TEST(SizePrefixedMemory, ResizeWithNoMemoryLeavesTheOldBlockValid) {
    const std::vector<std::pair<const char*, std::function<void*(void*, int32_t)>>> rows = {
        {"memResize", [](void* b, int32_t n) { return memResize(b, n); }},
        {"memResizeZeroFill", [](void* b, int32_t n) { return memResizeZeroFill(b, n); }},
    };
    for (const auto& [name, resize] : rows) {
        const int64_t liveBefore = bfc::allocLiveBlocks();
        void* block = memAlloc(16);
        ASSERT_NE(block, nullptr);
        fillPattern(block, 16);
        unsigned char sentinel = 0;
        // Starts out non-null, so the null checked later can only have come from the resize.
        void* result = &sentinel;
        {
            // The scope ends before the checks, so the block is inspected and freed with the heap
            // working normally again.
            NoMemory none;
            result = resize(block, 64);
        }
        EXPECT_EQ(result, nullptr) << name;
        EXPECT_EQ(memCapacity(block), 16u) << name;
        EXPECT_TRUE(hasPattern(block, 16)) << name;
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore + 1) << name;
        memFree(block);
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << name;
    }
}

TEST(SizePrefixedMemory, AllocationsAnswerNullWhenTheHeapRefuses) {
    const std::vector<std::pair<const char*, std::function<void*()>>> rows = {
        {"memAllocZeroed", [] { return memAllocZeroed(8); }},
        {"memAllocChars", [] { return memAllocChars(8); }},
        {"memAlloc", [] { return memAlloc(8); }},
        {"memResize(null)", [] { return memResize(nullptr, 8); }},
        {"memResizeZeroFill(null)", [] { return memResizeZeroFill(nullptr, 8); }},
    };
    for (const auto& [name, call] : rows) {
        const int64_t liveBefore = bfc::allocLiveBlocks();
        // The size of 8 is valid for every call, so null can only come from the refusing heap.
        NoMemory none;
        EXPECT_EQ(call(), nullptr) << name;
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << name;
    }
}

TEST(SizePrefixedMemory, CheckedMoveReportsEachBadArgumentAndMovesNothing) {
    unsigned char dest[8];
    unsigned char src[8];
    struct Row {
        const char* name;
        void* dest;
        const void* src;
        int32_t n;
        std::vector<std::string> reports;
    };
    const std::string destNull = ReportCapture::text("dest != NULL", "bfc/std", 90);
    const std::string srcNull = ReportCapture::text("src != NULL", "bfc/std", 91);
    const std::string nNegative = ReportCapture::text("n >= 0", "bfc/std", 92);
    // A bad argument does not stop the later checks: with everything wrong, all three reports
    // arrive, in the order dest, src, n. A count of zero is valid and moves nothing without a
    // report.
    const std::vector<Row> rows = {
        {"null dest", nullptr, src, 4, {destNull}},
        {"null src", dest, nullptr, 4, {srcNull}},
        {"negative n", dest, src, -1, {nNegative}},
        {"everything wrong", nullptr, nullptr, -8, {destNull, srcNull, nNegative}},
        {"n zero", dest, src, 0, {}},
    };
    for (const Row& row : rows) {
        // The two buffers hold different values, so even one byte moved into dest would show up.
        std::memset(dest, 0x5A, sizeof dest);
        std::memset(src, 0x11, sizeof src);
        ReportCapture cap;
        memMoveChecked(row.dest, row.src, row.n);
        EXPECT_EQ(cap.texts, row.reports) << row.name;
        EXPECT_TRUE(allBytesAre({dest, 0, sizeof dest}, 0x5A)) << row.name << ": something moved";
    }
}

TEST(SizePrefixedMemory, CheckedMoveHandlesOverlapBothWays) {
    unsigned char buf[10];
    fillPattern(buf, sizeof buf); // 1 2 3 4 5 6 7 8 9 10
    // The destination lies above the source. Copying upwards byte by byte would overwrite bytes 3
    // and 4 before reading them and repeat 1 2 all the way along.
    memMoveChecked(buf + 2, buf, 6);
    const unsigned char up[10] = {1, 2, 1, 2, 3, 4, 5, 6, 9, 10};
    EXPECT_EQ(std::memcmp(buf, up, sizeof buf), 0);

    fillPattern(buf, sizeof buf);
    // The opposite direction: values 4 to 10 move down by three places. Copying from the end
    // backwards would spoil the source here. The last three bytes lie outside the destination and
    // keep 8 9 10.
    memMoveChecked(buf, buf + 3, 7);
    const unsigned char down[10] = {4, 5, 6, 7, 8, 9, 10, 8, 9, 10};
    EXPECT_EQ(std::memcmp(buf, down, sizeof buf), 0);
}

TEST(SizePrefixedMemory, CopyCopiesExactlyNBytes) {
    unsigned char src[6];
    unsigned char dest[8];
    fillPattern(src, sizeof src);
    std::memset(dest, 0x5A, sizeof dest);
    // The length is deliberately not a multiple of 4 and is one short of the source, so a copy
    // rounded up to whole words, or one byte too long, would disturb dest from offset 5 on.
    memCopy(dest, src, 5);
    EXPECT_TRUE(hasPattern(dest, 5));
    EXPECT_TRUE(allBytesAre({dest, 5, 8}, 0x5A));
    memCopy(dest, src, 0);
    // A negative count must copy nothing. Converted to an unsigned size, -3 would become an
    // enormous length.
    memCopy(dest, src, -3);
    EXPECT_TRUE(allBytesAre({dest, 5, 8}, 0x5A));
}

} // namespace
