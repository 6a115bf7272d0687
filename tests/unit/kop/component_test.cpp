// The component frame: the component's message table, the connection to the
// host's services, its lifecycle with resources, and a host that re-enters it
// from inside the service calls it receives.
#include "api/kop/kopclient.h"

#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fakehost::FakeRegistry;
using fakehost::FakeServices;
using fakehost::HostLog;
using fakehost::RecordingViewer;
using fakehost::send;
using Lines = std::vector<std::string>;

namespace {

// The value differs from the default parent GUID and is not all zero, so a test can tell the
// component's own GUID from a default answer.
constexpr Guid kTestGuid = {0x0A0B0C0D, 0x1A1B, 0x2A2B, {1, 2, 3, 4, 5, 6, 7, 8}};
// GUID text that the viewer's log line carries for event 400 of the item.
const std::string kItemEvent = "{B4BE480E-2005-457C-A445-294F12387E74}";

// Concrete component whose lifecycle hooks write into the same log as the fake services, so one
// list of lines shows the order of hooks and service calls together.
class TestComponent : public ComponentClient {
public:
    // The item and dependent bases are named separately because log lines refer to objects by base
    // pointer: service calls show "item" and viewer callbacks show "itemdep". A null itemName is
    // allowed; the item then takes the display name "Test" when the component connects.
    TestComponent(HostLog& hostLog, const char16_t* itemName)
        : ComponentClient(itemName), log(hostLog) {
        log.name(static_cast<CfgItem*>(this), "item");
        log.name(static_cast<Dependent*>(this), "itemdep");
    }
    const char16_t* getName() override { return u"Test"; }
    Guid getGuid() override { return kTestGuid; }
    void onCreate() override { log.lines.push_back("onCreate"); }
    void onDestroy() override { log.lines.push_back("onDestroy"); }
    void onServicesConnected() override { log.lines.push_back("onServicesConnected"); }
    void onNotifyE305() override { log.lines.push_back("onNotifyE305"); }
    // DispatchObject is reached through more than one base (CfgItem converts to it as well), so
    // the step through Component picks the one that answers component messages. Sending to the
    // CfgItem side would address the item instead.
    DispatchObject* obj() { return static_cast<Component*>(this); }
    HostLog& log;
};

// Resource that logs each step of its life and can run a hook inside load or unload, which is how
// the tests send messages from the middle of a walk. The log is held by reference and written in
// the destructor, so it must outlive the resource.
class LoggingResource : public ComponentResource {
public:
    // deleteIt is 1 for a heap resource that the component deletes on 410, and 0 for one that
    // stays with the caller, such as an object on the stack.
    LoggingResource(HostLog& hostLog, std::string resName, int32_t deleteIt = 1)
        : log(hostLog), name(std::move(resName)), deleteFlag(deleteIt) {}
    ~LoggingResource() override { log.lines.push_back(name + " deleted"); }
    int32_t deleteOnDestroy() override { return deleteFlag; }
    void onServicesConnected() override { log.lines.push_back(name + " connected"); }
    // The line is logged before the hook runs, so whatever the hook triggers appears after
    // "unload" in the log. load() keeps the same order.
    void unload() override {
        log.lines.push_back(name + " unload");
        if (onUnload)
            onUnload();
    }
    void load() override {
        log.lines.push_back(name + " load");
        if (onLoad)
            onLoad();
    }
    HostLog& log;
    std::string name;
    int32_t deleteFlag;
    std::function<void()> onLoad;   // runs inside the load walk
    std::function<void()> onUnload; // runs inside the unload walk
};

// Shared fixture. The service pointers are global, so they are reset on both sides of a test to
// keep pointers to one test's fakes from reaching the next.
struct ComponentTest : ::testing::Test {
    void SetUp() override { kop::resetServices(); }
    // A stack resource registered with comp must be off the list before the test body returns: the
    // 410 here asks each listed resource whether to delete it, and the stack object would be gone
    // by then.
    void TearDown() override {
        kop::resetServices();
        send(comp.obj(), 410); // only destroy deletes the resources
    }

