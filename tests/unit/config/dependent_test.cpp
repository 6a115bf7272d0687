// Viewer registration, event delivery under mutation, and destruction of a
// Dependent, watched through recording viewers.
#include "bfc/depend.h"

#include "bfc/alloc.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using fakehost::HostLog;
using fakehost::RecordingViewer;
using Lines = std::vector<std::string>;

namespace {

// The text below is this GUID as the log prints it, so the two constants change together: the
// trailing bytes 1 and 2 become the group 0102, and the other six the last group, 030405060708.
constexpr Guid kEventGuid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const std::string kEventGuidText = "{11223344-5566-7788-0102-030405060708}";

// A Dependent that logs its registration hook.
class HookedDependent : public Dependent {
public:
    // The name is bound to the DispatchObject address because that is the pointer type callbacks
    // receive; the log can then print "dep" by comparing addresses.
    HookedDependent(HostLog& hostLog, const Guid* guid = nullptr) : Dependent(guid), log(hostLog) {
        log.name(static_cast<DispatchObject*>(this), "dep");
    }
    void viewerRegistered(DispatchObject* viewer, int32_t add) override {
        log.lines.push_back("hook " + log.pointer(viewer) + " add " + std::to_string(add));
    }
    HostLog& log;
};

// The log is declared before the viewers that hold a reference to it, so it outlives them. A
// Dependent local to a test body is destroyed before the fixture, so viewers still registered at
// that point are alive when told of its destruction.
struct DependentTest : ::testing::Test {
    ReportCapture reports;
    HostLog log;
    RecordingViewer a{log, "A"}, b{log, "B"}, c{log, "C"};
};

TEST_F(DependentTest, NewDependentHasNoListAndSendsNothing) {
    HookedDependent dep(log);
    EXPECT_EQ(dep.getViewerList(), nullptr);
    dep.notifyViewers(&kEventGuid, 1, 0, nullptr, 0);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(reports.count(), 0u);
}

// Kind 0 is the callback a viewer gets on registering, and it carries the Dependent's own class
// GUID. It comes before the hook.
TEST_F(DependentTest, RegistrationCallsBackOnceThenRunsHook) {
    HookedDependent dep(log, &kEventGuid);
    fakehost::hostRegisterViewer(&dep, &a, 1);
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 0 event 0 " + kEventGuidText, "hook A add 1"}));
    log.clear();
    fakehost::hostRegisterViewer(&dep, &a, 7); // already registered: nothing at all
    EXPECT_TRUE(log.lines.empty());
    ASSERT_NE(dep.getViewerList(), nullptr);
    EXPECT_EQ(dep.getViewerList()->getNumItems(), 1);
}

// Any nonzero flag means add; the hook receives the raw 5, not a normalised 1.
TEST_F(DependentTest, AddFlagIsPassedToTheHookUnchanged) {
    HookedDependent dep(log);
    dep.registerViewer(&a, 5);
    EXPECT_EQ(log.lines.back(), "hook A add 5");
}

TEST_F(DependentTest, RemovingTheLastViewerFreesTheListAndReRegisteringStartsAgain) {
    HookedDependent dep(log);
    dep.registerViewer(&a, 1);
    dep.registerViewer(&a, 0);
    EXPECT_EQ(dep.getViewerList(), nullptr);
    log.clear();
    dep.registerViewer(&a, 1);
    // No GUID text follows the event number here because this Dependent was built without one.
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 0 event 0", "hook A add 1"}));
    EXPECT_NE(dep.getViewerList(), nullptr);
}

// A viewer that cannot be listed (the list must grow and memory runs out) is
// not registered and hears nothing; the viewers listed before stay, and the
// next events reach them alone.
TEST_F(DependentTest, AViewerThatCannotBeListedLeavesTheOthersRegistered) {
    HookedDependent dep(log, &kEventGuid);
    std::vector<std::unique_ptr<RecordingViewer>> listed;
    for (int i = 0; i < 128; i++) { // one growth step of the list
        listed.push_back(std::make_unique<RecordingViewer>(log, "V" + std::to_string(i)));
        dep.registerViewer(listed.back().get(), 1);
    }
    ASSERT_EQ(dep.getViewerList()->getNumItems(), 128);
    log.clear();
    {
        bfc_test::NoMemory none;
        dep.registerViewer(&a, 1);
    }
    EXPECT_TRUE(log.lines.empty()) << "neither told nor hooked";
    ASSERT_NE(dep.getViewerList(), nullptr);
    EXPECT_EQ(dep.getViewerList()->getNumItems(), 128);
    EXPECT_EQ(dep.getViewerList()->haveItem(&a), 0);
    dep.notifyViewers(&kEventGuid, 7, 0, nullptr, 0);
    EXPECT_EQ(log.lines.size(), 128u);
    EXPECT_EQ(log.lines.front(), "V0: dep kind 1000 event 7 " + kEventGuidText);
    EXPECT_EQ(log.lines.back(), "V127: dep kind 1000 event 7 " + kEventGuidText);
    for (auto& v : listed)
        dep.registerViewer(v.get(), 0);
}

TEST_F(DependentTest, RemovalCornerCases) {
    HookedDependent dep(log);
    dep.registerViewer(&b, 0); // no list: not even the hook
    dep.registerViewer(nullptr, 1);
    dep.registerViewer(nullptr, 0);
    EXPECT_TRUE(log.lines.empty());

    dep.registerViewer(&a, 1);
    log.clear();
    // Unlike the removal from a missing list above, this one gets as far as the hook, so a hook
    // must not take add 0 as proof that the viewer had been registered.
    dep.registerViewer(&b, 0); // not registered: list unchanged, hook still runs
    EXPECT_EQ(log.lines, (Lines{"hook B add 0"}));
    ASSERT_NE(dep.getViewerList(), nullptr);
    EXPECT_EQ(dep.getViewerList()->getNumItems(), 1);
    EXPECT_EQ(dep.getViewerList()->getItem(0), &a);
}

TEST_F(DependentTest, EventsGoToEveryViewerInOrderOrOnlyToTheTarget) {
    HookedDependent dep(log);
    dep.registerViewer(&a, 1);
    dep.registerViewer(&b, 1);
    log.clear();
    const char16_t text[] = u"Color";
    // The cast is needed because the data parameter is a non-const pointer. Length 5 counts the
    // characters of "Color" without the terminator.
    dep.notifyViewers(&kEventGuid, 300, 9, const_cast<char16_t*>(text), 5);
    EXPECT_EQ(
        log.lines,
        (Lines{"A: dep kind 1000 event 300 " + kEventGuidText + " param 9 ptr \"Color\" len 5",
               "B: dep kind 1000 event 300 " + kEventGuidText + " param 9 ptr \"Color\" len 5"}));
    log.clear();
    // The last argument narrows delivery to one viewer, which must still be in the list.
    dep.notifyViewers(&kEventGuid, 1, 0, nullptr, 0, &b);
    EXPECT_EQ(log.lines, (Lines{"B: dep kind 1000 event 1 " + kEventGuidText}));
    log.clear();
    dep.notifyViewers(&kEventGuid, 1, 0, nullptr, 0, &c); // not registered: nobody
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(DependentTest, NullClassGuidOnADependentWithoutOneIsReportedAndStillDelivered) {
    HookedDependent dep(log);
    dep.registerViewer(&a, 1);
    log.clear();
    dep.notifyViewers(nullptr, 5, 0, nullptr, 0);
    // The reported expression dereferences the pointer, so null has already been replaced by the
    // Dependent's own GUID, here the invalid one. The whole text is compared, so the expression,
    // name and 181 must stay in step with the code that reports them.
    ASSERT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "*classguid != INVALID_GUID", "bfc/depend", 181)}));
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 1000 event 5"}));
}

