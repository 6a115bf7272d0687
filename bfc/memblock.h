// bfc/memblock: a resizable raw block of bytes that owns its memory.
//
// Owns its size-prefixed block (bfc/std) and frees it on destruction.
// Invariants: size >= 0; data is null when size is 0; when data is set its
// capacity is at least size. When a resize fails (out of memory) the block
// keeps its previous data and size.
#pragma once

#include <cstdint>

class MemBlock {
public:
    explicit MemBlock(int32_t size = 0, const void* source = nullptr);
    MemBlock(const MemBlock& other);
    MemBlock& operator=(const MemBlock&) = delete;
    ~MemBlock();

    // Sets the size in bytes (a negative size is reported and taken as 0);
    // the growth is zero-filled. Answers the data pointer.
    void* setSize(int32_t newsize);
    int32_t getSize() const { return size; }
    void* getMemory() const { return data; }

private:
    void* data = nullptr;
    int32_t size = 0;
};

// A MemBlock of elements of one fixed width (the pointer-list snapshots keep
// pointers in one). The element count is size / sizeof(T).
template <class T> class TypedMemBlock {
public:
    explicit TypedMemBlock(int32_t count = 0, const T* source = nullptr)
        : block(count < 0 || count > INT32_MAX / int32_t(sizeof(T)) ? -1 : count * int32_t(sizeof(T)),
                source) {}
    TypedMemBlock(const TypedMemBlock& other) = default;
    TypedMemBlock& operator=(const TypedMemBlock&) = delete;

    T* getMemory() const { return static_cast<T*>(block.getMemory()); }
    int32_t getCount() const { return int32_t(uint32_t(block.getSize()) / sizeof(T)); }
    T* setCount(int32_t count) {
        return static_cast<T*>(block.setSize(count * int32_t(sizeof(T))));
    }

private:
    MemBlock block;
};
