// tools/hostlib/module_threads: the threads a module started, so that the end
// of a life can wait for them instead of racing them.
//
// snapshot() records the threads of the process before the module loads;
// every thread that appears later is taken for the module's (the host starts
// its own helper threads, time limits and reporters, before it loads one).
// settle() waits, within a bound, until those threads have ended, so a thread
// that faults some time after its call faults while the host waits, the same
// way on every run, and one that never ends is counted instead of being cut
// off by the unload at a moment that differs from run to run.
#pragma once

#include <cstdint>
#include <vector>

namespace hostlib {

class ModuleThreads {
public:
    void snapshot();
    // Waits up to `seconds` for the threads started since the snapshot to
    // end; answers how many still run then.
    int settle(double seconds) const;
    // The threads started since the snapshot that still run.
    int running() const;

private:
    std::vector<uint64_t> before_;
};

// The ids of this process's threads, in no particular order.
std::vector<uint64_t> processThreads();

} // namespace hostlib
