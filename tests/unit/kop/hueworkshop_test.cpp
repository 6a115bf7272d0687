// The Hue Workshop component: what it holds after construction, what it
// registers and removes, and what skin event 400 has the skin service do.
#include "hueworkshop/hueworkshop.h"

#include "api/kop/services.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using fakehost::FakeServices;
using fakehost::HostLog;
using fakehost::send;
using Lines = std::vector<std::string>;

namespace {

// Drives a HueWorkshopComponent with numbered messages, as a host would, and compares the lines
// that the fake services write to one shared log, so both the calls and their order are checked.
// The log, the services and the component are built anew for each test, while the service pointers
// are globals that SetUp resets and fills and TearDown resets again. Two tests answer a service
// call with a function that sends messages back into the component, to check that it copes with
// changes made in the middle of a call.
struct HueWorkshopTest : ::testing::Test {
    // The fixture's members, hw included, are constructed before this runs, so the component is
    // built before install() is called. The names given here are what the log prints for the two
    // parts.
    void SetUp() override {
        kop::resetServices();
        services.install();
        log.name(hw.skinCallbackPart(), "skincb");
        log.name(static_cast<CfgItem*>(&hw), "item");
    }
    void TearDown() override {
        theComponent->setComponentPath(nullptr);
        kop::resetServices();
        send(comp(), 410); // only destroy deletes the skin file; nothing is connected now
    }
    // Message numbers mean different things on each part of the object: 100 gives "Hue Workshop"
    // through Component and "Color themes" through CfgItem. The cast selects the part.
    DispatchObject* comp() { return static_cast<Component*>(&hw); }
    DispatchObject* skincb() { return hw.skinCallbackPart(); }