    // Declaration order matters: members are destroyed in reverse, so comp goes first while the
    // log, the services and the registry it may still use are alive.
    ReportCapture reports;
    HostLog log;
    FakeServices services{log};
    FakeRegistry registry{log};
    TestComponent comp{log, u"Color themes"};
};

// Each row sends one message to a component that has not been connected or configured, and checks
// both whether it was handled and what it stored in the reply.
TEST_F(ComponentTest, MessageTable) {
    struct Row {
        int32_t msg;
        int32_t p0;
        int kind; // 0 stores nothing, 1 int, 2 pointer, 3 not handled
        Word expected;
    };
    // The component exposes exactly one item: 800 answers it for index 0 and null for 1 and -1.
    // 910 and 1200 answer null because no 900 or 1100 has come yet. 400 is handled yet stores
    // nothing, which differs from 101 and 0, which are not handled at all.
    const Row rows[] = {
        {420, 3, 1, 0},
        {600, 3, 1, 0},
        {800, 0, 2,
         reinterpret_cast<Word>(static_cast<DispatchObject*>(static_cast<CfgItem*>(&comp)))},
        {800, 1, 2, 0},
        {800, -1, 2, 0},
        {910, 0, 2, 0},
        {1200, 0, 2, 0},
        {400, 0, 0, 0},
        {101, 0, 3, 0},
        {0, 0, 3, 0},
    };
    for (const Row& row : rows) {
        const auto reply = send(comp.obj(), row.msg, row.p0, 0, 0, 0, 0);
        SCOPED_TRACE("message " + std::to_string(row.msg) + " p0 " + std::to_string(row.p0));
        EXPECT_EQ(reply.handled, row.kind == 3 ? 0 : 1);
        if (row.kind == 0 || row.kind == 3)
            EXPECT_TRUE(reply.untouched());
        else if (row.kind == 1)
            EXPECT_EQ(reply.asInt(), int32_t(row.expected));
        else
            EXPECT_EQ(reinterpret_cast<Word>(reply.asPtr()), row.expected);
    }
    EXPECT_EQ(fakehost::narrow(send(comp.obj(), 100).asText()), "\"Test\"");
    // A GUID is 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing the raw bytes covers every
    // field.
    const auto guid = send(comp.obj(), 120);
    EXPECT_EQ(std::memcmp(guid.slot, &kTestGuid, 16), 0);
}

// 900 and 1100 set values that 910 and 1200 read back. Only the addresses of a and b matter; the
// last one sent wins.
TEST_F(ComponentTest, ModuleHandleAndComponentPath) {
    int a = 0, b = 0;
    send(comp.obj(), 900, static_cast<void*>(&a));
    send(comp.obj(), 900, static_cast<void*>(&b));
    EXPECT_EQ(send(comp.obj(), 910).asPtr(), &b);

    const char16_t path[] = u"C:\\hw\\";
    EXPECT_TRUE(send(comp.obj(), 1100, path).untouched());
    const auto got = send(comp.obj(), 1200);
    // A different pointer with the same text shows that the component answers from its own copy of
    // the path, not from the sender's buffer.
    EXPECT_NE(got.asText(), path);
    EXPECT_EQ(fakehost::narrow(got.asText()), "\"C:\\hw\\\"");
    // A null path clears the stored one, so 1200 answers null again as it did before any path was
    // set.
    send(comp.obj(), 1100, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(send(comp.obj(), 1200).asPtr(), nullptr);
}

// Covers a full connect against a registry that has a factory for every row, and fixes the exact
// order of lookups and callbacks.
TEST_F(ComponentTest, ConnectLooksUpEveryRowInOrderThenRegistersTheNamedItem) {
    // Only the row 4 factory yields a service; the others answer null. Row 4 has to be real
    // because the item is registered through the config service, which gives the "config.10(item)"
    // line.
    for (int32_t row = 1; row <= kop::SERVICE_ROW_COUNT; row++)
        registry.offer(row, row == 4 ? &services.config : nullptr);
    comp.registerResource(new LoggingResource(log, "R"));

    EXPECT_TRUE(send(comp.obj(), 210, static_cast<DispatchObject*>(&registry)).untouched());
    Lines expected;
    // Each row costs two calls, the lookup by GUID and then the request to the factory found, and
    // a row is finished before the next begins.
    for (int32_t row = 1; row <= kop::SERVICE_ROW_COUNT; row++) {
        expected.push_back("registry.50(" + fakehost::guidText(kop::serviceRowGuid(row)) + ")");
        expected.push_back("factory" + std::to_string(row) + ".300(1)");
    }
    // Resources hear of the connection first, then the item is registered, and the component's own
    // hook comes last, so onServicesConnected runs with both steps behind it.
    expected.insert(expected.end(), {"R connected", "config.10(item)", "onServicesConnected"});
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(serviceApi, &registry);
    EXPECT_EQ(configService, &services.config);
    // The qualified call reads the item's name, given to the constructor; a plain comp.getName()
    // would answer "Test".
    EXPECT_EQ(fakehost::narrow(comp.CfgItemI::getName()), "\"Color themes\"");
    EXPECT_TRUE(guidEquals(comp.CfgItemI::getGuid(), kTestGuid));
    // No parent was set before connecting, so the default applies. Its text is checked too, so
    // that a changed constant fails here and does not just agree with itself.
    EXPECT_TRUE(guidEquals(comp.getParentGuid(), ComponentClient::DEFAULT_PARENT_GUID));
    EXPECT_EQ(fakehost::guidText(comp.getParentGuid()), "{99CFD75C-1CA7-49E5-B8C0-7D78AA443C10}");
}

TEST_F(ComponentTest, RowWithoutFactoryKeepsItsServiceAndAnEmptyFactoryClearsIt) {
    registry.offer(13, &services.skin);
    registry.offer(1, &services.app);
    send(comp.obj(), 210, static_cast<DispatchObject*>(&registry));
    // Fatal on failure, because the later check that the pointer was kept means nothing unless
    // this first connect stored it.
    ASSERT_EQ(skinService, &services.skin);
    registry.withdraw(13);      // no factory: keeps the previous pointer
    registry.offer(1, nullptr); // a factory that answers nothing: null
    send(comp.obj(), 210, static_cast<DispatchObject*>(&registry));
    EXPECT_EQ(skinService, &services.skin);
    EXPECT_EQ(appService, nullptr);
}

// Connecting fills in only what is still missing: the null item name becomes the display name,
// while a parent GUID set beforehand is left alone.
TEST_F(ComponentTest, UnnamedItemGetsTheDisplayNameAndParentSetEarlierStays) {
    TestComponent unnamed(log, nullptr);
    RecordingViewer viewer(log, "V");
    fakehost::hostRegisterViewer(static_cast<Dependent*>(&unnamed), &viewer, 1);
    const Guid parent = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    unnamed.setParentGuid(parent);
    services.install();
    log.clear();
    // A null registry gives nothing to look up, so the services put in place by install() stay in
    // use and the log has no registry lines.
    send(unnamed.obj(), 210, static_cast<DispatchObject*>(nullptr));
    // The viewer hears event 400 before the config service is told about the item.
    EXPECT_EQ(log.lines, (Lines{"V: itemdep kind 1000 event 400 " + kItemEvent, "config.10(item)",
                                "onServicesConnected"}));
    EXPECT_EQ(fakehost::narrow(unnamed.CfgItemI::getName()), "\"Test\"");
    EXPECT_TRUE(guidEquals(unnamed.getParentGuid(), parent));
    // The viewer was declared after the component and is destroyed first, so it is taken off here;
    // otherwise the component's teardown could call a dead viewer.
    fakehost::hostRegisterViewer(static_cast<Dependent*>(&unnamed), &viewer, 0);
}

// Message 500 branches on its first argument: 0xE303 walks the resources, 0xE305 runs the
// component's hook and 0xE304 does neither. All three answer 0, whatever the remaining arguments
// hold.
TEST_F(ComponentTest, NotifyLoadsEveryResourceOrRunsTheHookAndAnswersOnNotify) {
    comp.registerResource(new LoggingResource(log, "R1"));
    comp.registerResource(new LoggingResource(log, "R2"));
    log.clear();
    struct Row {
        int32_t msg;
        Lines expected;
    } rows[] = {{0xE303, {"R1 load", "R2 load"}}, {0xE305, {"onNotifyE305"}}, {0xE304, {}}};
    for (const Row& row : rows) {
        log.clear();
        const auto reply = send(comp.obj(), 500, row.msg, 1, 2, 3, 4);
        EXPECT_EQ(reply.asInt(), 0) << "notification " << row.msg;
        EXPECT_EQ(log.lines, row.expected) << "notification " << row.msg;
    }
}

// Destroy takes every resource off the list but deletes only those whose deleteOnDestroy() is not
// 0, so K leaves the list alive. A later disconnect finds nothing to unload and just deregisters
// the item.
TEST_F(ComponentTest, DestroyDeletesTheResourcesAndDisconnectThenOnlyDeregisters) {
    services.install();
    comp.registerResource(new LoggingResource(log, "R1"));
    comp.registerResource(new LoggingResource(log, "R2"));
    LoggingResource kept(log, "K", 0); // not the component's to delete
    comp.registerResource(&kept);
    log.clear();
    send(comp.obj(), 410);
    EXPECT_EQ(log.lines, (Lines{"onDestroy", "R1 deleted", "R2 deleted"}));
    EXPECT_EQ(comp.getResources().getNumItems(), 0);
    log.clear();
    send(comp.obj(), 1000);
    EXPECT_EQ(log.lines, (Lines{"config.20(item)"}));
}

// Disconnect unloads but does not give up ownership: both resources stay listed, and the fixture's
// final 410 deletes them.
TEST_F(ComponentTest, DisconnectUnloadsInOrderAndKeepsTheResources) {
    services.install();
    comp.registerResource(new LoggingResource(log, "R1"));
    comp.registerResource(new LoggingResource(log, "R2"));
    log.clear();
    send(comp.obj(), 1000);
    EXPECT_EQ(log.lines, (Lines{"R1 unload", "R2 unload", "config.20(item)"}));
    EXPECT_EQ(comp.getResources().getNumItems(), 2);
}

// Only destroy (410) deletes resources: the destructor of a component that
// never had it lets go of the list and deletes nothing, so a component that
// frees its own resources at detach does not have them freed twice.
TEST_F(ComponentTest, DestructorEmptiesTheListWithoutDeletingTheResources) {
    services.install();
    // The delete in this destructor runs before the base destructors, so the base then lets go of
    // a list whose entry already points to freed memory. It must drop the entry without calling
    // into it.
    class SelfCleaning : public TestComponent {
    public:
        SelfCleaning(HostLog& hostLog, LoggingResource* own)
            : TestComponent(hostLog, u"x"), mine(own) {
            registerResource(mine);
        }
        ~SelfCleaning() override { delete mine; }
        LoggingResource* mine;
    };
    // Owned by the test: the component goes out of scope without a 410, so r1 has to survive it
    // and be deleted by hand below.
    auto* r1 = new LoggingResource(log, "R1");
    {
        TestComponent local(log, u"x");
        local.registerResource(r1);
        // Declared after the component, so it is destroyed first and is still on the list when the
        // component's destructor runs. That destructor may not touch the listed objects either.
        LoggingResource kept(log, "K", 0);
        local.registerResource(&kept);
        log.clear();
        { SelfCleaning cleaning(log, new LoggingResource(log, "S")); } // under ASan: S freed once
        EXPECT_EQ(log.lines, (Lines{"S deleted"}));
        log.clear();
    }
    EXPECT_EQ(log.lines, (Lines{"K deleted"})) << "R1 still alive, K gone with its scope";
    log.clear();
    delete r1;
    EXPECT_EQ(log.lines, (Lines{"R1 deleted"}));
}

// The walks of 0xE303 and 1000 reach every resource, in order, whichever
// allocation fails (once, or from there on): none stays unloaded, or loaded,
// because the walk's copy of the list could not be made.
TEST_F(ComponentTest, LoadAndUnloadWalksReachEveryResourceWithoutMemory) {
    services.install();
    struct Row {
        const char* name;
        int32_t msg;
        Lines expected;
    };
    // The three messages that walk the list: load, unload and connect. Only the unload row ends
    // with a config line, from deregistering the item.
    const Row rows[] = {
        {"0xE303", 500, {"R1 load", "R2 load", "R3 load"}},
        {"1000", 1000, {"R1 unload", "R2 unload", "R3 unload", "config.20(item)"}},
        {"210", 210, {"R1 connected", "R2 connected", "R3 connected"}},
    };
    for (const Row& row : rows) {
        for (const bool every : {false, true}) {
            // Moves the failure one allocation further each round until a round finishes without
            // reaching it. If a walk made 2 allocations, n = 0 and n = 1 would hit and n = 2 would
            // end the loop, since a count of 2 is not above 2.
            for (int64_t n = 0;; n++) {
                SCOPED_TRACE(std::string(row.name) + (every ? ", every" : ", one") +
                             " allocation failing after " + std::to_string(n));
                TestComponent local(log, u"x");
                // Registration happens before the failure is armed, so the list is complete and
                // only the walk itself runs short of memory.
                for (const char* name : {"R1", "R2", "R3"})
                    ASSERT_TRUE(local.registerResource(new LoggingResource(log, name)));
                log.clear();
                bfc::allocCountReset();
                bfc::allocFailAfter(n, every);
                if (row.msg == 500)
                    send(local.obj(), 500, 0xE303, 0, 0, 0, 0);
                else if (row.msg == 210)
                    send(local.obj(), 210, static_cast<DispatchObject*>(&registry));
                else
                    send(local.obj(), row.msg);
                // Read before the failure is lifted and before the clean-up below, so the count
                // covers only the message under test.
                const bool hit = bfc::allocCount() > n;
                bfc::allocFailAfter(-1);
                Lines got;
                // Keeps the resource lines and the deregistration. The capital R matters:
                // "registry" lines start with a small r and are dropped, as are the hook and
                // "config.10" lines of the connect row.
                for (const std::string& line : log.lines)
                    if (line[0] == 'R' || line.rfind("config.20", 0) == 0)
                        got.push_back(line);
                EXPECT_EQ(got, row.expected);
                log.clear();
                // The destructor deletes no resources, so each round needs its own 410 to free the
                // three it created.
                send(local.obj(), 410);
                if (!hit)
                    break;
                // Stops the loop if the walk keeps allocating without end.
                ASSERT_LT(n, 100);
            }
        }
    }
}

// Without memory for a walk's copy, a 410 from inside the walk ends it: the
// resources it took off the list are deleted when the walk has ended, and
// are not visited after they left the list.
TEST_F(ComponentTest, DestroyInsideAWalkWithoutACopyEndsTheWalk) {
    services.install();
    TestComponent owner{log, u"Color themes"};
    auto* a = new LoggingResource(log, "A");
    ASSERT_TRUE(owner.registerResource(a));
    ASSERT_TRUE(owner.registerResource(new LoggingResource(log, "B")));
    // The hook lifts the failure before it sends 410, so only the unload walk lacks its copy; the
    // destroy itself has memory.
    a->onUnload = [&] {
        bfc::allocFailAfter(-1);
        send(owner.obj(), 410);
    };
    log.clear();
    // Armed before the message, so the very first allocation, and every one after it, fails.
    bfc::allocFailAfter(0, true);
    send(owner.obj(), 1000);
    bfc::allocFailAfter(-1);
    // B is deleted without a "B unload" line: the walk runs over the live list, which the 410
    // emptied. With a copy, the walk would have gone on to B. The deletions come before the item
    // is deregistered.
    EXPECT_EQ(log.lines,
              (Lines{"A unload", "onDestroy", "A deleted", "B deleted", "config.20(item)"}));
    EXPECT_EQ(owner.getResources().getNumItems(), 0);
}

// The second registration is refused and leaves the list as it was, so the final 410 deletes the
// resource once.
TEST_F(ComponentTest, RegisteringAResourceTwiceIsReportedAndListsItOnce) {
    auto* res = new LoggingResource(log, "R"); // the component's from here on
    EXPECT_TRUE(comp.registerResource(res));
    EXPECT_FALSE(comp.registerResource(res));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "!resources.haveItem(res)", "api/kop/kopclient", 331)}));
    EXPECT_EQ(comp.getResources().getNumItems(), 1);

    // No resource at all is refused without a report.
    reports.clear();
    EXPECT_FALSE(comp.registerResource(nullptr));
    EXPECT_EQ(reports.count(), 0u);
    EXPECT_EQ(comp.getResources().getNumItems(), 1);
}

