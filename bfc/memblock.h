// bfc/memblock: a resizable raw block of bytes that owns its memory.
//
// Owns its size-prefixed block (bfc/std) and frees it on destruction.
// Invariants: size >= 0; data is null when size is 0; when data is set its
// capacity is at least size. Growth is zero-filled. When a resize fails (out
// of memory) the block keeps its previous data and size, and setSize answers
// null.
#pragma once

#include <cstdint>

class MemBlock {
public:
    // Takes size bytes, then copies them from source when source is set and
    // the size came out above 0. A block that could not be had holds nothing.
    explicit MemBlock(int32_t size = 0, const void* source = nullptr);
    MemBlock(const MemBlock& other);
    MemBlock& operator=(const MemBlock&) = delete;
    ~MemBlock();

    // Sets the size in bytes (a negative size is reported and taken as 0).
    // Answers the data pointer; null for size 0 and when out of memory (the
    // block then stays as it was). The same size keeps the same data.
    void* setSize(int32_t newsize);
    int32_t getSize() const { return size; }
    void* getMemory() const { return data; }

private:
    void* data = nullptr;
    int32_t size = 0;
};

// A MemBlock of elements of one fixed width (the pointer-list snapshots keep
// pointers in one). The element count is size / sizeof(T). A count whose byte
// size would not fit a signed 32-bit value gets no memory (the block stays
// empty or unchanged) rather than a wrapped size.
template <class T> class TypedMemBlock {
public:
    explicit TypedMemBlock(int32_t count = 0, const T* source = nullptr)
        : block(fits(count) ? count * int32_t(sizeof(T)) : 0, fits(count) ? source : nullptr) {}
    TypedMemBlock(const TypedMemBlock& other) = default;
    TypedMemBlock& operator=(const TypedMemBlock&) = delete;

    T* getMemory() const { return static_cast<T*>(block.getMemory()); }
    int32_t getCount() const { return int32_t(uint32_t(block.getSize()) / sizeof(T)); }
    // As MemBlock::setSize, in elements.
    T* setCount(int32_t count) {
        if (!fits(count))
            return nullptr;
        return static_cast<T*>(block.setSize(count * int32_t(sizeof(T))));
    }

private:
    // Negative counts pass through so that setSize reports them.
    static bool fits(int32_t count) { return count <= INT32_MAX / int32_t(sizeof(T)); }

    MemBlock block;
};
