// bfc/std: size-prefixed memory blocks.
//
// Every block handed out here carries its capacity (a 32-bit count of usable
// bytes, always a multiple of 4) in the 4 bytes right before the data. On the
// i686 build the header is exactly those 4 bytes; on 64-bit builds it is padded
// to 8 so the data stay aligned for pointers, the capacity word still being
// the 4 bytes before the data. A block is freed only with memFree and resized
// only with memResize or memResizeZeroFill; all raw memory comes from the
// allocation seam (bfc/alloc).
//
// Limits: a capacity never exceeds 0x7FFFFFFC, so every byte count derived
// from a block is a non-negative signed 32-bit value. A request whose rounding
// (or element arithmetic) would pass that limit fails with null and asks the
// heap for nothing.
//
// Out of memory: when a resize can neither grow the allocation in place nor
// take a new block, it answers null and the old block stays valid and
// unchanged. Callers must keep their old pointer in that case.
#pragma once

#include <cstdint>

// New zero-filled block of capacity round4(size); size <= 0 is reported and
// answers null.
void* memAllocZeroed(int32_t size);
// New block for count 16-bit characters (capacity round4(2 * count)), not
// initialised; count <= 0 is reported and answers null.
void* memAllocChars(int32_t count);
// New block of capacity round4(size), not initialised; size 0 is reported and
// served with a block of capacity 0 (which memFree accepts).
void* memAlloc(uint32_t size);
// Releases a block; null is ignored.
void memFree(void* block);
// Resize to capacity round4(size), keeping the contents up to the smaller
// capacity; the growth is not initialised. Size 0 frees and answers null; a
// null block is a fresh memAlloc. A negative or too large size answers null
// and leaves the block as it was.
void* memResize(void* block, int32_t size);
// As memResize, and the growth is zero. A negative size is reported and
// answers the block unchanged.
void* memResizeZeroFill(void* block, int32_t size);
// memmove with checks (dest, src, then n, each reported when it fails); after
// a failed check nothing is moved.
void memMoveChecked(void* dest, const void* src, int32_t n);
// memcpy of distinct ranges, no reports; a count <= 0 copies nothing.
void memCopy(void* dest, const void* src, int32_t n);

// Capacity word of a block (0 for null).
uint32_t memCapacity(const void* block);
