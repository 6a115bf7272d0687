// tests/reliability/memory_shortage_test: what the component does when the
// heap refuses it in the middle of a life. Two promises matter to the host:
// a path sent to the skin service is the whole path (never a null pointer,
// never a file name cut off from its folder), and destroy deletes the
// resources it takes off its list even when it cannot copy the list first.
#include "api/kop/component.h"
#include "bfc/alloc.h"
#include "hueworkshop/hueworkshop.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using minihost::Svc;

class MemoryShortage : public ::testing::Test {
protected:
    void SetUp() override {
        callVoid(theComponent, 1100, life::kComponentPath);
        component = bfc::newObject<HueWorkshopComponent>();
        ASSERT_NE(component, nullptr);
        c = static_cast<Component*>(component);
        callVoid(c, 1100, life::kComponentPath);
        callVoid(c, 210, host.registry());
        callVoid(c, 400);
    }
    void TearDown() override {
        bfc::allocFailAfter(-1);
        callVoid(c, 410);
        callVoid(c, 1000);
        delete component;
    }
    minihost::Host host;
    ReportCapture reports;
    HueWorkshopComponent* component = nullptr;
    DispatchObject* c = nullptr;
};

// Each row fails one allocation of the road that builds a path, from the
// first on, until the road builds it without meeting the failure.
TEST_F(MemoryShortage, TheSkinServiceGetsWholePathsOrNone) {
    struct Road {
        const char* name;
        std::u16string whole;
        std::function<void()> run;
    };
    const std::u16string base = life::kComponentPath;
    const Road roads[] = {
        {"skin file (0xE303)", base + u"xml/hueworkshop.xml",
         [&] { callWithDefault(c, 500, int32_t(0), 0xE303, 0, 0, 0, 0); }},
        {"data file (skin event 400)", base + u"data/Classic.xml", [&] { host.skinEvent(400); }},
    };
    for (const Road& road : roads) {
        for (int64_t n = 0; n < 50; n++) {
            SCOPED_TRACE(std::string(road.name) + ", allocation #" + std::to_string(n + 1));
            host.recent.clear();
            bfc::allocCountReset();
            bfc::allocFailAfter(n, true);
            road.run();
            const bool hit = bfc::allocCount() > n;
            bfc::allocFailAfter(-1);
            for (const minihost::Received& r : host.recent) {
                if (r.svc == Svc::Skin && r.msg == 200) {
                    EXPECT_TRUE(r.text == road.whole)
                        << "sent \"" << std::string(r.text.begin(), r.text.end()) << "\"";
                }
            }
            if (!hit)
                break;
        }
    }
}

// Unloading builds nothing: whichever allocation of message 1000 fails (once,
// or from there on), the skin part that the load produced is unloaded.
TEST_F(MemoryShortage, DisconnectUnloadsTheSkinFileWhicheverAllocationFails) {
    for (const bool every : {false, true}) {
        for (int64_t n = 0;; n++) {
            SCOPED_TRACE(std::string(every ? "every" : "one") + " allocation failing after " +
                         std::to_string(n));
            callWithDefault(c, 500, int32_t(0), 0xE303, 0, 0, 0, 0);
            const int32_t loaded = host.nextPart - 1;
            const long unloadedBefore = host.partsUnloaded;
            bfc::allocCountReset();
            bfc::allocFailAfter(n, every);
            callVoid(c, 1000);
            const bool hit = bfc::allocCount() > n;
            bfc::allocFailAfter(-1);
            EXPECT_EQ(host.partsUnloaded, unloadedBefore + 1);
            EXPECT_EQ(host.lastUnloadedPart, loaded);
            if (!hit)
                break;
            ASSERT_LT(n, 50);
        }
    }
}

TEST_F(MemoryShortage, DestroyDeletesItsResourcesWithoutMemory) {
    ASSERT_EQ(component->getResources().getNumItems(), 1);
    const int64_t live = bfc::allocLiveBlocks();
    bfc::allocFailAfter(0, true);
    callVoid(c, 410);
    bfc::allocFailAfter(-1);
    EXPECT_EQ(component->getResources().getNumItems(), 0);
    // Two blocks go: the list's array and the name of the skin-file
    // resource, which is deleted with it.
    EXPECT_EQ(bfc::allocLiveBlocks(), live - 2)
        << "the resource left the list without being deleted";
}

} // namespace
