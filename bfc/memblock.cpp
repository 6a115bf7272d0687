// bfc/memblock: a resizable raw block of bytes (see memblock.h).
#include "bfc/memblock.h"

#include "bfc/assert.h"
#include "bfc/std.h"

#include <cstring>

MemBlock::MemBlock(int32_t size, const void* source) {
    if (source == nullptr || size <= 0) {
        setSize(size);
        return;
    }
    // The copy overwrites the requested bytes at once, so only the rounding
    // bytes behind them are zeroed, as a zero-filled block would have them.
    void* block = memAlloc(uint32_t(size));
    if (block == nullptr)
        return;
    memMoveChecked(block, source, size);
    // A copy of pointers has no rounding bytes: no call for nothing (under
    // wine each C-runtime call is a few nanoseconds of a lookup's walk).
    const uint32_t rounding = memCapacity(block) - uint32_t(size);
    if (rounding != 0)
        std::memset(static_cast<unsigned char*>(block) + size, 0, rounding);
    data = block;
    this->size = size;
}

MemBlock::MemBlock(const MemBlock& other) : MemBlock(other.size, other.data) {
}

MemBlock::~MemBlock() {
    memFree(data);
}

void* MemBlock::setSize(int32_t newsize) {
    if (newsize < 0) {
        reportAssertion("newsize >= 0", "bfc/memblock", 27);
        newsize = 0;
    }
    if (newsize == 0) {
        memFree(data);
        data = nullptr;
    } else if (newsize != size) {
        void* resized = memResizeZeroFill(data, newsize);
        if (resized == nullptr)
            return nullptr;
        data = resized;
    }
    size = newsize;
    return data;
}