TEST_F(DependentTest, InvalidGuidIsReportedEvenWithoutViewers) {
    HookedDependent dep(log);
    dep.notifyViewers(&INVALID_GUID, 5, 0, nullptr, 0);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "*classguid != INVALID_GUID", "bfc/depend", 181)}));
}

// The null check comes after the early return for having no viewers, the reverse of the
// INVALID_GUID check in notifyViewers, which reports with no viewer registered.
TEST_F(DependentTest, SendEventWithNullGuidIsReportedOnlyWhenViewersExist) {
    HookedDependent dep(log, &kEventGuid);
    dep.sendEvent(nullptr, 1000, 1, 0, nullptr, 0, nullptr);
    EXPECT_EQ(reports.count(), 0u);
    dep.registerViewer(&a, 1);
    log.clear();
    dep.sendEvent(nullptr, 1000, 1, 0, nullptr, 0, nullptr);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{
                                 ReportCapture::text("classguid != NULL", "bfc/depend", 188)}));
    // The own class GUID stands in, so the viewer never reads through null.
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 1000 event 1 " + kEventGuidText}));
}

TEST_F(DependentTest, DeliveryWalksTheListAsItWasWhenTheEventStarted) {
    HookedDependent dep(log);
    dep.registerViewer(&a, 1);
    dep.registerViewer(&b, 1);
    // Removing A and then B empties the live list and frees it, and adding C builds a new one, all
    // while the event is still under way. The walk therefore has to run on its own copy. The
    // nested calls finish inside A's callback, which puts their lines between A's and B's.
    a.onCallback = [&](DispatchObject*, int32_t kind, int32_t, void*) {
        if (kind == 1000) {
            dep.registerViewer(&a, 0); // removes itself
            dep.registerViewer(&b, 0); // removes a later one, which still gets it
            dep.registerViewer(&c, 1); // added during the event: does not get it
        }
    };
    log.clear();
    dep.notifyViewers(&kEventGuid, 7, 0, nullptr, 0);
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 1000 event 7 " + kEventGuidText, "hook A add 0",
                                "hook B add 0", "C: dep kind 0 event 0", "hook C add 1",
                                "B: dep kind 1000 event 7 " + kEventGuidText}));
}