// A skin file registered without a name is listed like any other; its load
// then reports the missing name (as a resource made without one does).
TEST_F(ComponentTest, ASkinFileWithoutANameIsRegisteredAndReportedWhenLoaded) {
    services.install();
    comp.registerSkinFile(nullptr, PATH_AS_GIVEN);
    ASSERT_EQ(comp.getResources().getNumItems(), 1);
    log.clear();
    send(comp.obj(), 500, 0xE303, 0, 0, 0, 0);
    // The reports were not cleared after registration, so a single expected text also shows that
    // registering the nameless file reported nothing.
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "!filename.isempty()", "api/kop/kopclient", 172)}));
}

// Each service row reads the pointer its lookup stored, rows 1 to 13; there
// is no row 0 and none past 13.
TEST_F(ComponentTest, EachServiceRowReadsItsOwnPointer) {
    registry.offer(1, &services.app);
    registry.offer(4, &services.config);
    registry.offer(13, &services.skin);
    send(comp.obj(), 210, static_cast<DispatchObject*>(&registry));
    EXPECT_EQ(kop::serviceAtRow(1), appService);
    EXPECT_EQ(kop::serviceAtRow(1), static_cast<DispatchObject*>(&services.app));
    EXPECT_EQ(kop::serviceAtRow(4), static_cast<DispatchObject*>(&services.config));
    EXPECT_EQ(kop::serviceAtRow(13), static_cast<DispatchObject*>(&services.skin));
    // Row 2 was not offered by the registry, and the fixture had reset all pointers, so it reads
    // as null.
    EXPECT_EQ(kop::serviceAtRow(2), nullptr);
    for (int32_t row : {0, -1, 14}) {
        EXPECT_EQ(kop::serviceAtRow(row), nullptr) << "row " << row;
        EXPECT_TRUE(guidEquals(kop::serviceRowGuid(row), INVALID_GUID)) << "row " << row;
    }
    send(comp.obj(), 1000);
}

