// tools/kophost/common/watchdog: a thread that waits for the limit or for the end.
#include "tools/kophost/common/watchdog.h"

#include "tools/hostlib/crash_guard.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace kophost {

Watchdog::Watchdog(double seconds, std::function<std::string()> headline, int exitCode) {
    if (seconds <= 0)
        return;
    // Far beyond any real limit, and still a wait the clock can hold.
    seconds = std::min(seconds, 1e8);
    thread_ = hostlib::startReportingThread([this, seconds, headline = std::move(headline),
                                             exitCode] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
            return;
        std::cout.flush();
        hostlib::endWithReport(headline(), exitCode);
    });
}

Watchdog::~Watchdog() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

} // namespace kophost
