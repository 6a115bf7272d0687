// tests/reliability/support/heap_usage: the measures behind heapusage::now.
#include "tests/reliability/support/heap_usage.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#else
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so
// both tests set one macro and the code below has a single thing to ask.
#define HUE_HAVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HUE_HAVE_ASAN 1
#endif
#if defined(HUE_HAVE_ASAN)
#include <cstddef>
// Part of the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // NOLINT(bugprone-reserved-identifier)
#endif

namespace heapusage {

#if defined(_WIN32)

namespace {
// A null _pentry makes _heapwalk start at the first entry, and each call moves info one entry on.
// Any answer but _HEAPOK ends the loop, so the end of the heap and an error both give the sum so
// far.
int64_t crtHeapBytes() {
    int64_t used = 0;
    _HEAPINFO info = {};
    info._pentry = nullptr;
    while (_heapwalk(&info) == _HEAPOK) {
        if (info._useflag == _USEDENTRY)
            used += int64_t(info._size);
    }
    return used;
}

int64_t processHeapBytes() {
    HANDLE heap = GetProcessHeap();
    int64_t used = 0;
    // The lock keeps other threads from changing the heap between two HeapWalk calls. If it can't
    // be had, this heap counts as 0.
    if (!HeapLock(heap))
        return 0;
    PROCESS_HEAP_ENTRY entry = {};
    entry.lpData = nullptr;
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
            used += int64_t(entry.cbData);
    }
    HeapUnlock(heap);
    return used;
}
} // namespace

Usage now() {
    Usage u;
    u.heapBytes = crtHeapBytes() + processHeapBytes();
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    // The call needs the structure's size up front. If it fails, committedBytes stays 0 and
    // describe leaves it out.
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                             sizeof pmc))
        u.committedBytes = int64_t(pmc.PagefileUsage);
    return u;
}

const char* heapMeasure() {
    return "_heapwalk+HeapWalk";
}

#else

Usage now() {
    Usage u;
#if defined(HUE_HAVE_ASAN)
    u.heapBytes = int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 mi = mallinfo2();
    // uordblks leaves out blocks that malloc mapped on their own; hblkhd adds those, so large
    // allocations count too.
    u.heapBytes = int64_t(mi.uordblks) + int64_t(mi.hblkhd);
#endif
    return u;
}

const char* heapMeasure() {
#if defined(HUE_HAVE_ASAN)
    return "asan allocator";
#else
    return "mallinfo2";
#endif
}

#endif

std::string describe(const Usage& u) {
    std::string s = std::to_string(u.heapBytes) + " heap bytes";
    if (u.committedBytes != 0)
        s += ", " + std::to_string(u.committedBytes) + " committed bytes";
    return s;
}

} // namespace heapusage