// Fails one allocation per round, a later one each time, and accepts two outcomes: the file is not
// listed, or it is listed with its full name.
TEST_F(ComponentTest, RegisterSkinFileUnderFailingAllocationsRegistersWholeOrNothing) {
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        TestComponent local(log, u"x");
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        local.registerSkinFile(u"xml/a.xml", PATH_AS_GIVEN);
        const int64_t attempts = bfc::allocCount();
        bfc::allocFailAfter(-1);
        const int32_t listed = local.getResources().getNumItems();
        ASSERT_LE(listed, 1);
        // Sends 410 on every way out of the round from here on, including a failed assertion and
        // the break. It is declared after local and so runs before the component's destructor,
        // which would leave the resource undeleted.
        struct Destroy {
            TestComponent& c;
            ~Destroy() { send(c.obj(), 410); }
        } destroyAtEnd{local};
        if (listed == 1) {
            // The cast holds because registerSkinFile is the only thing that adds to this list.
            const auto* res = static_cast<const SkinFileResource*>(local.getResources().getItem(0));
            // A resource listed without its name would load the wrong file.
            EXPECT_EQ(fakehost::narrow(res->getFilename()), "\"xml/a.xml\"");
        }
        // No more attempts than n means that no allocation failed, so the file has to be listed;
        // this also ends the loop.
        if (attempts <= n) {
            EXPECT_EQ(listed, 1);
            break;
        }
        ASSERT_LT(n, 100);
    }
}

