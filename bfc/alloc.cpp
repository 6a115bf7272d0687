// bfc/alloc: the heap behind the module, with a failure countdown for tests.
#include "bfc/alloc.h"

#include <cstdlib>

namespace bfc {
namespace {
int64_t countdown = -1; // allocations left before the injected failure; -1 never
bool failEvery = false;
int64_t attempts = 0;
int64_t liveBlocks = 0;
int64_t failures = 0;
} // namespace

void allocFailAfter(int64_t n, bool every) {
    countdown = n;
    failEvery = every;
}
int64_t allocCount() {
    return attempts;
}
void allocCountReset() {
    attempts = 0;
}

int64_t allocFailures() {
    return failures;
}
void allocNoteFailure() {
    failures++;
}

bool allocAttemptFails() {
    attempts++;
    if (countdown < 0)
        return false;
    if (countdown == 0) {
        if (!failEvery)
            countdown = -1;
        failures++;
        return true;
    }
    countdown--;
    return false;
}

int64_t allocLiveBlocks() {
    return liveBlocks;
}

void* sysAlloc(size_t bytes) {
    if (allocAttemptFails())
        return nullptr;
    void* p = std::malloc(bytes);
    // Only a real shortage gets here with null: the tests' failures are
    // injected above (allocAttemptFails) and never reach the C library.
    if (p == nullptr)
        failures++;
    else
        liveBlocks++;
    return p;
}

void* sysRealloc(void* p, size_t bytes) {
    if (allocAttemptFails())
        return nullptr;
    void* q = std::realloc(p, bytes);
    // As in sysAlloc, a null here is a real shortage (or a size 0 that
    // freed p), which the injected failures never produce.
    if (q == nullptr && bytes != 0)
        failures++;
    if (q != nullptr && p == nullptr)
        liveBlocks++;
    return q;
}

void sysFree(void* p) {
    if (p != nullptr)
        liveBlocks--;
    std::free(p);
}

} // namespace bfc
