// The skin callback the component registers with the callback service: its
// event type, the skin events it routes, and the data file it has the skin
// service load on event 400.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

#include <functional>

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::HostCall;
using hostlib::ResultKind;

namespace {

using Lines = std::vector<std::string>;

// The callback under test exists only after connect() and create(), because the component hands it
// to the callback service in answer to message 400.
class SkinCallback : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        connect();
        ASSERT_NE(create(), nullptr) << "no skin callback was registered";
    }
    // Sends the callback's message 200, the one that carries an event number and two parameters,
    // with an int slot for the answer.
    CallOutcome event(int32_t e, int32_t p1 = 0, void* p2 = nullptr) {
        return send(skinCallback, 200, ResultKind::Int, e, p1, p2);
    }
};

TEST_F(SkinCallback, AnswersItsEventTypeAndNoOtherMessage) {
    EXPECT_TRUE(storedInt(send(skinCallback, 101, ResultKind::Int), 0x736B696E));
    // The numbers surround the two handled messages, 101 and 200. The arguments are those of a
    // working event 400, so only the message number can be the reason for refusing, and no service
    // may be called either.
    for (int32_t msg : {0, 100, 102, 199, 201, 300, -1}) {
        const size_t at = mark();
        EXPECT_TRUE(unhandled(send(skinCallback, msg, ResultKind::Int, 400, 0, 0)))
            << "message " << msg;
        EXPECT_TRUE(sent(at).empty()) << "message " << msg;
    }
}

TEST_F(SkinCallback, Event400LoadsTheSkinsDataFileThenReappliesTheSelection) {
    struct Row {
        const char* name;
        const char16_t* path;                 // component path, null: never set
        std::function<void(HostCall&)> skin;  // skin service message 40
        std::function<void(HostCall&)> theme; // skin service message 180
        Lines expected;
    } rows[] = {
        {"selection 0: nothing re-applied",
         u"C:\\hw\\",
         [](HostCall& c) { c.answerStr(u"Bento"); },
         [](HostCall& c) { c.answerInt(0); },
         {"skinService 40()", "skinService 200(\"C:\\hw\\data/Bento.xml\")", "skinService 180()"}},
        {"selection 7 re-applied",
         u"C:\\Program Files\\Torvel\\Components\\hw\\",
         [](HostCall& c) { c.answerStr(u"Big Bento"); },
         [](HostCall& c) { c.answerInt(7); },
         {"skinService 40()",
          "skinService 200(\"C:\\Program Files\\Torvel\\Components\\hw\\data/Big Bento.xml\")",
          "skinService 180()", "skinService 170(7)"}},
        {"negative selection re-applied",
         u"C:\\hw\\",
         [](HostCall& c) { c.answerStr(u"Bento"); },
         [](HostCall& c) { c.answerInt(-2); },
         {"skinService 40()", "skinService 200(\"C:\\hw\\data/Bento.xml\")", "skinService 180()",
          "skinService 170(-2)"}},
        // No file is named from a missing part: no message 200, the
        // selection is still re-applied.
        {"no component path",
         nullptr,
         [](HostCall& c) { c.answerStr(u"Bento"); },
         [](HostCall& c) { c.answerInt(3); },
         {"skinService 40()", "skinService 180()", "skinService 170(3)"}},
        {"null skin name",
         u"C:\\hw\\",
         [](HostCall& c) { c.answerStr(nullptr); },
         [](HostCall& c) { c.answerInt(3); },
         {"skinService 40()", "skinService 180()", "skinService 170(3)"}},
        {"skin name unanswered",
         u"C:\\hw\\",
         nullptr,
         [](HostCall& c) { c.answerInt(0); },
         {"skinService 40()", "skinService 180()"}},
        {"skin name handled without an answer",
         u"C:\\hw\\",
         answerHandledWithoutStoring,
         [](HostCall& c) { c.answerInt(0); },
         {"skinService 40()", "skinService 180()"}},
        {"selection handled without an answer",
         u"C:\\hw\\",
         [](HostCall& c) { c.answerStr(u"Bento"); },
         answerHandledWithoutStoring,
         {"skinService 40()", "skinService 200(\"C:\\hw\\data/Bento.xml\")", "skinService 180()"}},
        {"selection unanswered",
         u"C:\\hw\\",
         [](HostCall& c) { c.answerStr(u"Bento"); },
         nullptr,
         {"skinService 40()", "skinService 200(\"C:\\hw\\data/Bento.xml\")", "skinService 180()"}},
    };
    for (const Row& r : rows) {
        // The rows share one component. The path is therefore sent each time, null included, to
        // replace the one left by the row before.
        setComponentPath(r.path);
        // Both handlers are replaced for each row too, even by an empty one, or the previous row's
        // answer would remain in force.
        host.services.skin.setHandler(40, r.skin);
        host.services.skin.setHandler(180, r.theme);
        const size_t at = mark();
        EXPECT_TRUE(storedInt(event(400), 0)) << r.name;
        EXPECT_EQ(sent(at), r.expected) << r.name;
    }
}