// ---- a host that re-enters the component from inside a service call

struct ReentryTest : ComponentTest {
    // The base SetUp resets the service pointers and so must run before install(). The log is
    // cleared last, leaving only what each test triggers.
    void SetUp() override {
        ComponentTest::SetUp();
        services.install();
        comp.registerSkinFile(u"a.xml", PATH_AS_GIVEN);
        comp.registerSkinFile(u"b.xml", PATH_AS_GIVEN);
        log.clear();
    }
};

TEST_F(ReentryTest, DestroyFromInsideALoadDefersTheDeletion) {
    int loads = 0;
    // The skin service sends 410 while a.xml is still waiting for its answer. Once this returns,
    // the load goes on to store the 5 in its resource, so deleting the resource right at the 410
    // would make that a write to freed memory.
    services.skin.answerWith(200, [&](int32_t, void* retval, void**) {
        if (++loads == 1)
            send(comp.obj(), 410);
        kop::storeInt(retval, 5);
        return 1;
    });
    send(comp.obj(), 500, 0xE303, 0, 0, 0, 0);
    // The walk goes on over the resources it started with.
    EXPECT_EQ(log.lines, (Lines{"skin.200(\"a.xml\")", "onDestroy", "skin.200(\"b.xml\")"}));
    EXPECT_EQ(comp.getResources().getNumItems(), 0);
}

