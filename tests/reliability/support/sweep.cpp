// tests/reliability/support/sweep: the loop over failure points.
#include "tests/reliability/support/sweep.h"

#include "bfc/alloc.h"

#include <gtest/gtest.h>

namespace sweep {
namespace {
// Each failure point gets a fresh Injector: run() hands it to the body, which arms and disarms it
// around the operation, and the first point that isn't met ends the sweep. This sum grows only
// when a sweep ends that way.
int64_t total = 0;
}

void Injector::arm() {
    bfc::allocCountReset();
    bfc::allocFailAfter(n, every);
    armed = true;
}

// With n = 2, a count of 3 means the third allocation was reached, so the failure was met. A
// second call changes nothing and keeps the first answer.
bool Injector::disarm() {
    if (armed) {
        met = bfc::allocCount() > n;
        bfc::allocFailAfter(-1);
        armed = false;
    }
    return met;
}

int64_t run(const std::string& name, bool every, const std::function<void(Injector&)>& body,
            int64_t limit) {
    for (int64_t n = 0; n <= limit; n++) {
        SCOPED_TRACE(name + (every ? " (every allocation from" : " (allocation") + " #" +
                     std::to_string(n + 1) + " failing)");
        const int64_t liveBefore = bfc::allocLiveBlocks();
        Injector inj(n, every);
        body(inj);
        inj.disarm();
        EXPECT_EQ(bfc::allocLiveBlocks(), liveBefore) << "size-prefixed blocks leaked";
        if (::testing::Test::HasFatalFailure())
            return n;
        // An operation with three allocations meets n = 0, 1 and 2, completes at n = 3 and yields
        // 3.
        if (!inj.hit()) {
            total += n;
            std::printf("[ sweep    ] %-48s %s: %lld failure points\n", name.c_str(),
                        every ? "every" : "once ", static_cast<long long>(n));
            return n;
        }
    }
    ADD_FAILURE() << name << ": still allocating after " << limit << " failure points";
    return limit;
}

int64_t totalPoints() {
    return total;
}

} // namespace sweep
