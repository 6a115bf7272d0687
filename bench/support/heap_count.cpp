// bench/support/heap_count: the malloc family, counted (see heap_count.h).
//
// glibc exports its allocator under __libc_* names as well; an executable that
// defines malloc itself takes precedence over libc's for every caller in the
// process, so wrapping those names is enough. Memory from the aligned entry
// points (not wrapped) is still released by glibc's free underneath ours.
#include "bench/support/heap_count.h"

#include <cstddef>

// glibc's own names for its allocator, which the wrappers below forward to.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {
uint64_t allocations = 0;
} // namespace

uint64_t hbench::heapAllocations() {
    return allocations;
}

extern "C" {

void* malloc(size_t size) {
    allocations++;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    allocations++;
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    allocations++;
    return __libc_realloc(p, size);
}

void free(void* p) {
    __libc_free(p);
}

} // extern "C"
