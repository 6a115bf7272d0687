// tests/unit/bfc/test_helpers: what the memory and container tests share.
//
// FailurePoint drives the allocation seam's countdown ("let n allocations
// succeed, then fail one") and tells afterwards whether the failure was met;
// a loop over n upward ends at the first n the operation never reaches.
// Counted is a value type whose destructor is reached only through a virtual
// destructor of its base, so deleting through the base is really checked.
#pragma once

#include "bfc/alloc.h"

#include <cstddef>
#include <cstdint>

namespace bfc_test {

// Largest countdown a loop tries before it calls the operation endless.
constexpr int64_t kMaxFailurePoints = 5000;

class FailurePoint {
public:
    // From now on n allocations succeed, then one fails.
    explicit FailurePoint(int64_t n) : n(n) {
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
    }
    ~FailurePoint() { disarm(); }
    FailurePoint(const FailurePoint&) = delete;
    FailurePoint& operator=(const FailurePoint&) = delete;

    // Stops injecting; true when the injected failure happened.
    bool disarm() {
        if (armed) {
            hit = bfc::allocCount() > n;
            bfc::allocFailAfter(-1);
            armed = false;
        }
        return hit;
    }

private:
    int64_t n;
    bool armed = true;
    bool hit = false;
};

// Makes every allocation fail while it lives.
class NoMemory {
public:
    NoMemory() { bfc::allocFailAfter(0, true); }
    ~NoMemory() { bfc::allocFailAfter(-1); }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

// Bytes [from, to) of a block.
struct ByteRange {
    const void* p;
    size_t from;
    size_t to;
};

inline bool allBytesAre(ByteRange r, unsigned char value) {
    const unsigned char* b = static_cast<const unsigned char*>(r.p);
    for (size_t i = r.from; i < r.to; i++) {
        if (b[i] != value)
            return false;
    }
    return true;
}

struct Counts {
    int constructed = 0;
    int destroyed = 0;
};

struct Value {
    virtual ~Value() = default;
};

struct Counted : Value {
    Counted(Counts& counts, int id) : counts(counts), id(id) { counts.constructed++; }
    ~Counted() override { counts.destroyed++; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    Counts& counts;
    int id;
};

} // namespace bfc_test