// Kind 100 announces destruction. No hook lines are expected for the removals: the HookedDependent
// part is already gone when the base destructor runs, so its override can no longer be reached.
TEST_F(DependentTest, DestructionTellsEveryViewerAndFreesTheListEvenWhenOneLeaves) {
    auto* dep = new HookedDependent(log);
    dep->registerViewer(&a, 1);
    dep->registerViewer(&b, 1);
    a.onCallback = [&](DispatchObject* d, int32_t kind, int32_t, void*) {
        if (kind == 100)
            fakehost::hostRegisterViewer(d, &a, 0);
    };
    b.onCallback = [&](DispatchObject* d, int32_t kind, int32_t, void*) {
        if (kind == 100)
            fakehost::hostRegisterViewer(d, &b, 0); // the last one: frees the list
    };
    log.clear();
    delete dep; // under ASan: no double free, no leak
    EXPECT_EQ(log.lines, (Lines{"A: dep kind 100 event 0", "B: dep kind 100 event 0"}));
}

// Destruction tells every viewer that was registered when it began, in
// order, whatever the viewers do meanwhile, and also when the heap has no
// memory for the walk's copy of the list: a viewer left untold would keep a
// pointer to a destroyed object.
TEST_F(DependentTest, DestructionTellsEveryViewerEvenWithoutMemory) {
    enum class Act { Nothing, ARemovesItself, ARemovesB, AAddsC, EachRemovesItself };
    struct Row {
        const char* name;
        Act act;
    };
    const Row rows[] = {{"viewers do nothing", Act::Nothing},
                        {"A removes itself", Act::ARemovesItself},
                        {"A removes B, who is still told", Act::ARemovesB},
                        {"A adds C, who is not told", Act::AAddsC},
                        {"each removes itself", Act::EachRemovesItself}};
    const Lines expected = {"A: dep kind 100 event 0", "B: dep kind 100 event 0"};
    for (const Row& row : rows) {
        for (const bool shortOfMemory : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (shortOfMemory ? ", no memory" : ""));
            auto* dep = new HookedDependent(log);
            dep->registerViewer(&a, 1);
            dep->registerViewer(&b, 1);
            a.onCallback = [&](DispatchObject* d, int32_t kind, int32_t, void*) {
                if (kind != 100)
                    return;
                if (row.act == Act::ARemovesItself || row.act == Act::EachRemovesItself)
                    fakehost::hostRegisterViewer(d, &a, 0);
                else if (row.act == Act::ARemovesB)
                    fakehost::hostRegisterViewer(d, &b, 0);
                else if (row.act == Act::AAddsC)
                    fakehost::hostRegisterViewer(d, &c, 1);
            };
            b.onCallback = [&](DispatchObject* d, int32_t kind, int32_t, void*) {
                if (kind == 100 && row.act == Act::EachRemovesItself)
                    fakehost::hostRegisterViewer(d, &b, 0);
            };
            log.clear();
            if (shortOfMemory)
                bfc::allocFailAfter(0, true);
            delete dep; // under ASan: no double free, no leak
            bfc::allocFailAfter(-1);
            Lines got;
            for (const std::string& line : log.lines)
                if (line.find("kind 100") != std::string::npos)
                    got.push_back(line);
            EXPECT_EQ(got, expected);
            a.onCallback = nullptr;
            b.onCallback = nullptr;
        }
    }
}

TEST_F(DependentTest, AViewerMayDestroyTheDependentWhileBeingTold) {
    auto* dep = new HookedDependent(log);
    dep->registerViewer(&a, 1);
    dep->registerViewer(&b, 1);
    a.onCallback = [&](DispatchObject*, int32_t kind, int32_t, void*) {
        // The kind test prevents a second delete, since the destructor calls A again with kind
        // 100.
        if (kind == 1000)
            delete dep;
    };
    log.clear();
    dep->notifyViewers(&kEventGuid, 3, 0, nullptr, 0);
    // The nested destruction reaches both viewers first, then the outer walk resumes with B. By
    // then the object is gone: the walk must not touch its members, and B may use the pointer as
    // an address but not call through it.
    EXPECT_EQ(log.lines,
              (Lines{"A: dep kind 1000 event 3 " + kEventGuidText, "A: dep kind 100 event 0",
                     "B: dep kind 100 event 0", "B: dep kind 1000 event 3 " + kEventGuidText}));
}

