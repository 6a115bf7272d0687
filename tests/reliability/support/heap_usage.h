// tests/reliability/support/heap_usage: how much heap the process uses now.
//
// Natively: the sanitizer allocator's count of bytes in use when the build
// has AddressSanitizer (its malloc replaces the C library's, whose mallinfo2
// then knows nothing), mallinfo2's bytes in use otherwise. Under Windows
// (wine): the bytes of the C runtime heap's blocks in use (_heapwalk) and of
// the process heap's (HeapWalk), plus the memory the process has committed
// (GetProcessMemoryInfo's PagefileUsage; wine leaves PrivateUsage at 0),
// which also sees what a loaded module maps.
#pragma once

#include <cstdint>
#include <string>

namespace heapusage {

struct Usage {
    int64_t heapBytes = 0;      // bytes in blocks in use
    int64_t committedBytes = 0; // Windows: memory committed by the process; 0 natively
};

Usage now();
// Which measure heapBytes is ("asan allocator", "mallinfo2", "_heapwalk+HeapWalk").
const char* heapMeasure();
std::string describe(const Usage& u);

} // namespace heapusage
