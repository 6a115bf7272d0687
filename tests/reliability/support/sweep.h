// tests/reliability/support/sweep: "let n allocations succeed, then fail",
// for every n an operation reaches.
//
// sweep() runs body once per failure point n = 0, 1, 2, ... Inside, the body
// builds its state, calls inj.arm() right before the operation and
// inj.disarm() right after it, then checks the outcome (whole or not at all,
// as the operation promises). The sweep ends at the first n that the
// operation completes without meeting; that n is the number of failure
// points exercised. With every set, each allocation from the nth on fails,
// so fallbacks that allocate again fail too.
//
// Between iterations the module's live size-prefixed blocks must be back
// where they were (LeakSanitizer watches the objects at exit).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sweep {

class Injector {
public:
    Injector(int64_t n, bool every) : n(n), every(every) {}
    void arm();
    // Stops failing; answers whether the failure was met.
    bool disarm();
    bool hit() const { return met; }
    int64_t point() const { return n; }

private:
    int64_t n;
    bool every;
    bool armed = false;
    bool met = false;
};

// Answers the number of failure points exercised. A sweep that passes
// `limit` points reports a test failure (the operation never ends).
int64_t run(const std::string& name, bool every, const std::function<void(Injector&)>& body,
            int64_t limit = 20000);

// Failure points of every sweep run so far in this process, for the summary.
int64_t totalPoints();

} // namespace sweep