// The answer of a delivery: true when every viewer could be told (also when
// there is none), false when the list could not be copied for the walk, and
// then nobody was told.
TEST_F(DependentTest, DeliveryAnswersWhetherTheViewersCouldBeTold) {
    HookedDependent dep(log);
    EXPECT_TRUE(dep.notifyViewers(&kEventGuid, 1, 0, nullptr, 0)) << "no viewer: nothing missed";
    dep.registerViewer(&a, 1);
    dep.registerViewer(&b, 1);
    log.clear();
    {
        bfc_test::NoMemory none;
        EXPECT_FALSE(dep.notifyViewers(&kEventGuid, 2, 0, nullptr, 0));
        // Naming a single target does not avoid the failure, because the copy is made before the
        // target is picked out.
        EXPECT_FALSE(dep.sendEvent(&kEventGuid, 1000, 2, 0, nullptr, 0, &b));
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(dep.notifyViewers(&kEventGuid, 3, 0, nullptr, 0, &b));
    EXPECT_EQ(log.lines, (Lines{"B: dep kind 1000 event 3 " + kEventGuidText}));
    dep.registerViewer(&a, 0);
    dep.registerViewer(&b, 0);
}

TEST_F(DependentTest, MessageTable) {
    HookedDependent dep(log, &kEventGuid);
    unsigned char slot[16];

    // 20 with a GUID: the base knows no interface and stores null.
    void* answer = &dep;
    // The answer starts as a non-null address, so a null result shows that the handler wrote it.
    EXPECT_EQ(callWithDefault(&dep, 20, answer, &kEventGuid), nullptr);

    // 20 with a null GUID pointer: null stored, handled.
    const Guid* noGuid = nullptr;
    // Each params entry points to an argument's value, so this is the address of a null Guid
    // pointer, not a null entry.
    void* param = &noGuid;
    void* params[] = {param};
    std::memset(slot, 0xAB, sizeof slot);
    EXPECT_EQ(dep.dispatch(20, slot, params, 1), 1);
    void* stored = &dep;
    // The slot is a plain byte array with no pointer alignment guaranteed, so the value is copied
    // out rather than read through a cast.
    std::memcpy(&stored, slot, sizeof stored);
    EXPECT_EQ(stored, nullptr);

    // Unknown messages: 0 and the slot untouched.
    for (int32_t msg : {0, 11, 21, 1000}) {
        // Refilled for each message, because message 20 has left a null in the slot and any byte
        // other than 0xAB must come from the message under test.
        std::memset(slot, 0xAB, sizeof slot);
        EXPECT_EQ(dep.dispatch(msg, slot, params, 1), 0) << "message " << msg;
        for (unsigned char byte : slot)
            ASSERT_EQ(byte, 0xAB) << "message " << msg;
    }
    EXPECT_TRUE(log.lines.empty());
}

// A viewer of the module's own: what a dependent sends it (message 10, seven
// arguments) arrives decoded in its callback, whose answer goes back to the
// sender; no other message reaches the callback or its result slot.
class ModuleViewer : public DependentViewer {
public:
    int32_t viewerCallback(DispatchObject* dependent, const Guid* classguid, int32_t kind,
                           int32_t event, int32_t param, void* ptr, int32_t len) override {
        calls++;
        got = {dependent, classguid, kind, event, param, ptr, len};
        return 42;
    }
    struct Args {
        DispatchObject* dependent;
        const Guid* classguid;
        int32_t kind, event, param;
        void* ptr;
        int32_t len;
    };
    Args got{};
    int calls = 0;
};

TEST(DependentViewerTest, DecodesTheCallbackAndAnswersNoOtherMessage) {
    ModuleViewer viewer;
    Dependent dep(&kEventGuid);
    int payload = 0;
    EXPECT_EQ(sendViewerCallback(&viewer, &dep, &kEventGuid, 1000, 300, 7, &payload, 12), 42);
    ASSERT_EQ(viewer.calls, 1);
    EXPECT_EQ(viewer.got.dependent, static_cast<DispatchObject*>(&dep));
    EXPECT_EQ(viewer.got.classguid, &kEventGuid);
    EXPECT_EQ(viewer.got.kind, 1000);
    EXPECT_EQ(viewer.got.event, 300);
    EXPECT_EQ(viewer.got.param, 7);
    EXPECT_EQ(viewer.got.ptr, &payload);
    EXPECT_EQ(viewer.got.len, 12);

    for (int32_t msg : {0, 9, 11, 20, 100, -10}) {
        int32_t slot = 0x5EED;
        EXPECT_EQ(viewer.dispatch(msg, &slot, nullptr, 0), 0) << "message " << msg;
        EXPECT_EQ(slot, 0x5EED) << "message " << msg;
    }
    EXPECT_EQ(viewer.calls, 1);
}

} // namespace
