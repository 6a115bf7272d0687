// bench/support/heap_count: counts every heap allocation the process makes.
//
// The benchmark executables replace malloc, calloc and realloc with thin
// wrappers over glibc's own entry points, so the standard library's
// allocations (operator new ends in malloc) and the module's (its allocation
// seam ends in malloc too) are counted alike. free is not counted. The counter
// is a plain word: the benchmarks run on one thread.
#pragma once

#include <cstdint>

namespace hbench {

// Allocation calls (malloc, calloc, realloc) since the process started.
uint64_t heapAllocations();

} // namespace hbench