    ReportCapture reports;
    HostLog log;
    FakeServices services{log};
    HueWorkshopComponent hw;
};

TEST_F(HueWorkshopTest, ConstructedWithOneSkinFileAndTheItemName) {
    ASSERT_EQ(hw.getResources().getNumItems(), 1);
    const auto* res = static_cast<const SkinFileResource*>(hw.getResources().getItem(0));
    EXPECT_EQ(fakehost::narrow(res->getFilename()), "\"xml/hueworkshop.xml\"");
    EXPECT_EQ(res->getPathMode(), PATH_COMPONENT_RELATIVE);
    EXPECT_EQ(res->getSkinPartId(), -1);
    EXPECT_EQ(fakehost::narrow(send(static_cast<CfgItem*>(&hw), 100).asText()), "\"Color themes\"");
    EXPECT_EQ(fakehost::narrow(send(comp(), 100).asText()), "\"Hue Workshop\"");
    // The GUID as it lies in memory, the integer fields low byte first: the leading 32-bit field
    // is 0xEC398636, followed by 0x8736 and 0x46B7.
    const unsigned char guid[16] = {0x36, 0x86, 0x39, 0xEC, 0x36, 0x87, 0xB7, 0x46,
                                    0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1};
    EXPECT_EQ(std::memcmp(send(comp(), 120).slot, guid, 16), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(HueWorkshopTest, TheModuleComponentIsAHueWorkshopComponent) {
    EXPECT_EQ(fakehost::narrow(send(theComponent, 100).asText()), "\"Hue Workshop\"");
}

TEST_F(HueWorkshopTest, CreateAddsTheCallbackThenTheWindowGroup) {
    EXPECT_TRUE(send(comp(), 400).untouched());
    EXPECT_EQ(log.lines, (Lines{"callback.20(skincb, 0)",
                                "window.280(\"torvel.hueworkshop.main\", \"Hue Workshop\", "
                                "\"resizable_nostatus\", 0)"}));
}

TEST_F(HueWorkshopTest, DestroyRemovesTheCallbackAndDeletesTheSkinFileWithoutUnloading) {
    // A skin part loaded in this test gets the id 6, so an unload would show up in the log as
    // skin.210(6).
    services.skin.answerInt(200, 6);
    theComponent->setComponentPath(u"C:\\hw\\");
    send(comp(), 500, 0xE303, 0, 0, 0, 0);
    log.clear();
    send(comp(), 410);
    send(comp(), 1000);
    // The skin part stays loaded: destroy does not unload, disconnect finds nothing.
    EXPECT_EQ(log.lines, (Lines{"callback.10(skincb)", "config.20(item)"}));
    EXPECT_EQ(hw.getResources().getNumItems(), 0);
}

// The file is the component path, "data/", the skin name and ".xml" joined, and 200 is sent only
// if both path and name are known. The theme question 180 is asked in either case, and 170 follows
// only for a nonzero selection.
TEST_F(HueWorkshopTest, SkinEvent400LoadsTheSkinsDataFileThenReappliesTheTheme) {
    struct Row {
        const char* name;
        const char16_t* componentPath;
        const char16_t* skinName; // null: message 40 is not answered
        int32_t selection;
        Lines expected;
    };
    const Row rows[] = {
        {"path and skin",
         u"C:\\hw\\",
         u"Default",
         7,
         {"skin.40()", "skin.200(\"C:\\hw\\data/Default.xml\")", "skin.180()", "skin.170(7)"}},
        {"no selection",
         u"C:\\hw\\",
         u"Default",
         0,
         {"skin.40()", "skin.200(\"C:\\hw\\data/Default.xml\")", "skin.180()"}},
        {"no component path", nullptr, u"Default", 3, {"skin.40()", "skin.180()", "skin.170(3)"}},
        {"no skin name", u"C:\\hw\\", nullptr, 3, {"skin.40()", "skin.180()", "skin.170(3)"}},
    };
    for (const Row& row : rows) {
        log.clear();
        send(comp(), 1100, row.componentPath);
        // The fake keeps its answers from one row to the next, so a row without a skin name has to
        // erase the answer to 40.
        if (row.skinName != nullptr)
            services.skin.answerPtr(40, row.skinName);
        else
            services.skin.answers.erase(40);
        services.skin.answerInt(180, row.selection);
        const auto reply = send(skincb(), 200, 400, 0, 0);
        EXPECT_EQ(reply.asInt(), 0) << row.name;
        EXPECT_EQ(log.lines, row.expected) << row.name;
    }
}

TEST_F(HueWorkshopTest, SkinEvent400WithoutSkinServiceSendsNothing) {
    skinService = nullptr;
    send(comp(), 1100, u"C:\\hw\\");
    send(skincb(), 200, 400, 0, 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(HueWorkshopTest, OtherSkinEventsKeepTheDefaults) {
    services.skin.answerInt(180, 2);
    for (int32_t event : {100, 200, 300, 350, 500, 600, 710}) {
        EXPECT_EQ(send(skincb(), 200, event, 0, 0).asInt(), 0) << "event " << event;
    }
    // Checked before 700 is sent, because of the events tried here 700 alone asks the skin service
    // for the selection.
    EXPECT_TRUE(log.lines.empty());
    send(skincb(), 200, 700, 0, 0);
    EXPECT_EQ(log.lines, (Lines{"skin.180()"}));
}

TEST_F(HueWorkshopTest, HostUnloadingFromInsideTheDataFileLoadIsHarmless) {
    send(comp(), 1100, u"C:\\hw\\");
    services.skin.answerPtr(40, u"Default");
    services.skin.answerWith(200, [&](int32_t, void* retval, void**) {
        send(comp(), 1100, u"D:\\other\\"); // frees the path the module formatted from
        send(comp(), 410);
        send(comp(), 1000);
        kop::storeInt(retval, 1);
        return 1;
    });
    send(skincb(), 200, 400, 0, 0);
    // Messages sent from inside the answer are logged after skin.200, and the handler then carries
    // on with 180. That is unanswered here, so the selection is 0 and no skin.170 follows.
    EXPECT_EQ(log.lines, (Lines{"skin.40()", "skin.200(\"C:\\hw\\data/Default.xml\")",
                                "callback.10(skincb)", "config.20(item)", "skin.180()"}));
}

// The host may connect the services again while it answers the theme
// question, this time without a skin service: the selection it gave is then
// not applied (there is no service to apply it), and nothing is called
// through the old one.
TEST_F(HueWorkshopTest, SkinServiceWithdrawnWhileAskedForTheThemeGetsNoSetCall) {
    fakehost::FakeRegistry registry{log};
    registry.offer(13, nullptr); // the skin row's factory answers nothing
    services.skin.answerWith(180, [&](int32_t, void* retval, void**) {
        send(comp(), 210, static_cast<DispatchObject*>(&registry));
        kop::storeInt(retval, 5);
        return 1;
    });
    send(skincb(), 200, 400, 0, 0);
    EXPECT_EQ(skinService, nullptr);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "skin.180()"), 1);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "skin.170(5)"), 0);
    // Disconnects while the registry, a local of this test, still exists; TearDown runs only after
    // it is gone.
    send(comp(), 1000);
}

} // namespace
