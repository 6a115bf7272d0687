// bfc/memblock: a resizable raw block of bytes (see memblock.h).
#include "bfc/memblock.h"

#include "bfc/assert.h"
#include "bfc/std.h"

MemBlock::MemBlock(int32_t size, const void* source) {
    setSize(size);
    if (source != nullptr && this->size > 0)
        memMoveChecked(data, source, this->size);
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
