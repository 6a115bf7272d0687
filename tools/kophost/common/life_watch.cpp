// tools/kophost/common/life_watch: a thread that looks at the clock every few
// milliseconds, fed by the event log's call observer.
#include "tools/kophost/common/life_watch.h"

#include "tools/kophost/common/seconds.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/event_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace kophost {

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t toUs(double seconds) {
    // Far beyond any real limit, and still a sum the clock can hold.
    return int64_t(std::min(seconds, kMostSeconds) * 1e6);
}

// Calls nest (the module calls the host, which calls the module again);
// the outermost one's start is what the call limit measures.
constexpr int kDepths = 64;

class Watch : public hostlib::CallObserver {
public:
    void start(const TimeLimits& limits, LifeWatch::Action onHang, LifeWatch::Action onSlow) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            noun_ = limits.noun;
            callSeconds_ = limits.callSeconds;
            budgetSeconds_ = limits.budgetSeconds;
            onHang_ = std::move(onHang);
            onSlow_ = std::move(onSlow);
        }
        answered_ = 0;
        slowestUs_ = 0;
        spent_ = false;
        fired_ = false;
        codeSince_ = 0;
        callUs_ = limits.callSeconds > 0 ? toUs(limits.callSeconds) : 0;
        budgetUs_ = limits.budgetSeconds > 0 ? toUs(limits.budgetSeconds) : 0;
        lifeStart_ = nowUs();
        static std::once_flag once;
        std::call_once(once, [this] {
            hostlib::setCallObserver(this);
            hostlib::startReportingThread([this] { watch(); }).detach();
        });
        armed_ = true;
    }

    void stop() { armed_ = false; }
    // From the clock as well as the watch's last look: a life shorter than
    // the watch's step may still be longer than its budget.
    bool spent() {
        if (!spent_.load() && budgetUs_.load() > 0 &&
            nowUs() - lifeStart_.load() >= budgetUs_.load())
            spent_ = true;
        return spent_.load();
    }

    std::string slowText() {
        std::string noun;
        double budget = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            noun = noun_;
            budget = budgetSeconds_;
        }
        const int n = answered_.load();
        const double slowest = double(slowestUs_.load()) / 1e6;
        char text[200];
        if (n == 0)
            std::snprintf(text, sizeof text,
                          "the %s ran out of its %s s budget before its first call", noun.c_str(),
                          secondsText(budget).c_str());
        else
            std::snprintf(text, sizeof text,
                          "the %s ran out of its %s s budget after %d call%s, %s", noun.c_str(),
                          secondsText(budget).c_str(), n, n == 1 ? "" : "s",
                          n == 1 ? "which answered" : "each answered");
        std::string out = text;
        if (n > 0) {
            std::snprintf(text, sizeof text,
                          slowest < 1 ? " (slowest %.3f s)" : " (slowest %.1f s)", slowest);
            out += text;
        }
        return out;
    }

    std::string hangText() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return "no answer within " + secondsText(callSeconds_) + " s";
    }

    void callStarting() override {
        // The budget is spent and nothing is in flight: this call is not made.
        if (depth_.load() == 0 && armed_.load() && spent() && !fired_.exchange(true))
            fire(false);
        const int d = depth_.load();
        if (d < kDepths)
            starts_[d] = nowUs();
        depth_ = d + 1;
    }

    void callReturned() override {
        const int d = depth_.load() - 1;
        if (d < 0)
            return; // it started before the watch did
        depth_ = d;
        if (d >= kDepths)
            return;
        const int64_t took = nowUs() - starts_[d].load();
        answered_++;
        if (took > slowestUs_.load())
            slowestUs_ = took;
    }

private:
    void fire(bool hang) {
        LifeWatch::Action action;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            action = hang ? onHang_ : onSlow_;
        }
        const std::string ending = hang ? hangText() : slowText();
        if (action)
            action(ending);
    }

    void watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!armed_.load()) {
                codeSince_ = 0;
                continue;
            }
            const int64_t now = nowUs();
            // Since when the module's code has been running without an answer:
            // a call, or its load or unload outside any call (static
            // constructors and destructors, its attach and detach).
            int64_t since = 0;
            if (depth_.load() > 0) {
                since = starts_[0].load();
                codeSince_ = 0;
            } else {
                const hostlib::ModulePhase phase = hostlib::modulePhase();
                if (phase == hostlib::ModulePhase::Loading ||
                    phase == hostlib::ModulePhase::Unloading) {
                    if (codeSince_ == 0)
                        codeSince_ = now;
                    since = codeSince_;
                } else {
                    codeSince_ = 0;
                }
            }
            if (budgetUs_ > 0 && now - lifeStart_.load() >= budgetUs_)
                spent_ = true;
            if (since != 0 && callUs_ > 0 && now - since >= callUs_ && !fired_.exchange(true))
                fire(true);
        }
    }

    std::mutex mutex_;
    std::string noun_;
    double callSeconds_ = 0, budgetSeconds_ = 0;
    LifeWatch::Action onHang_, onSlow_;
    std::atomic<bool> armed_{false}, spent_{false}, fired_{false};
    std::atomic<int64_t> lifeStart_{0}, callUs_{0}, budgetUs_{0}, slowestUs_{0}, codeSince_{0};
    std::atomic<int> depth_{0}, answered_{0};
    std::atomic<int64_t> starts_[kDepths] = {};
};

Watch& theWatch() {
    static Watch* w = new Watch; // its thread outlives main: never destroyed
    return *w;
}

} // namespace

void LifeWatch::start(const TimeLimits& limits, Action onHang, Action onSlow) {
    theWatch().start(limits, std::move(onHang), std::move(onSlow));
}
void LifeWatch::stop() {
    theWatch().stop();
}
bool LifeWatch::spent() {
    return theWatch().spent();
}
std::string LifeWatch::slowText() {
    return theWatch().slowText();
}
std::string LifeWatch::hangText() {
    return theWatch().hangText();
}

} // namespace kophost
