// tools/kophost/common/life_watch: the two time limits of a life in this
// process, a limit per call into the module and a budget for the whole life,
// each with a verdict of its own, so a slow module is never called hung.
//
// A call (or the module's own code while it loads or unloads) that has not
// answered within the call limit is a hang in that call: the watch's thread
// calls onHang while the main thread is still inside the module (its log is
// not moving). When the budget runs out, the life is stopped at the next call
// it would start; a call in flight at that moment is given the rest of its
// own limit, so it either answers (the life is slow) or it does not (a
// hang). onSlow runs on the thread that would have made the next call,
// before that call is logged, with no call in flight; a life whose last call
// ran past the budget learns it from spent() at its end. Both actions are
// expected to end the process. A limit of 0 is no limit.
//
// One life at a time per process: start() arms the limits and forgets the
// last life's counts, stop() disarms them. The counts behind the texts are
// atomics, read by the watch's thread.
#pragma once

#include <functional>
#include <string>

namespace kophost {

struct TimeLimits {
    double callSeconds = 0;   // each call into the module
    double budgetSeconds = 0; // the whole life
    // The budget's owner as the texts name it: "life", "check", "run".
    std::string noun = "life";
};

class LifeWatch {
public:
    // ending: "no answer within 2 s" (a hang) or slowText() (slow).
    using Action = std::function<void(const std::string& ending)>;

    static void start(const TimeLimits& limits, Action onHang, Action onSlow);
    static void stop();
    // The budget ran out during the life (every call that started answered,
    // or the life would have been ended as a hang).
    static bool spent();
    // "the life ran out of its 10 s budget after 4 calls, each answered
    // (slowest 3.0 s)".
    static std::string slowText();
    // "no answer within 2 s".
    static std::string hangText();
};

// The call limit a command uses: the one given, or else the budget (a call
// may take the whole budget, never more, unless asked).
inline double callLimit(double given, double budget) {
    return given > 0 ? given : budget;
}

} // namespace kophost