TEST_F(SkinCallback, Event400LoadsTheFileAgainEveryTimeAndNeverUnloadsIt) {
    setComponentPath(u"C:\\hw\\");
    // The name is set on the service object instead of through a handler, so the service's own
    // handling stays in place and records the loaded parts.
    host.services.skin.skinName = u"Bento";
    event(400);
    host.services.skin.skinName = u"Modern";
    event(400);
    EXPECT_EQ(host.services.skin.loadedParts().size(), 2u);
    // Two parts are loaded at this point, yet disconnecting sends no message 210, because the
    // component keeps no record of data files to unload.
    const size_t at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}))
        << "the data files are not the component's resources";
}

TEST_F(SkinCallback, TheCallbackServiceDeliversEvent400AsAHostWould) {
    setComponentPath(u"C:\\hw\\");
    const size_t at = mark();
    EXPECT_EQ(host.services.callbacks.deliver(hostlib::kSkinEventType, 400, 0, nullptr), 1);
    // The service first asks the callback for its event type with 101 and then delivers the event
    // with 200. The test sets no skin name, so the service's own Default ends up in the file name.
    EXPECT_EQ(
        flow(at),
        Lines({"=> skincallback 101()", "=> skincallback 200(400, 0, null)", "  skinService 40()",
               "  skinService 200(\"C:\\hw\\data/Default.xml\")", "  skinService 180()"}));
}

TEST_F(SkinCallback, OtherEventsAnswerZeroAndOnly700AsksForTheSelection) {
    struct Row {
        int32_t event;
        Lines expected;
    } rows[] = {
        {100, {}},
        {200, {}},
        {300, {}},
        {350, {}},
        {500, {}},
        {710, {}},
        {999, {}},
        {0, {}},
        {-1, {}},
        {401, {}},
        {700, {"skinService 180()"}},
    };
    // With a selection other than 0, a handler that re-applied it would show as skinService
    // 170(5). Event 700 asks with 180 but must stop there.
    host.services.skin.themeSelection = 5;
    for (const Row& r : rows) {
        const size_t at = mark();
        EXPECT_TRUE(storedInt(event(r.event, 9, nullptr), 0)) << "event " << r.event;
        EXPECT_EQ(sent(at), r.expected) << "event " << r.event;
    }
}

TEST_F(SkinCallback, Event600WritesNothingThroughItsPointerWhenTheHandlerAnswersZero) {
    // The pattern makes a write through the pointer visible. The null pointer below must be
    // accepted with the same answer.
    int32_t target = int32_t(0xDEADBEEF);
    EXPECT_TRUE(storedInt(event(600, 1, &target), 0));
    EXPECT_EQ(target, int32_t(0xDEADBEEF));
    EXPECT_TRUE(storedInt(event(600, 1, nullptr), 0));
}

TEST_F(SkinCallback, NotifyWithoutASlotStoresNothing) {
    setComponentPath(u"C:\\hw\\");
    // The call passes no place for a result, so the module must leave out the store and still
    // report the message as handled. Event 400 is used with a path set, so the full load runs
    // before the answer is due.
    const CallOutcome o = host.caller.callNoSlot(skinCallback, 200, 400, 0, 0);
    EXPECT_EQ(o.handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(skinCallback, 101).handled, 1);
}

TEST_F(SkinCallback, WithoutSkinServiceNothingIsSent) {
    // A component that never had a skin service (a reconnection without one
    // would keep the previous service).
    reloadModule();
    setComponentPath(u"C:\\hw\\");
    // The service has to be gone before connect(), since that is where the component receives its
    // services.
    host.services.setAvailable(hostlib::kSkinServiceRow, false);
    connect();
    ASSERT_NE(create(), nullptr);
    for (int32_t e : {400, 700}) {
        const size_t at = mark();
        EXPECT_TRUE(storedInt(event(e), 0)) << "event " << e;
        EXPECT_TRUE(sent(at).empty()) << "event " << e;
    }
}

TEST_F(SkinCallback, AfterDestroyTheCallbackIsNoLongerRegistered) {
    send(component, 410, ResultKind::None);
    EXPECT_FALSE(host.services.callbacks.has(skinCallback));
    // The count of callbacks reached drops to 0, against 1 for the same delivery to a registered
    // callback.
    EXPECT_EQ(host.services.callbacks.deliver(hostlib::kSkinEventType, 400, 0, nullptr), 0);
}

} // namespace
