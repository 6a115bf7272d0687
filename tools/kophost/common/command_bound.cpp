// tools/kophost/common/command_bound: one deadline for the process.
#include "tools/kophost/common/command_bound.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace kophost {

namespace {
// Turns a relative limit into one steady-clock deadline, held in process-wide atomics that the
// queries compare with the current time.
std::atomic<double> theSeconds{0};
std::atomic<double> theDeadline{0}; // steady clock, seconds

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void setCommandBound(double seconds) {
    theSeconds = seconds > 0 ? seconds : 0;
    theDeadline = seconds > 0 ? now() + seconds : 0;
}

double commandBoundSeconds() {
    return theSeconds.load();
}

double secondsToBound() {
    // With no bound the deadline is 0 too, and subtracting the clock from it would report a bound
    // already passed.
    if (theSeconds.load() <= 0)
        return std::numeric_limits<double>::infinity();
    return theDeadline.load() - now();
}

bool boundReached() {
    return secondsToBound() <= 0;
}

} // namespace kophost
