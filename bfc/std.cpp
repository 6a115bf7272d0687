// bfc/std: size-prefixed memory blocks (see std.h for the contract).
#include "bfc/std.h"

#include "bfc/alloc.h"
#include "bfc/assert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The header in front of the data: the capacity word, padded on 64-bit builds
// so that the data keep the alignment of a pointer.
constexpr size_t kHeader = sizeof(void*) > 4 ? 8 : 4;
static_assert(sizeof(void*) != 4 || kHeader == 4, "i686: the header is the capacity word alone");
static_assert(sizeof(void*) != 8 || kHeader == 8, "64-bit: the header keeps data pointer-aligned");
static_assert(kHeader % alignof(void*) == 0, "data must stay pointer-aligned");
static_assert(kHeader >= sizeof(uint32_t), "the capacity word fits in the header");

// Largest capacity: counts derived from a block stay signed 32-bit values.
constexpr int64_t kMaxCapacity = 0x7FFFFFFC;

const char* const kSource = "bfc/std";

// round4(request), or -1 when the request is negative or the capacity would
// pass the limit (the 64-bit arithmetic here cannot wrap).
int64_t capacityFor(int64_t request) {
    if (request < 0)
        return -1;
    const int64_t capacity = (request + 3) & ~int64_t(3);
    return capacity <= kMaxCapacity ? capacity : -1;
}

unsigned char* dataOf(void* raw) {
    return static_cast<unsigned char*>(raw) + kHeader;
}
void* rawOf(void* block) {
    return static_cast<unsigned char*>(block) - kHeader;
}

void storeCapacity(void* block, uint32_t capacity) {
    std::memcpy(static_cast<unsigned char*>(block) - sizeof capacity, &capacity, sizeof capacity);
}

// A fresh block of the given capacity; zeroed on request. Null when the heap
// refuses.
void* allocateBlock(int64_t capacity, bool zero) {
    void* raw = bfc::sysAlloc(kHeader + size_t(capacity));
    if (raw == nullptr)
        return nullptr;
    if (zero)
        std::memset(raw, 0, kHeader + size_t(capacity));
    void* block = dataOf(raw);
    storeCapacity(block, uint32_t(capacity));
    return block;
}

// Resizes a non-null block to capacity > 0, keeping the leading bytes. When
// the heap cannot resize, the contents move to a fresh zero-filled block and
// the old one is released; when that also fails, null and the old block is
// untouched.
void* resizeBlock(void* block, int64_t capacity) {
    const uint32_t oldCapacity = memCapacity(block);
    void* raw = bfc::sysRealloc(rawOf(block), kHeader + size_t(capacity));
    if (raw != nullptr) {
        void* resized = dataOf(raw);
        storeCapacity(resized, uint32_t(capacity));
        return resized;
    }
    void* fresh = memAllocZeroed(int32_t(capacity));
    if (fresh == nullptr)
        return nullptr;
    memMoveChecked(fresh, block, int32_t(std::min<int64_t>(oldCapacity, capacity)));
    memFree(block);
    return fresh;
}

} // namespace

void* memAllocZeroed(int32_t size) {
    if (size <= 0) {
        reportAssertion("size > 0", kSource, 50);
        return nullptr;
    }
    const int64_t capacity = capacityFor(size);
    if (capacity < 0)
        return nullptr;
    return allocateBlock(capacity, true);
}

void* memAllocChars(int32_t count) {
    if (count <= 0) {
        reportAssertion("size > 0", kSource, 64);
        return nullptr;
    }
    const int64_t capacity = capacityFor(int64_t(count) * 2);
    if (capacity < 0)
        return nullptr;
    return allocateBlock(capacity, false);
}

void* memAlloc(uint32_t size) {
    if (size == 0)
        reportAssertion("size > 0", kSource, 1193);
    const int64_t capacity = capacityFor(size);
    if (capacity < 0)
        return nullptr;
    return allocateBlock(capacity, false);
}

void memFree(void* block) {
    if (block != nullptr)
        bfc::sysFree(rawOf(block));
}

void* memResize(void* block, int32_t size) {
    if (size == 0) {
        memFree(block);
        return nullptr;
    }
    const int64_t capacity = capacityFor(size);
    if (capacity < 0)
        return nullptr;
    if (block == nullptr)
        return memAlloc(uint32_t(capacity));
    return resizeBlock(block, capacity);
}

void* memResizeZeroFill(void* block, int32_t size) {
    if (size < 0) {
        reportAssertion("size >= 0", kSource, 110);
        return block;
    }
    if (size == 0) {
        memFree(block);
        return nullptr;
    }
    const int64_t capacity = capacityFor(size);
    if (capacity < 0)
        return nullptr;
    if (block == nullptr)
        return memAllocZeroed(int32_t(capacity));
    const uint32_t oldCapacity = memCapacity(block);
    void* result = resizeBlock(block, capacity);
    if (result != nullptr && capacity > oldCapacity)
        std::memset(static_cast<unsigned char*>(result) + oldCapacity, 0,
                    size_t(capacity - oldCapacity));
    return result;
}

void memMoveChecked(void* dest, const void* src, int32_t n) {
    bool ok = true;
    if (dest == nullptr) {
        reportAssertion("dest != NULL", kSource, 90);
        ok = false;
    }
    if (src == nullptr) {
        reportAssertion("src != NULL", kSource, 91);
        ok = false;
    }
    if (n < 0) {
        reportAssertion("n >= 0", kSource, 92);
        ok = false;
    }
    if (ok && n > 0)
        std::memmove(dest, src, size_t(n));
}

void memCopy(void* dest, const void* src, int32_t n) {
    if (n > 0)
        std::memcpy(dest, src, size_t(n));
}

uint32_t memCapacity(const void* block) {
    if (block == nullptr)
        return 0;
    uint32_t capacity = 0;
    std::memcpy(&capacity, static_cast<const unsigned char*>(block) - sizeof capacity,
                sizeof capacity);
    return capacity;
}
