// tests/reliability/life_sweep_test: a whole life of the component with the
// Nth allocation failing, for every N the life reaches: construction, path,
// connection, creation, resources, skin events, attributes through the
// config item, destruction, disconnection and deletion. Nothing may crash or
// leak, and right after each failing life the module must live a whole life
// again without a single mismatch.
#include "api/kop/component.h"
#include "bfc/alloc.h"
#include "hueworkshop/hueworkshop.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"
#include "tests/reliability/support/sweep.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

namespace {

DispatchObject* asComponent(HueWorkshopComponent* c) {
    return static_cast<Component*>(c);
}

// A life on a fresh component, constructed and deleted inside the life.
std::vector<std::string> freshLife(minihost::Host& host) {
    auto* c = bfc::newObject<HueWorkshopComponent>();
    if (c == nullptr)
        return {"the component could not be created"};
    std::vector<std::string> problems = life::runLife(host, asComponent(c));
    delete c;
    return problems;
}

TEST(LifeSweep, WholeLivesAfterEveryFailurePoint) {
    // Skin files are named below the module's own component's path; it is
    // set once, before the sweep, so that its block is not counted as a leak.
    callVoid(theComponent, 1100, life::kComponentPath);
    for (bool every : {false, true}) {
        const int64_t points = sweep::run("component life", every, [&](sweep::Injector& inj) {
            minihost::Host host;
            ReportCapture reports;
            inj.arm();
            freshLife(host);
            inj.disarm();
            // Nothing the host holds may point into the deleted component.
            EXPECT_TRUE(host.callbacks.empty()) << "a skin callback stayed registered";
            // The module answers as before: a whole life, not one mismatch.
            const std::vector<std::string> problems = freshLife(host);
            EXPECT_TRUE(problems.empty()) << life::join(problems);
            EXPECT_EQ(reports.exits, 0) << "the reporter asked to end the process";
        });
        // A whole life makes many allocations; a sweep that ends at once
        // would mean the seam is not in its path.
        EXPECT_GT(points, 20);
    }
}

TEST(LifeSweep, TheModulesOwnComponentAnswersAfterFailures) {
    // The static component lives through failing messages of its own.
    minihost::Host host;
    ReportCapture reports;
    DispatchObject* c = theComponent;
    int64_t points = 0;
    for (int64_t n = 0; n < 400; n++) {
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        std::vector<std::string> ignored = life::runLife(host, c);
        const bool hit = bfc::allocCount() > n;
        bfc::allocFailAfter(-1);
        points = n;
        if (!hit)
            break;
    }
    EXPECT_GT(points, 10);
    const std::vector<std::string> problems = life::runLife(host, c);
    EXPECT_TRUE(problems.empty()) << life::join(problems);
    std::printf("[ sweep    ] %-48s once : %lld failure points\n", "static component life",
                static_cast<long long>(points));
}

} // namespace