TEST_F(ReentryTest, DestroyFromInsideAnUnloadDefersTheDeletion) {
    // Both files must be loaded first, because a resource that is not loaded makes no 210 call.
    // Both get the id 3, which is why the two unload lines look alike.
    services.skin.answerInt(200, 3);
    send(comp.obj(), 500, 0xE303, 0, 0, 0, 0);
    int unloads = 0;
    services.skin.answerWith(210, [&](int32_t, void*, void**) {
        if (++unloads == 1)
            send(comp.obj(), 410);
        return 1;
    });
    log.clear();
    send(comp.obj(), 1000);
    // The second "skin.210(3)" after "onDestroy" shows that the walk still reaches b.xml, although
    // the 410 had already taken it off the list.
    EXPECT_EQ(log.lines, (Lines{"skin.210(3)", "onDestroy", "skin.210(3)", "config.20(item)"}));
}

// Resources that 410 destroys from inside a walk are deleted when the
// outermost walk ends: not while it still visits them, not at once when a
// nested walk ends, and not any later than the message that walked.
TEST_F(ComponentTest, ResourcesDestroyedInsideAWalkAreDeletedWhenTheOutermostWalkEnds) {
    struct Row {
        const char* name;
        bool insideNestedUnload; // 410 from an unload walk inside the load walk
        Lines expected;
    };
    // In the nested row, A's load sends 1000, whose walk unloads A, and that unload sends 410. The
    // inner walk still goes on to B and deregisters the item, but deletes nothing; the outer walk
    // then loads B, and only after that are A and B deleted.
    const Row rows[] = {
        {"410 inside a load",
         false,
         {"A load", "onDestroy", "A load returns", "B load", "A deleted", "B deleted"}},
        {"410 inside an unload walk inside a load",
         true,
         {"A load", "A unload", "onDestroy", "B unload", "config.20(item)", "A load returns",
          "B load", "A deleted", "B deleted"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kop::resetServices();
        // Each row has its own log and services. The global service pointers are reset at the end
        // of the row, before these objects go out of scope.
        HostLog rowLog;
        FakeServices rowServices{rowLog};
        rowServices.install();
        TestComponent owner{rowLog, u"Color themes"};
        auto* a = new LoggingResource(rowLog, "A");
        auto* b = new LoggingResource(rowLog, "B");
        ASSERT_TRUE(owner.registerResource(a));
        ASSERT_TRUE(owner.registerResource(b));
        a->onLoad = [&] {
            send(owner.obj(), row.insideNestedUnload ? 1000 : 410);
            rowLog.lines.emplace_back("A load returns");
        };
        if (row.insideNestedUnload)
            a->onUnload = [&] { send(owner.obj(), 410); };
        rowLog.clear();
        send(owner.obj(), 500, 0xE303, 0, 0, 0, 0);
        EXPECT_EQ(rowLog.lines, row.expected);
        EXPECT_EQ(owner.getResources().getNumItems(), 0);
        kop::resetServices();
    }
}

// A 410 from inside a walk, with the heap failing from then on: the
// resources still go off the list and are still deleted when the walk ends
// (none freed while the walk visits it, none left behind).
TEST_F(ComponentTest, DestroyInsideAWalkWithoutMemoryStillDeletesWhenTheWalkEnds) {
    for (const bool every : {false, true}) {
        for (int64_t n = 0; n < 4; n++) {
            SCOPED_TRACE(std::string(every ? "every allocation" : "one allocation") +
                         " failing after " + std::to_string(n));
            kop::resetServices();
            HostLog rowLog;
            FakeServices rowServices{rowLog};
            rowServices.install();
            TestComponent owner{rowLog, u"Color themes"};
            auto* a = new LoggingResource(rowLog, "A");
            auto* b = new LoggingResource(rowLog, "B");
            ASSERT_TRUE(owner.registerResource(a));
            ASSERT_TRUE(owner.registerResource(b));
            a->onLoad = [&] {
                // The failure covers only the 410. The load walk has already made its copy by
                // then, so B is still loaded, unlike in a walk that had no memory for its own
                // copy.
                bfc::allocFailAfter(n, every);
                send(owner.obj(), 410);
                bfc::allocFailAfter(-1);
                rowLog.lines.emplace_back("A load returns");
            };
            rowLog.clear();
            send(owner.obj(), 500, 0xE303, 0, 0, 0, 0);
            // The expected lines are the same for every n and both failure modes, and equal those
            // of a destroy with enough memory.
            EXPECT_EQ(rowLog.lines, (Lines{"A load", "onDestroy", "A load returns", "B load",
                                           "A deleted", "B deleted"}));
            EXPECT_EQ(owner.getResources().getNumItems(), 0);
            kop::resetServices();
        }
    }
}

// Without memory for the walk's copy, destroy walks the list itself: it still
// deletes only the resources that ask for it, at once or, from inside a walk,
// when the walk ends.
TEST_F(ComponentTest, DestroyWithoutMemoryDeletesOnlyTheResourcesThatAskForIt) {
    for (const bool insideALoad : {false, true}) {
        for (int64_t n = 0; n < 3; n++) {
            SCOPED_TRACE(std::string(insideALoad ? "inside a load" : "alone") +
                         ", allocations failing after " + std::to_string(n));
            kop::resetServices();
            HostLog rowLog;
            FakeServices rowServices{rowLog};
            rowServices.install();
            TestComponent owner{rowLog, u"Color themes"};
            auto* a = new LoggingResource(rowLog, "A");
            // Registered between A and B, so a fallback that walks the live list has to step past
            // an entry it does not delete and still reach B. K outlives the comparison, so no "K
            // deleted" line is expected.
            LoggingResource kept(rowLog, "K", 0);
            auto* b = new LoggingResource(rowLog, "B");
            ASSERT_TRUE(owner.registerResource(a));
            ASSERT_TRUE(owner.registerResource(&kept));
            ASSERT_TRUE(owner.registerResource(b));
            auto destroyShort = [&] {
                bfc::allocFailAfter(n, true);
                send(owner.obj(), 410);
                bfc::allocFailAfter(-1);
            };
            rowLog.clear();
            Lines expected;
            if (insideALoad) {
                a->onLoad = destroyShort;
                send(owner.obj(), 500, 0xE303, 0, 0, 0, 0);
                // K is loaded even after the 410, since the load walk works on its own copy. A and
                // B wait for the end of that walk.
                expected = {"A load", "onDestroy", "K load", "B load", "A deleted", "B deleted"};
            } else {
                destroyShort();
                // With no walk in progress nothing can still be using the resources, so they are
                // deleted before the 410 returns.
                expected = {"onDestroy", "A deleted", "B deleted"};
            }
            EXPECT_EQ(rowLog.lines, expected);
            EXPECT_EQ(owner.getResources().getNumItems(), 0);
            kop::resetServices();
        }
    }
}

// A resource that destroy gave up inside a walk, registered again and
// destroyed again within the same walk, is deleted once when the walk ends,
// whether the second destroy has memory for its copy or not.
TEST_F(ComponentTest, AResourceDestroyedTwiceInsideOneWalkIsDeletedOnce) {
    for (const bool shortOfMemory : {false, true}) {
        SCOPED_TRACE(shortOfMemory ? "second destroy without memory" : "with memory");
        kop::resetServices();
        HostLog rowLog;
        FakeServices rowServices{rowLog};
        rowServices.install();
        TestComponent owner{rowLog, u"Color themes"};
        auto* a = new LoggingResource(rowLog, "A");
        auto* b = new LoggingResource(rowLog, "B");
        ASSERT_TRUE(owner.registerResource(a));
        ASSERT_TRUE(owner.registerResource(b));
        // The first 410 leaves A waiting for deletion and off the list, so registering it again
        // succeeds. The second 410 then meets a resource that is already waiting and must not
        // queue it a second time.
        a->onLoad = [&] {
            send(owner.obj(), 410);
            ASSERT_TRUE(owner.registerResource(a));
            if (shortOfMemory)
                bfc::allocFailAfter(0, true);
            send(owner.obj(), 410);
            bfc::allocFailAfter(-1);
        };
        rowLog.clear();
        send(owner.obj(), 500, 0xE303, 0, 0, 0, 0); // under ASan: no second delete
        // Counts the lines instead of comparing the whole log, because the point is one deletion
        // each and not their order.
        EXPECT_EQ(std::count(rowLog.lines.begin(), rowLog.lines.end(), "A deleted"), 1);
        EXPECT_EQ(std::count(rowLog.lines.begin(), rowLog.lines.end(), "B deleted"), 1);
        EXPECT_EQ(owner.getResources().getNumItems(), 0);
        kop::resetServices();
    }
}

TEST_F(ReentryTest, DisconnectFromInsideALoad) {
    int loads = 0;
    // The disconnect arrives during the first load, before the service has answered. a.xml has no
    // id yet, so the nested unload makes no 210 call for it.
    services.skin.answerWith(200, [&](int32_t, void* retval, void**) {
        if (++loads == 1)
            send(comp.obj(), 1000);
        kop::storeInt(retval, 9);
        return 1;
    });
    send(comp.obj(), 500, 0xE303, 0, 0, 0, 0);
    // The nested disconnect found nothing loaded yet.
    EXPECT_EQ(log.lines, (Lines{"skin.200(\"a.xml\")", "config.20(item)", "skin.200(\"b.xml\")"}));
    // Disconnect keeps the resources listed, so a.xml is still the first entry.
    const auto* first = static_cast<const SkinFileResource*>(comp.getResources().getItem(0));
    EXPECT_EQ(first->getSkinPartId(), 9); // the load's answer lands after the nested unload
}

TEST_F(ComponentTest, ViewerCallingBackWhileTheComponentIsTornDownReachesDefaults) {
    // On the heap because the test deletes it itself, with the viewer still registered, to get a
    // callback from inside the destructor.
    auto* doomed = new TestComponent(log, u"x");
    services.install();
    send(static_cast<CfgItem*>(doomed), 830, u"Color", u"red");
    RecordingViewer viewer(log, "V");
    fakehost::hostRegisterViewer(static_cast<Dependent*>(doomed), &viewer, 1);
    // Taken while the object is whole, for the callback to use during destruction.
    DispatchObject* compObj = doomed->obj();
    std::vector<std::string> answers;
    viewer.onCallback = [&](DispatchObject*, int32_t kind, int32_t event, void*) {
        if (kind == 1000 && event == 200) {
            // The concrete component is gone; the frame's defaults answer.
            answers.push_back(fakehost::narrow(send(compObj, 100).asText()));
            answers.push_back(fakehost::guidText(send(compObj, 120).asGuid()));
            answers.push_back(fakehost::narrow(send(compObj, 1200).asText()));
            // These two messages lead to overridable hooks as well. They run here only to show
            // that they get through at this stage; their replies are not checked.
            send(compObj, 400);
            send(compObj, 410);
        }
    };
    // Deleting through an item base still destroys the whole component. By the time the viewer is
    // called, the TestComponent part has been destroyed, and virtual calls no longer reach its
    // overrides.
    delete static_cast<CfgItemI*>(doomed);
    // The name is null and the GUID zero, not "Test" and kTestGuid; the path is null as none was
    // set. Exactly three answers also mean that the event came once.
    EXPECT_EQ(answers,
              (std::vector<std::string>{"null", "{00000000-0000-0000-0000-000000000000}", "null"}));
}

} // namespace
