// tools/kophost/common/watchdog: a hard time limit on a stretch of code that
// calls into the module: `run --time`, the whole command (the limits per call
// and per life are life_watch.h's).
//
// When the limit passes before the Watchdog is destroyed, its thread ends
// the process with endWithReport(): the headline (made then, so it can say
// how far the work got), the calls in flight (innermost last) and exitCode. The headline
// starts with "timeout: " so readers of standard error and crash hooks can
// tell a hang from a crash. A limit of 0 or less is no limit.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kophost {

class Watchdog {
public:
    Watchdog(double seconds, std::function<std::string()> headline, int exitCode);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace kophost
