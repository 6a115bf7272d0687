// bfc/alloc: the one place where the module asks the heap for memory.
//
// The size-prefixed routines (bfc/std) and every object the module creates go
// through here, so tests can make the Nth allocation fail and watch each caller
// keep its state, leak nothing and write through no null pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace bfc {

// Raw heap (malloc, realloc, free). The first two answer null when the
// failure countdown says this call fails.
void* sysAlloc(size_t bytes);
void* sysRealloc(void* p, size_t bytes);
void sysFree(void* p);

// Failure injection: after allocFailAfter(n), n more allocations succeed and
// the next one fails; -1 (the default) never fails. With every set, each
// allocation from the countdown's end on fails, not just one.
void allocFailAfter(int64_t n, bool every = false);
// Number of allocation attempts (successful or failed) since start or reset.
int64_t allocCount();
void allocCountReset();
// Allocations refused since start (by the countdown or by the heap itself).
// Code that builds a result in several steps compares it before and after,
// to tell a whole result from one that a refused step left short.
int64_t allocFailures();
// Counts one refusal that the heap itself made outside sysAlloc/sysRealloc.
void allocNoteFailure();
// Blocks taken from sysAlloc/sysRealloc and not yet given back to sysFree;
// tests compare it before and after an operation to see that nothing leaked.
int64_t allocLiveBlocks();
// True when this attempt must fail; counts the attempt. Used by the routines
// above and by newObject.
bool allocAttemptFails();

// Creates an object with a non-throwing new; null when the allocation fails
// (injected or real). Delete it with plain delete.
template <class T, class... Args> T* newObject(Args&&... args) {
    if (allocAttemptFails())
        return nullptr;
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    // Null only on a real shortage: injected failures end above.
    if (object == nullptr)
        allocNoteFailure();
    return object;
}

} // namespace bfc
