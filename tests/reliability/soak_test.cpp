// tests/reliability/soak_test: many whole lives in one process, with the
// heap measured (not assumed) before and after.
//
// HUE_SOAK_LIVES sets the number of lives (default 2000, so the test stays
// short in the normal run; scripts/reliability.sh asks for 100,000). After
// a warm-up the heap in use is sampled ten times along the run; it must not
// grow by more than a fixed margin over the whole run, whatever its length,
// and the module's size-prefixed blocks must be exactly as many as before.
#include "api/kop/component.h"
#include "bfc/alloc.h"
#include "hueworkshop/hueworkshop.h"
#include "tests/reliability/support/heap_usage.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

long livesFromEnvironment() {
    const char* text = std::getenv("HUE_SOAK_LIVES");
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? n : 2000;
}

// Heap growth allowed over a whole run: room for the allocator's own
// bookkeeping, not for anything that grows with the number of lives.
constexpr int64_t kMarginBytes = int64_t{64} * 1024;
constexpr long kWarmUp = 200;

struct Figures {
    long lives = 0;
    int64_t first = 0, last = 0, lowest = 0, highest = 0;
    int64_t blocksBefore = 0, blocksAfter = 0;
    double seconds = 0;
};

// Runs `lives` lives through oneLife, which answers the mismatches of one.
Figures soak(long lives, const std::function<std::vector<std::string>()>& oneLife) {
    Figures f;
    f.lives = lives;
    for (long i = 0; i < kWarmUp; i++) {
        const std::vector<std::string> problems = oneLife();
        if (!problems.empty()) {
            ADD_FAILURE() << "warm-up life " << i << ":\n" << life::join(problems);
            return f;
        }
    }
    f.blocksBefore = bfc::allocLiveBlocks();
    f.first = f.lowest = f.highest = heapusage::now().heapBytes;
    const auto start = std::chrono::steady_clock::now();
    const long step = std::max(1L, lives / 10);
    for (long i = 0; i < lives; i++) {
        const std::vector<std::string> problems = oneLife();
        if (!problems.empty()) {
            ADD_FAILURE() << "life " << i << ":\n" << life::join(problems);
            return f;
        }
        if ((i + 1) % step == 0 || i + 1 == lives) {
            const int64_t h = heapusage::now().heapBytes;
            f.lowest = std::min(f.lowest, h);
            f.highest = std::max(f.highest, h);
            f.last = h;
        }
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.blocksAfter = bfc::allocLiveBlocks();
    return f;
}

void report(const char* what, const Figures& f) {
    std::printf("[ soak     ] %s: %ld lives in %.2f s (%.1f us each); heap in use (%s) "
                "%lld bytes at the start, %lld at the end, %lld to %lld along the way; "
                "module blocks %lld before, %lld after\n",
                what, f.lives, f.seconds, f.lives > 0 ? f.seconds * 1e6 / double(f.lives) : 0.0,
                heapusage::heapMeasure(), static_cast<long long>(f.first),
                static_cast<long long>(f.last), static_cast<long long>(f.lowest),
                static_cast<long long>(f.highest), static_cast<long long>(f.blocksBefore),
                static_cast<long long>(f.blocksAfter));
    EXPECT_LE(f.highest - f.first, kMarginBytes) << "the heap grows with the lives";
    EXPECT_EQ(f.blocksAfter, f.blocksBefore) << "module blocks left behind";
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        host.keepRecent = 0; // the host keeps nothing that grows
        callVoid(theComponent, 1100, life::kComponentPath);
    }
    minihost::Host host;
    ReportCapture reports;
    life::Options options;
};

// Each life constructs the component, lives, and deletes it again.
TEST_F(Soak, FreshComponentLives) {
    const Figures f = soak(livesFromEnvironment(), [&] {
        auto* c = bfc::newObject<HueWorkshopComponent>();
        if (c == nullptr)
            return std::vector<std::string>{"the component could not be created"};
        std::vector<std::string> problems =
            life::runLife(host, static_cast<Component*>(c), options);
        delete c;
        return problems;
    });
    report("fresh component", f);
    EXPECT_EQ(reports.count(), 0u);
}

// The module's own component, lived again and again as a host that
// reconnects would (its skin file went with its first destroy).
TEST_F(Soak, TheModulesComponentLives) {
    const Figures f =
        soak(livesFromEnvironment(), [&] { return life::runLife(host, theComponent, options); });
    report("module component", f);
    EXPECT_EQ(reports.count(), 0u);
}

} // namespace
