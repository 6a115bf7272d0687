// The config item as the configuration service reaches it: its message
// table, attributes by name, events to viewers, callbacks, destruction, and
// a host that re-enters the item from inside the calls it receives.
#include "api/config/items/cfgitemi.h"

#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using fakehost::FakeServices;
using fakehost::HostLog;
using fakehost::RecordingViewer;
using fakehost::send;
using Lines = std::vector<std::string>;

namespace {

constexpr Guid kItemGuid = {0xA1B2C3D4, 0x1111, 0x2222, {9, 8, 7, 6, 5, 4, 3, 2}};
const std::string kItemEvent = "{B4BE480E-2005-457C-A445-294F12387E74}";
const std::string kAttrEvent = "{5AB601D4-1628-4604-808A-7ED899849BEB}";

class LoggingItem : public CfgItemI {
public:
    LoggingItem(HostLog& hostLog, const char16_t* itemName)
        : CfgItemI(itemName, kItemGuid), log(hostLog) {
        log.name(static_cast<DispatchObject*>(static_cast<Dependent*>(this)), "item");
    }
    void onItemRenamed() override { log.lines.push_back("renamed"); }
    HostLog& log;
};

class LoggingCallback : public AttrCallback {
public:
    LoggingCallback(HostLog& hostLog, std::string cbName) : log(hostLog), name(std::move(cbName)) {}
    ~LoggingCallback() override { log.lines.push_back(name + " deleted"); }
    void onValueChanged(Attribute* attr) override {
        log.lines.push_back(name + " " + fakehost::narrow(attr->getAttributeName()));
    }
    HostLog& log;
    std::string name;
};

struct CfgItemTest : ::testing::Test {
    void SetUp() override {
        kop::resetServices();
        services.install();
    }
    void TearDown() override { kop::resetServices(); }

    DispatchObject* itemObj() { return static_cast<CfgItem*>(&item); }
    DispatchObject* depObj() { return static_cast<Dependent*>(&item); }
    void watch(RecordingViewer& v) {
        fakehost::hostRegisterViewer(depObj(), &v, 1);
        log.clear();
    }
    Attribute* attr(const char16_t* n) { return item.findAttribute(n); }

    ReportCapture reports;
    HostLog log;
    FakeServices services{log};
    RecordingViewer viewer{log, "V"}; // outlives the item, which tells it on destruction
    LoggingItem item{log, u"Item"};
};

TEST_F(CfgItemTest, NewItemMessageTable) {
    struct Row {
        int32_t msg;
        int32_t index; // argument for the indexed messages
        int kind;      // 0 none stored, 1 int, 2 pointer, 3 guid, 4 untouched (unknown)
        int32_t i;
        const void* p;
        Guid g;
    };
    const Row rows[] = {
        {200, 0, 1, 0, nullptr, {}},
        {210, 0, 2, 0, nullptr, {}},
        {210, -1, 2, 0, nullptr, {}},
        {400, 0, 1, 0, nullptr, {}},
        {410, 0, 2, 0, nullptr, {}},
        {420, 0, 3, 0, nullptr, INVALID_GUID},
        {110, 0, 3, 0, nullptr, kItemGuid},
        {600, 0, 2, 0, nullptr, {}},
        {300, 0, 2, 0, static_cast<Dependent*>(&item), {}},
        {500, 0, 0, 0, nullptr, {}},
        {510, 0, 0, 0, nullptr, {}},
        {610, 0, 0, 0, nullptr, {}},
        {620, 0, 0, 0, nullptr, {}},
        {900, 0, 4, 0, nullptr, {}},
        {101, 0, 4, 0, nullptr, {}},
    };
    for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
        const Row& row = rows[r];
        const auto reply = send(itemObj(), row.msg, row.index, row.index);
        SCOPED_TRACE("row " + std::to_string(r) + ": message " + std::to_string(row.msg));
        EXPECT_EQ(reply.handled, row.kind == 4 ? 0 : 1);
        switch (row.kind) {
        case 0:
        case 4:
            EXPECT_TRUE(reply.untouched());
            break;
        case 1:
            EXPECT_EQ(reply.asInt(), row.i);
            break;
        case 2:
            EXPECT_EQ(reply.asPtr(), row.p);
            break;
        case 3:
            EXPECT_TRUE(guidEquals(reply.asGuid(), row.g));
            break;
        }
    }
    // The name is the item's own buffer.
    const auto name = send(itemObj(), 100);
    EXPECT_EQ(name.asText(), item.getName());
    EXPECT_EQ(fakehost::narrow(name.asText()), "\"Item\"");
    EXPECT_TRUE(log.lines.empty()); // nothing reached the host (no children)
}

TEST_F(CfgItemTest, ItemWithoutNameAnswersNull) {
    LoggingItem unnamed(log, nullptr);
    EXPECT_EQ(send(static_cast<CfgItem*>(&unnamed), 100).asPtr(), nullptr);
}

TEST_F(CfgItemTest, AddAttributeIgnoresCaseOfExistingNames) {
    watch(viewer);
    EXPECT_EQ(send(itemObj(), 830, u"Color", u"red").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"V: item kind 1000 event 100 " + kItemEvent + " ptr \"Color\""}));
    log.clear();
    EXPECT_EQ(send(itemObj(), 830, u"COLOR", u"blue").asInt(), 0);
    EXPECT_EQ(send(itemObj(), 830, static_cast<const char16_t*>(nullptr), u"x").asInt(), 0);
    EXPECT_TRUE(log.lines.empty()); // no event, and nothing written to the service
    EXPECT_EQ(send(itemObj(), 200).asInt(), 1);
    EXPECT_EQ(fakehost::narrow(send(itemObj(), 210, 0).asText()), "\"Color\"");
    EXPECT_EQ(send(itemObj(), 210, 1).asPtr(), nullptr);
    EXPECT_EQ(fakehost::narrow(attr(u"color")->getDefaultValue()), "\"red\"");
}

TEST_F(CfgItemTest, ByNameMessagesForAnUnknownOrNullName) {
    send(itemObj(), 830, u"Color", u"red");
    log.clear();
    char16_t buf[8] = {u'x', 0};
    for (const char16_t* n :
         {static_cast<const char16_t*>(u"Size"), static_cast<const char16_t*>(nullptr)}) {
        SCOPED_TRACE(fakehost::narrow(n));
        EXPECT_EQ(send(itemObj(), 700, n).asInt(), 0);
        EXPECT_EQ(send(itemObj(), 710, n).asPtr(), nullptr);
        EXPECT_EQ(send(itemObj(), 800, n).asInt(), -1);
        EXPECT_EQ(send(itemObj(), 810, n, static_cast<char16_t*>(buf), 8).asInt(), -1);
        EXPECT_EQ(send(itemObj(), 820, n, u"v").asInt(), -1);
        EXPECT_EQ(send(itemObj(), 840, n).asInt(), 0);
    }
    EXPECT_EQ(buf[0], u'x');
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(item.findAttribute(nullptr), nullptr);

    // An attribute registered without a name answers to the empty name only.
    StringAttribute nameless(nullptr, u"d");
    ASSERT_EQ(item.registerAttribute(&nameless), 1);
    EXPECT_EQ(item.findAttribute(u""), &nameless);
    EXPECT_EQ(item.findAttribute(nullptr), nullptr);
    EXPECT_EQ(item.findAttribute(u"Color")->getAttributeName(), std::u16string(u"Color"));
    item.deregisterAttribute(&nameless);
}

TEST_F(CfgItemTest, TypeAndGroupOfAStringAttribute) {
    send(itemObj(), 830, u"Color", u"red");
    EXPECT_EQ(send(itemObj(), 700, u"COLOR").asInt(), 0x737472);
    EXPECT_EQ(fakehost::narrow(send(itemObj(), 710, u"color").asText()),
              "\"plexor.configgroup.string\"");
}

TEST_F(CfgItemTest, FirstOfTwoNamesDifferingInCaseWinsUntilDeregistered) {
    StringAttribute first(u"Shade", u"a"), second(u"SHADE", u"b");
    ASSERT_EQ(item.registerAttribute(&first), 1);
    ASSERT_EQ(item.registerAttribute(&second), 1);
    services.config.answerInt(120, -1);
    log.clear();
    send(itemObj(), 800, u"shade");
    item.deregisterAttribute(&first);
    send(itemObj(), 800, u"shade");
    // The storage key is each attribute's own name, case included.
    EXPECT_EQ(log.lines, (Lines{"config.120(\"Shade\")", "config.120(\"SHADE\")"}));
    item.deregisterAttribute(&second);
}

TEST_F(CfgItemTest, StoredValueReachesServiceThenAttributeViewersThenItemViewersThenCallbacks) {
    StringAttribute color(u"Color", u"red");
    RecordingViewer attrViewer(log, "AV");
    log.name(static_cast<Dependent*>(&color), "attr");
    color.registerViewer(&attrViewer, 1);
    ASSERT_EQ(item.registerAttribute(&color, new LoggingCallback(log, "cb1")), 1);
    item.addAttributeCallback(&color, new LoggingCallback(log, "cb2"));
    watch(viewer);

    EXPECT_EQ(send(itemObj(), 820, u"COLOR", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")",
                                "AV: attr kind 1000 event 100 " + kAttrEvent,
                                "V: item kind 1000 event 300 " + kItemEvent + " ptr \"Color\"",
                                "cb1 \"Color\"", "cb2 \"Color\""}));
    // The same value again is stored and told again.
    log.clear();
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines.size(), 5u);

    log.clear();
    item.deregisterAttribute(&color);
    EXPECT_EQ(log.lines, (Lines{"V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                                "cb1 deleted", "cb2 deleted"}));
    EXPECT_EQ(color.getOwner(), nullptr);
    color.registerViewer(&attrViewer, 0);
}

TEST_F(CfgItemTest, SetDataWithoutServiceIsRefusedAndReported) {
    send(itemObj(), 830, u"Color", u"red");
    watch(viewer);
    configService = nullptr;
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 0);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "can't set data before api", "TORVEL_API_CONFIG != NULL",
                                 "api/config/items/attribute", 88)}));
    EXPECT_TRUE(log.lines.empty()); // nothing stored, no event
}

TEST_F(CfgItemTest, SetNameAlwaysTellsViewersButRenamesOnlyForANewName) {
    watch(viewer);
    EXPECT_EQ(item.setName(u"Item"), 1);
    EXPECT_EQ(log.lines, (Lines{"V: item kind 1000 event 400 " + kItemEvent}));
    log.clear();
    item.setName(u"Other");
    EXPECT_EQ(log.lines, (Lines{"renamed", "V: item kind 1000 event 400 " + kItemEvent}));
    EXPECT_EQ(fakehost::narrow(send(itemObj(), 100).asText()), "\"Other\"");
}

TEST_F(CfgItemTest, RemoveAttributeDeletesOnlyCreatedOnes) {
    send(itemObj(), 830, u"Color", u"red");
    Attribute* created = attr(u"Color");
    RecordingViewer attrViewer(log, "AV");
    created->registerViewer(&attrViewer, 1);
    StringAttribute byCode(u"Size", u"1");
    item.registerAttribute(&byCode);
    watch(viewer);

    EXPECT_EQ(send(itemObj(), 840, u"size").asInt(), 0);
    EXPECT_EQ(byCode.getOwner(), &item);
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(send(itemObj(), 840, u"color").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                                "AV: ptr kind 100 event 0"}));
    EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
    EXPECT_EQ(send(itemObj(), 840, u"Color").asInt(), 0);
    item.deregisterAttribute(&byCode);
}

// The viewers of event 200 change the created attributes while one is being
// removed: the removal still takes out exactly that one, and the others stay
// listed in their order, whichever way the list moved under it.
TEST_F(CfgItemTest, RemovalTakesOutItsAttributeWhenViewersChangeTheCreatedListMeanwhile) {
    struct Row {
        const char* what;
        std::vector<const char16_t*> created; // in creation order
        const char16_t* removed;
        const char16_t* added;   // by the viewer, or null
        const char16_t* dropped; // removed by the viewer, or null
        std::vector<const char16_t*> left;
    };
    const Row rows[] = {
        {"nothing changes", {u"A", u"B", u"C"}, u"B", nullptr, nullptr, {u"A", u"C"}},
        {"one added behind", {u"A", u"B", u"C"}, u"B", u"D", nullptr, {u"A", u"C", u"D"}},
        {"one in front taken out", {u"A", u"B", u"C"}, u"C", nullptr, u"A", {u"B"}},
        {"the last taken out", {u"A", u"B", u"C"}, u"A", nullptr, u"C", {u"B"}},
        {"both", {u"A", u"B", u"C", u"D"}, u"C", u"E", u"A", {u"B", u"D", u"E"}},
    };
    for (const Row& row : rows) {
        LoggingItem host(log, u"Host");
        DispatchObject* hostItem = static_cast<CfgItem*>(&host);
        for (const char16_t* n : row.created)
            ASSERT_EQ(send(hostItem, 830, n, u"x").asInt(), 1) << row.what;
        RecordingViewer v(log, "V");
        fakehost::hostRegisterViewer(static_cast<Dependent*>(&host), &v, 1);
        bool once = false;
        v.onCallback = [&](DispatchObject*, int32_t kind, int32_t event, void*) {
            if (kind != 1000 || event != 200 || once)
                return;
            once = true;
            if (row.added != nullptr)
                send(hostItem, 830, row.added, u"y");
            if (row.dropped != nullptr)
                send(hostItem, 840, row.dropped);
        };
        EXPECT_EQ(send(hostItem, 840, row.removed).asInt(), 1) << row.what;
        v.onCallback = nullptr;
        auto names = [](const PtrList<Attribute>& list) {
            std::vector<std::string> out(size_t(list.getNumItems()));
            for (int32_t i = 0; i < list.getNumItems(); i++)
                out[size_t(i)] = fakehost::narrow(list.getItem(i)->getAttributeName());
            return out;
        };
        std::vector<std::string> expected(row.left.size());
        std::transform(row.left.begin(), row.left.end(), expected.begin(), fakehost::narrow);
        EXPECT_EQ(names(host.getCreatedAttributes()), expected) << row.what;
        EXPECT_EQ(names(host.getAttributes()), expected) << row.what;
        fakehost::hostRegisterViewer(static_cast<Dependent*>(&host), &v, 0);
    }
}

TEST_F(CfgItemTest, RegistrationIsRefusedForNullAndForAnAttributeAlreadyRegistered) {
    StringAttribute color(u"Color", u"red");
    watch(viewer);
    LoggingCallback refused(log, "refused"); // not taken over either
    EXPECT_EQ(item.registerAttribute(nullptr, &refused), 0);
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{ReportCapture::text("can't put NULLs into ptrlists",
                                                            "item != NULL", "bfc/ptrlist", 90)}));
    EXPECT_EQ(item.attributeCount(), 0);
    EXPECT_TRUE(log.lines.empty());
    reports.clear();
    ASSERT_EQ(item.registerAttribute(&color), 1);
    watch(viewer);
    LoggingCallback mine(log, "mine"); // stays the caller's: the item must not delete it
    EXPECT_EQ(item.registerAttribute(&color, &mine), 0);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(item.attributeCount(), 1);
    item.deregisterAttribute(&color);
    item.deregisterAttribute(&color); // not registered any more: no event
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(reports.count(), 0u);
    log.clear();
}

// A callback added twice is called twice but is one object: whichever way
// its attribute leaves the item (deregistered by code, removed by message
// 840, or with the item's destruction), it is deleted once.
TEST_F(CfgItemTest, ACallbackAddedTwiceIsCalledTwiceAndDeletedOnce) {
    enum class Leave { Deregister, Remove840, DestroyItem };
    struct Row {
        const char* name;
        Leave leave;
    };
    const Row rows[] = {
        {"deregistered", Leave::Deregister},
        {"removed by 840", Leave::Remove840},
        {"with the item", Leave::DestroyItem},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* owner = new LoggingItem(log, u"Owner");
        StringAttribute byCode(u"Color", u"red");
        Attribute* color = &byCode;
        auto* cb = new LoggingCallback(log, "cb");
        if (row.leave == Leave::Remove840) {
            ASSERT_EQ(send(static_cast<CfgItem*>(owner), 830, u"Color", u"red").asInt(), 1);
            color = owner->findAttribute(u"Color");
            owner->addAttributeCallback(color, cb);
        } else {
            ASSERT_EQ(owner->registerAttribute(color, cb), 1);
        }
        owner->addAttributeCallback(color, cb);
        log.clear();
        EXPECT_EQ(send(static_cast<CfgItem*>(owner), 820, u"Color", u"blue").asInt(), 1);
        EXPECT_EQ(log.lines,
                  (Lines{"config.100(\"Color\", \"blue\")", "cb \"Color\"", "cb \"Color\""}));
        log.clear();
        switch (row.leave) {
        case Leave::Deregister:
            owner->deregisterAttribute(color);
            break;
        case Leave::Remove840:
            EXPECT_EQ(send(static_cast<CfgItem*>(owner), 840, u"Color").asInt(), 1);
            break;
        case Leave::DestroyItem:
            delete owner;
            owner = nullptr;
            break;
        }
        EXPECT_EQ(log.lines, (Lines{"cb deleted"}));
        delete owner;
    }
    EXPECT_EQ(reports.count(), 0u);
}

// The same callback under two attributes: the item owns it once, so it is
// deleted with the second attribute to leave, not with the first.
TEST_F(CfgItemTest, ACallbackSharedByTwoAttributesLivesUntilTheLastOneLeaves) {
    StringAttribute color(u"Color", u"red");
    StringAttribute size(u"Size", u"1");
    auto* cb = new LoggingCallback(log, "cb");
    ASSERT_EQ(item.registerAttribute(&color, cb), 1);
    ASSERT_EQ(item.registerAttribute(&size, cb), 1);
    log.clear();
    item.deregisterAttribute(&color);
    EXPECT_EQ(log.lines, Lines{}) << "still Size's";
    EXPECT_EQ(send(itemObj(), 820, u"Size", u"2").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Size\", \"2\")", "cb \"Size\""}));
    log.clear();
    item.deregisterAttribute(&size);
    EXPECT_EQ(log.lines, (Lines{"cb deleted"}));
}

TEST_F(CfgItemTest, ACallbackTheItemCannotListAgainLivesOnWhereItIsListed) {
    // Out of memory, the second listing fails: the item owns the callback
    // through the first one and must not delete it.
    StringAttribute color(u"Color", u"red");
    StringAttribute size(u"Size", u"1");
    auto* cb = new LoggingCallback(log, "cb");
    ASSERT_EQ(item.registerAttribute(&color, cb), 1);
    ASSERT_EQ(item.registerAttribute(&size), 1);
    log.clear();
    bfc::allocFailAfter(0, true);
    item.addAttributeCallback(&size, cb); // Size's list cannot be made
    bfc::allocFailAfter(-1);
    EXPECT_EQ(log.lines, Lines{});
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")", "cb \"Color\""}));
    log.clear();
    item.deregisterAttribute(&size);
    item.deregisterAttribute(&color);
    EXPECT_EQ(log.lines, (Lines{"cb deleted"}));
}

// The item owns a callback once it is given one: a callback it cannot list
// (out of memory) and that no other listing holds is deleted at once, and
// never called.
TEST_F(CfgItemTest, ACallbackTheItemCannotListAtAllIsDeletedAtOnce) {
    StringAttribute color(u"Color", u"red");
    ASSERT_EQ(item.registerAttribute(&color), 1);
    log.clear();
    bfc::allocFailAfter(0, true);
    item.addAttributeCallback(&color, new LoggingCallback(log, "cb"));
    bfc::allocFailAfter(-1);
    EXPECT_EQ(log.lines, (Lines{"cb deleted"}));
    log.clear();
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")"}));
    item.deregisterAttribute(&color);
}

TEST_F(CfgItemTest, CallbacksNeedAnAttributeAndACallback) {
    StringAttribute color(u"Color", u"red");
    LoggingCallback cb(log, "cb");
    item.addAttributeCallback(nullptr, &cb);
    item.addAttributeCallback(&color, nullptr);
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{
                  ReportCapture::text("attr != NULL", "api/config/items/cfgitemi", 195),
                  ReportCapture::text("acb != NULL", "api/config/items/cfgitemi", 196)}));
}

TEST_F(CfgItemTest, QueryInterfaceOnTheDependentPart) {
    EXPECT_EQ(send(depObj(), 20, &CfgItem::CLASS_GUID).asPtr(), static_cast<CfgItem*>(&item));
    EXPECT_EQ(send(depObj(), 20, &Attribute::EVENT_CLASS_GUID).asPtr(), nullptr);
    EXPECT_EQ(send(depObj(), 20, &kItemGuid).asPtr(), nullptr);
}

TEST_F(CfgItemTest, DestructionDeregistersInOrderThenDeletesCreatedAttributes) {
    auto* doomed = new LoggingItem(log, u"Doomed");
    DispatchObject* obj = static_cast<CfgItem*>(doomed);
    send(obj, 830, u"One", u"1");
    send(obj, 830, u"Two", u"2");
    StringAttribute byCode(u"Three", u"3");
    doomed->registerAttribute(&byCode);
    RecordingViewer attrViewer(log, "AV");
    doomed->findAttribute(u"Two")->registerViewer(&attrViewer, 1);
    fakehost::hostRegisterViewer(static_cast<Dependent*>(doomed), &viewer, 1);
    log.clear();
    delete doomed;
    EXPECT_EQ(log.lines, (Lines{"V: item kind 1000 event 200 " + kItemEvent + " ptr \"One\"",
                                "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Two\"",
                                "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Three\"",
                                "AV: ptr kind 100 event 0", "V: item kind 100 event 0"}));
    EXPECT_EQ(byCode.getOwner(), nullptr);
}

TEST_F(CfgItemTest, EventsCarryACopyOfTheNameNotTheAttributesBuffer) {
    send(itemObj(), 830, u"Color", u"red");
    watch(viewer);
    const void* seen = nullptr;
    viewer.onCallback = [&](DispatchObject*, int32_t, int32_t, void* ptr) { seen = ptr; };
    send(itemObj(), 820, u"Color", u"blue");
    viewer.onCallback = nullptr;
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, attr(u"Color")->getAttributeName());
}

// ---- a host that re-enters the item

// The attribute removed from inside the store is deleted once the outermost
// message has no more use for it: its viewers hear of its deletion after the
// item's event 300, and before message 820 returns.
TEST_F(CfgItemTest, RemovalFromInsideTheServiceStoreDoesNotFreeTheAttributeInUse) {
    send(itemObj(), 830, u"Color", u"red");
    RecordingViewer attrViewer(log, "AV");
    attr(u"Color")->registerViewer(&attrViewer, 1);
    watch(viewer);
    services.config.answerWith(100, [&](int32_t, void*, void**) {
        EXPECT_EQ(send(itemObj(), 840, u"Color").asInt(), 1);
        EXPECT_EQ(log.lines.back(), "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"")
            << "not deleted while 820 still uses it";
        return 1;
    });
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")",
                                "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                                "AV: ptr kind 1000 event 100 " + kAttrEvent,
                                // no event 300: the item has no such attribute any more
                                "AV: ptr kind 100 event 0"}));
    EXPECT_EQ(item.attributeCount(), 0);
}

TEST_F(CfgItemTest, RemovalFromInsideTheAttributesOwnViewerRegistrationWaitsForItToReturn) {
    // A viewer told of its registration on an attribute removes that
    // attribute: the registration still runs its last step on it, so the
    // attribute is deleted only when the message has returned.
    send(itemObj(), 830, u"Color", u"red");
    RecordingViewer onAttr(log, "A");
    onAttr.onCallback = [&](DispatchObject*, int32_t kind, int32_t, void*) {
        if (kind == 0) {
            EXPECT_EQ(send(itemObj(), 840, u"Color").asInt(), 1);
        }
    };
    fakehost::hostRegisterViewer(static_cast<Dependent*>(attr(u"Color")), &onAttr, 1);
    EXPECT_EQ(item.attributeCount(), 0);
    EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("A: ", 0), 0u) << "the deletion told A it went";
    EXPECT_NE(log.lines.back().find("kind 100"), std::string::npos) << log.lines.back();
}

TEST_F(CfgItemTest, RemovalFromInsideAViewerKeepsTheNameValidForLaterViewers) {
    send(itemObj(), 830, u"Color", u"red");
    RecordingViewer second(log, "W");
    fakehost::hostRegisterViewer(depObj(), &viewer, 1);
    fakehost::hostRegisterViewer(depObj(), &second, 1);
    log.clear();
    viewer.onCallback = [&](DispatchObject*, int32_t kind, int32_t event, void*) {
        if (kind == 1000 && event == 300)
            send(itemObj(), 840, u"Color");
    };
    EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
    // W reads the name after V removed the attribute (ASan: no use after free).
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")",
                                "V: item kind 1000 event 300 " + kItemEvent + " ptr \"Color\"",
                                "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                                "W: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                                "W: item kind 1000 event 300 " + kItemEvent + " ptr \"Color\""}));
    viewer.onCallback = nullptr;
    fakehost::hostRegisterViewer(depObj(), &second, 0);
}

TEST_F(CfgItemTest, RemovalFromInsideTheAddedEventOfItsOwnCreation) {
    watch(viewer);
    viewer.onCallback = [&](DispatchObject*, int32_t kind, int32_t event, void*) {
        if (kind == 1000 && event == 100)
            send(itemObj(), 840, u"Color");
    };
    EXPECT_EQ(send(itemObj(), 830, u"Color", u"red").asInt(), 1);
    viewer.onCallback = nullptr;
    EXPECT_EQ(item.attributeCount(), 0);
    EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
}

TEST_F(CfgItemTest, RemovalFromInsideAServiceReadDoesNotFreeTheAttributeInUse) {
    send(itemObj(), 830, u"Color", u"red");
    RecordingViewer attrViewer(log, "AV");
    attr(u"Color")->registerViewer(&attrViewer, 1);
    services.config.answerWith(120, [&](int32_t, void* retval, void**) {
        send(itemObj(), 840, u"Color");
        kop::storeInt(retval, -1);
        return 1;
    });
    log.clear();
    EXPECT_EQ(send(itemObj(), 800, u"Color").asInt(), 4); // "red" + 1, read after removal
    EXPECT_EQ(log.lines, (Lines{"config.120(\"Color\")", "AV: ptr kind 100 event 0"}))
        << "deleted when message 800 returns";
}

// Removals from inside nested operations wait for the outermost one: a
// viewer of event 300 removes the attribute, and while telling the attribute's
// own viewers of their deletion would still be early, the deletion comes once
// message 820, the outermost, is done with the attribute.
TEST_F(CfgItemTest, RemovalInsideNestedOperationsIsDeletedWhenTheOutermostEnds) {
    send(itemObj(), 830, u"Color", u"red");
    send(itemObj(), 830, u"Size", u"1");
    RecordingViewer attrViewer(log, "AV");
    attr(u"Color")->registerViewer(&attrViewer, 1);
    watch(viewer);
    bool inner = false;
    viewer.onCallback = [&](DispatchObject*, int32_t kind, int32_t event, void*) {
        if (kind != 1000 || event != 300 || inner)
            return;
        inner = true;
        // Inside 820 of Size: a read of Color, whose store answer removes it.
        services.config.answerWith(120, [&](int32_t, void* retval, void**) {
            send(itemObj(), 840, u"Color");
            kop::storeInt(retval, 7);
            return 1;
        });
        EXPECT_EQ(send(itemObj(), 800, u"Color").asInt(), 7);
        log.lines.emplace_back("inner read returned");
    };
    EXPECT_EQ(send(itemObj(), 820, u"Size", u"2").asInt(), 1);
    viewer.onCallback = nullptr;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "AV: ptr kind 100 event 0");
    const auto readDone = std::find(log.lines.begin(), log.lines.end(), "inner read returned");
    const auto deleted = std::find(log.lines.begin(), log.lines.end(), "AV: ptr kind 100 event 0");
    EXPECT_LT(readDone, deleted) << "not deleted when the inner read returned";
    EXPECT_EQ(item.attributeCount(), 1);
}

TEST_F(CfgItemTest, AddAttributeUnderFailingAllocationsLosesNothing) {
    // Let n allocations succeed and fail the next, for every n until the
    // message completes without reaching a failure.
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        const int32_t answer = send(itemObj(), 830, u"Color", u"red").asInt();
        const int64_t attempts = bfc::allocCount();
        bfc::allocFailAfter(-1);
        if (answer == 1) {
            EXPECT_EQ(item.attributeCount(), 1);
            EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 1);
            EXPECT_EQ(send(itemObj(), 840, u"Color").asInt(), 1);
        } else {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(item.attributeCount(), 0);
            EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
        }
        if (attempts <= n) {
            EXPECT_EQ(answer, 1);
            break;
        }
        ASSERT_LT(n, 200);
    }
}

// The callbacks of an attribute are looked up afresh by index during the
// walk: one added by a callback runs in the same walk; one that deregisters
// the attribute (which deletes every callback, itself included) ends it.
TEST_F(CfgItemTest, CallbacksAreLookedUpAfreshDuringTheWalk) {
    class ActingCallback : public LoggingCallback {
    public:
        ActingCallback(HostLog& hostLog, std::string cbName, std::function<void()> act)
            : LoggingCallback(hostLog, std::move(cbName)), act(std::move(act)) {}
        void onValueChanged(Attribute* attr) override {
            LoggingCallback::onValueChanged(attr);
            std::function<void()> run = act; // this callback may be deleted by it
            run();
        }
        std::function<void()> act;
    };
    StringAttribute color(u"Color", u"red");
    {
        SCOPED_TRACE("a callback added during the walk");
        bool added = false;
        ASSERT_EQ(item.registerAttribute(
                      &color, new ActingCallback(log, "adder",
                                                 [&] {
                                                     if (!added)
                                                         item.addAttributeCallback(
                                                             &color,
                                                             new LoggingCallback(log, "late"));
                                                     added = true;
                                                 })),
                  1);
        log.clear();
        EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
        EXPECT_EQ(log.lines,
                  (Lines{"config.100(\"Color\", \"blue\")", "adder \"Color\"", "late \"Color\""}));
        log.clear();
        item.deregisterAttribute(&color);
        EXPECT_EQ(log.lines, (Lines{"adder deleted", "late deleted"}));
    }
    {
        SCOPED_TRACE("a callback that deregisters the attribute");
        ASSERT_EQ(item.registerAttribute(&color, new LoggingCallback(log, "first")), 1);
        item.addAttributeCallback(
            &color, new ActingCallback(log, "leaver", [&] { item.deregisterAttribute(&color); }));
        item.addAttributeCallback(&color, new LoggingCallback(log, "after"));
        log.clear();
        EXPECT_EQ(send(itemObj(), 820, u"Color", u"green").asInt(), 1);
        EXPECT_EQ(log.lines,
                  (Lines{"config.100(\"Color\", \"green\")", "first \"Color\"", "leaver \"Color\"",
                         "first deleted", "leaver deleted", "after deleted"}));
        EXPECT_EQ(color.getOwner(), nullptr);
    }
}

// The message table calls the operations through the table of virtual
// operations, so a subclass that overrides one changes what its message
// answers or does.
TEST_F(CfgItemTest, ASubclassOverridingAnOperationChangesItsMessage) {
    class Overriding : public LoggingItem {
    public:
        using LoggingItem::LoggingItem;
        int32_t attributeCount() const override { return 42; }
        const char16_t* attributeNameAt(int32_t index) const override {
            return index == 7 ? u"seventh" : nullptr;
        }
        int32_t getDataLen(const char16_t*) override { return 77; }
        Guid getParentGuid() const override { return kItemGuid; }
        void onAttributeChanged(Attribute* attr) override {
            log.lines.push_back("override of " + fakehost::narrow(attr->getAttributeName()));
        }
    };
    Overriding over(log, u"Over");
    DispatchObject* obj = static_cast<CfgItem*>(&over);
    send(obj, 830, u"Color", u"red");
    log.clear();
    EXPECT_EQ(send(obj, 200).asInt(), 42);
    EXPECT_EQ(fakehost::narrow(send(obj, 210, 7).asText()), "\"seventh\"");
    EXPECT_EQ(send(obj, 800, u"Color").asInt(), 77);
    EXPECT_TRUE(guidEquals(send(obj, 420).asGuid(), kItemGuid));
    EXPECT_EQ(send(obj, 820, u"Color", u"blue").asInt(), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")", "override of \"Color\""}));
}

// The message table never reads nparams, and reads integer arguments as 32
// bits: whatever lies above them in a wider argument word is not looked at.
TEST_F(CfgItemTest, ArgumentCountIsNotReadAndIntegersAreRead32Bits) {
    send(itemObj(), 830, u"Color", u"red");
    send(itemObj(), 830, u"Size", u"1");
    services.config.answerInt(110, 3);
    for (const int32_t nparams : {0, -1, 1, 3, 1000}) {
        SCOPED_TRACE("nparams " + std::to_string(nparams));
        // Index 1 in the low 32 bits, garbage above (read only on 64-bit
        // builds, where the word has room for it).
        alignas(8) unsigned char index[16];
        std::memset(index, 0xA5, sizeof index);
        const int32_t one = 1;
        std::memcpy(index, &one, sizeof one);
        void* params[3] = {index, nullptr, nullptr};
        alignas(8) unsigned char slot[16] = {};
        EXPECT_EQ(itemObj()->dispatch(210, slot, params, nparams), 1);
        const char16_t* name = nullptr;
        std::memcpy(&name, slot, sizeof name);
        EXPECT_EQ(fakehost::narrow(name), "\"Size\"");

        // 810: the length word likewise.
        const char16_t* attrName = u"Color";
        char16_t buffer[8] = {};
        char16_t* bufferPtr = buffer;
        alignas(8) unsigned char length[16];
        std::memset(length, 0xA5, sizeof length);
        const int32_t eight = 8;
        std::memcpy(length, &eight, sizeof eight);
        void* getParams[3] = {&attrName, &bufferPtr, length};
        log.clear();
        EXPECT_EQ(itemObj()->dispatch(810, slot, getParams, nparams), 1);
        EXPECT_EQ(log.lines, (Lines{"config.110(\"Color\", buf, 8, \"red\")"}));
    }
}

// Named: a null name equals the empty name, and names compare with regard
// to case; the hook runs only for a name that differs.
TEST(Named, RenameHookRunsOnlyForADifferentName) {
    class Counting : public Named {
    public:
        using Named::Named;
        void onRenamed() override { renames++; }
        int renames = 0;
    };
    struct Row {
        const char16_t* from;
        const char16_t* to;
        bool renamed;
    };
    const Row rows[] = {
        {nullptr, u"", false},       {u"", nullptr, false},      {nullptr, nullptr, false},
        {u"Color", u"Color", false}, {u"Color", u"color", true}, {u"Color", u"COLOR", true},
        {u"a", u"ab", true},         {u"ab", u"a", true},        {nullptr, u"x", true},
        {u"x", nullptr, true},
    };
    for (const Row& row : rows) {
        const std::string name = fakehost::narrow(row.from) + " to " + fakehost::narrow(row.to);
        Counting named(row.from);
        named.setName(row.to);
        EXPECT_EQ(named.renames, row.renamed ? 1 : 0) << name;
        EXPECT_EQ(fakehost::narrow(named.getName() != nullptr && named.getName()[0] != 0
                                       ? named.getName()
                                       : nullptr),
                  fakehost::narrow(row.to != nullptr && row.to[0] != 0 ? row.to : nullptr))
            << name;
    }
}

// Deleting the item through any of its three tables runs the whole
// destructor: the attributes are deregistered and deleted, the viewers hear
// that the item is gone, and the derived class's destructor runs.
TEST_F(CfgItemTest, DeletingThroughAnyOfItsTablesRunsTheWholeDestructor) {
    class Noted : public LoggingItem {
    public:
        using LoggingItem::LoggingItem;
        ~Noted() override { log.lines.emplace_back("derived destructor"); }
    };
    struct Row {
        const char* name;
        void (*destroy)(Noted*);
    };
    const Row rows[] = {
        {"CfgItem", [](Noted* n) { delete static_cast<CfgItem*>(n); }},
        {"Dependent", [](Noted* n) { delete static_cast<Dependent*>(n); }},
        {"Named", [](Noted* n) { delete static_cast<Named*>(n); }},
    };
    for (const Row& row : rows) {
        auto* doomed = new Noted(log, u"Doomed");
        send(static_cast<CfgItem*>(doomed), 830, u"One", u"1");
        fakehost::hostRegisterViewer(static_cast<Dependent*>(doomed), &viewer, 1);
        log.clear();
        row.destroy(doomed);
        EXPECT_EQ(log.lines, (Lines{"derived destructor",
                                    "V: item kind 1000 event 200 " + kItemEvent + " ptr \"One\"",
                                    "V: item kind 100 event 0"}))
            << row.name;
    }
}

// With a viewer registered, every allocation of message 830 fails in turn:
// an answer of 1 means the viewer heard event 100 for the new attribute
// (a host told "created" can rely on the event), an answer of 0 means the
// attribute is not there and the viewer heard nothing at all.
TEST_F(CfgItemTest, AnAddAnsweredOneWasToldToTheViewersUnderEveryAllocationFailure) {
    watch(viewer);
    const Lines added = {"V: item kind 1000 event 100 " + kItemEvent + " ptr \"Color\""};
    bool sawRefusal = false;
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        log.clear();
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        const int32_t answer = send(itemObj(), 830, u"Color", u"red").asInt();
        const int64_t attempts = bfc::allocCount();
        bfc::allocFailAfter(-1);
        if (answer == 1) {
            EXPECT_EQ(log.lines, added);
            EXPECT_NE(attr(u"Color"), nullptr);
            log.clear();
            EXPECT_EQ(send(itemObj(), 840, u"Color").asInt(), 1);
        } else {
            sawRefusal = true;
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(log.lines.empty());
            EXPECT_EQ(item.attributeCount(), 0);
            EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
        }
        if (attempts <= n) {
            EXPECT_EQ(answer, 1);
            break;
        }
        ASSERT_LT(n, 200);
    }
    EXPECT_TRUE(sawRefusal);
    EXPECT_EQ(reports.count(), 0u);
}

// The same for code that registers an attribute with a callback: 1 means
// registered, told, and the callback kept (it is called and later deleted by
// the item); 0 means not registered, nobody told, and the callback still the
// caller's, alive.
TEST_F(CfgItemTest, ARegistrationAnsweredOneKeptItsCallbackUnderEveryAllocationFailure) {
    watch(viewer);
    StringAttribute color(u"Color", u"red");
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        auto* cb = new LoggingCallback(log, "cb");
        log.clear();
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        const int32_t answer = item.registerAttribute(&color, cb);
        const int64_t attempts = bfc::allocCount();
        bfc::allocFailAfter(-1);
        if (answer == 1) {
            EXPECT_EQ(log.lines,
                      (Lines{"V: item kind 1000 event 100 " + kItemEvent + " ptr \"Color\""}));
            EXPECT_EQ(color.getOwner(), &item);
            log.clear();
            EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
            EXPECT_EQ(log.lines.back(), "cb \"Color\"");
            log.clear();
            item.deregisterAttribute(&color);
            EXPECT_EQ(log.lines.back(), "cb deleted");
        } else {
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(log.lines.empty()) << "nobody told, and the callback not deleted";
            EXPECT_EQ(color.getOwner(), nullptr);
            EXPECT_EQ(item.attributeCount(), 0);
            delete cb;
        }
        if (attempts <= n) {
            EXPECT_EQ(answer, 1);
            break;
        }
        ASSERT_LT(n, 200);
    }
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(CfgItemTest, ByNameMessagesFindTheAttributeWhileEveryAllocationFails) {
    // The lookup by name must not miss for want of memory: 830 would add a
    // second attribute of a name in use, the others would answer "none".
    struct Row {
        int32_t msg;
        const char16_t* name;
        int32_t answer;
        int32_t countAfter;
    };
    const Row rows[] = {
        {830, u"COLOR", 0, 1},
        {700, u"color", 0x737472, 1},
        {840, u"cOLOR", 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("message " + std::to_string(r.msg));
        ASSERT_EQ(send(itemObj(), 830, u"Color", u"red").asInt(), 1);
        bfc::allocFailAfter(0, true);
        const int32_t answer = send(itemObj(), r.msg, r.name, u"blue").asInt();
        bfc::allocFailAfter(-1);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(item.attributeCount(), r.countAfter);
        send(itemObj(), 840, u"Color");
        EXPECT_EQ(item.attributeCount(), 0);
    }
}

} // namespace

namespace {

// Lookups by name pass over attributes whose folded hash differs; these rows
// check that the hash rules out only names that cannot match (A-Z folding
// only, as the compare), and that a hash match still compares the names.
TEST_F(CfgItemTest, ByNameLookupFoldsOnlyAToZAndComparesWhenHashesMatch) {
    // Two names whose folded hashes collide.
    const char16_t* const collideA = u"attrne0u8zbo";
    const char16_t* const collideB = u"attrwonrl277";
    ASSERT_EQ(wideHashNoCase(collideA), wideHashNoCase(collideB));
    StringAttribute color(u"Color", u""), accent(u"\u00C9clat", u""), a(collideA, u""),
        b(collideB, u"");
    Attribute* const registered[] = {&color, &accent, &a, &b};
    for (Attribute* attr : registered)
        ASSERT_EQ(item.registerAttribute(attr), 1);
    const struct {
        const char16_t* query;
        Attribute* found;
    } rows[] = {
        {u"Color", &color},       {u"COLOR", &color},       {u"cOLOr", &color},
        {u"Colour", nullptr},     {u"Colo", nullptr},       {u"Color ", nullptr},
        {u"\u00C9CLAT", &accent}, {u"\u00E9clat", nullptr}, // no folding beyond A-Z
        {u"attrne0u8zbo", &a},    {u"ATTRWONRL277", &b},    {u"attrwonrl278", nullptr},
        {u"", nullptr},
    };
    for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
        SCOPED_TRACE("row " + std::to_string(r) + ": " + fakehost::narrow(rows[r].query));
        EXPECT_EQ(item.findAttribute(rows[r].query), rows[r].found);
        // Through the item's table too: 700 answers the type only when found.
        EXPECT_EQ(send(itemObj(), 700, rows[r].query).asInt(),
                  rows[r].found != nullptr ? StringAttribute::TYPE_STRING : 0);
    }
    for (Attribute* attr : registered)
        item.deregisterAttribute(attr);
}

// The walk passes over attributes in steps of four while no hash matches:
// every place in lists shorter than, equal to and longer than a step, the
// last few after the steps, a hash match that is not the name on either side
// of a step's edge, and the first of two equal names.
TEST_F(CfgItemTest, ByNameLookupFindsTheFirstMatchWhereverItIs) {
    for (int count = 1; count <= 9; count++) {
        std::vector<std::unique_ptr<StringAttribute>> attrs;
        for (int i = 0; i < count; i++) {
            const std::u16string name = u"name" + std::u16string(1, char16_t(u'a' + i));
            attrs.push_back(std::make_unique<StringAttribute>(name.c_str(), u""));
            ASSERT_EQ(item.registerAttribute(attrs.back().get()), 1);
        }
        for (int i = 0; i < count; i++) {
            const std::u16string wanted = u"NAME" + std::u16string(1, char16_t(u'A' + i));
            EXPECT_EQ(item.findAttribute(wanted.c_str()), attrs[size_t(i)].get())
                << count << " attributes, place " << i;
        }
        EXPECT_EQ(item.findAttribute(u"namez"), nullptr) << count << " attributes";
        for (auto& attr : attrs)
            item.deregisterAttribute(attr.get());
    }

    // A colliding pair at places 3 and 4 (the end of the first step and the
    // start of the next), and a repeated name at 5 and 6.
    const char16_t* const collideA = u"attrne0u8zbo";
    const char16_t* const collideB = u"attrwonrl277";
    ASSERT_EQ(wideHashNoCase(collideA), wideHashNoCase(collideB));
    StringAttribute p0(u"p0", u""), p1(u"p1", u""), p2(u"p2", u""), a(collideA, u""),
        b(collideB, u""), dup1(u"Dup", u""), dup2(u"DUP", u""), p7(u"p7", u"");
    Attribute* const registered[] = {&p0, &p1, &p2, &a, &b, &dup1, &dup2, &p7};
    for (Attribute* attr : registered)
        ASSERT_EQ(item.registerAttribute(attr), 1);
    EXPECT_EQ(item.findAttribute(u"ATTRWONRL277"), &b);
    EXPECT_EQ(item.findAttribute(collideA), &a);
    EXPECT_EQ(item.findAttribute(u"dup"), &dup1);
    EXPECT_EQ(item.findAttribute(u"P7"), &p7);
    for (Attribute* attr : registered)
        item.deregisterAttribute(attr);
}

TEST_F(CfgItemTest, ARenamedAttributeIsFoundByItsNewNameOnly) {
    ASSERT_EQ(send(itemObj(), 830, u"Beta", u"b").asInt(), 1);
    Attribute* beta = item.findAttribute(u"beta");
    ASSERT_NE(beta, nullptr);
    beta->setName(u"Gamma");
    EXPECT_EQ(item.findAttribute(u"GAMMA"), beta);
    EXPECT_EQ(item.findAttribute(u"beta"), nullptr);
    EXPECT_EQ(send(itemObj(), 840, u"gamma").asInt(), 1);

    // A rename that runs out of memory keeps a name, and the attribute is
    // found by the name it kept.
    ASSERT_EQ(send(itemObj(), 830, u"Delta", u"d").asInt(), 1);
    Attribute* delta = item.findAttribute(u"delta");
    ASSERT_NE(delta, nullptr);
    bfc::allocFailAfter(0, true);
    delta->setName(u"A much longer name than the block holds");
    bfc::allocFailAfter(-1);
    ASSERT_NE(delta->getAttributeName(), nullptr);
    EXPECT_EQ(item.findAttribute(delta->getAttributeName()), delta);
}

} // namespace

namespace {

// An item that keeps its attributes' values itself.
class LocalItem : public CfgItemI {
public:
    LocalItem() : CfgItemI(u"Local", kItemGuid) {}
    int32_t wantsLocalValues() override { return 1; }
};

// For such an item, a registration answered 1 has the attribute's local
// value holder (its values stay in the item, none reaches the service); out
// of memory the answer is 0 and nothing is registered.
TEST_F(CfgItemTest, AnItemKeepingLocalValuesRegistersWithTheHolderOrNotAtAll) {
    struct Row {
        const char* name;
        bool byMessage; // 830, else registerAttribute by code
    };
    const Row rows[] = {{"830", true}, {"registerAttribute", false}};
    for (const Row& row : rows) {
        for (const bool every : {false, true}) {
            for (int64_t n = 0;; n++) {
                SCOPED_TRACE(std::string(row.name) + (every ? ", every" : ", one") +
                             " allocation failing after " + std::to_string(n));
                LocalItem local;
                StringAttribute byCode(u"Color", u"red");
                bfc::allocCountReset();
                bfc::allocFailAfter(n, every);
                const int32_t answer =
                    row.byMessage
                        ? send(static_cast<CfgItem*>(&local), 830, u"Color", u"red").asInt()
                        : local.registerAttribute(&byCode);
                const bool hit = bfc::allocCount() > n;
                bfc::allocFailAfter(-1);
                Attribute* found = local.findAttribute(u"Color");
                if (answer == 1) {
                    ASSERT_NE(found, nullptr);
                    EXPECT_TRUE(found->hasLocalValue());
                    log.clear();
                    EXPECT_EQ(send(static_cast<CfgItem*>(&local), 820, u"Color", u"blue").asInt(),
                              1);
                    EXPECT_TRUE(log.lines.empty()) << "the value went to the service";
                    EXPECT_EQ(send(static_cast<CfgItem*>(&local), 800, u"Color").asInt(), 5);
                } else {
                    EXPECT_EQ(answer, 0);
                    EXPECT_EQ(found, nullptr);
                    EXPECT_EQ(local.attributeCount(), 0);
                    EXPECT_EQ(local.getCreatedAttributes().getNumItems(), 0);
                    EXPECT_EQ(byCode.getOwner(), nullptr);
                }
                local.deregisterAttribute(&byCode);
                if (!hit) {
                    EXPECT_EQ(answer, 1);
                    break;
                }
                ASSERT_LT(n, 200);
            }
        }
    }
}

// A registration whose event 100 cannot be told is taken back; callbacks
// that code added to the attribute before registering it are not the
// registration's and stay listed (called, and deleted with the attribute).
TEST_F(CfgItemTest, TakingBackARegistrationKeepsTheCallbacksAddedBeforeIt) {
    watch(viewer);
    bool tookBack = false;
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        StringAttribute color(u"Color", u"red");
        item.addAttributeCallback(&color, new LoggingCallback(log, "early"));
        auto* cb = new LoggingCallback(log, "cb");
        log.clear();
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        const int32_t answer = item.registerAttribute(&color, cb);
        const bool hit = bfc::allocCount() > n;
        bfc::allocFailAfter(-1);
        if (answer == 0) {
            tookBack = true;
            EXPECT_TRUE(log.lines.empty());
            delete cb; // still the caller's
            ASSERT_EQ(item.registerAttribute(&color), 1);
        }
        log.clear();
        EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
        Lines expected = {"config.100(\"Color\", \"blue\")",
                          "V: item kind 1000 event 300 " + kItemEvent + " ptr \"Color\"",
                          "early \"Color\""};
        if (answer == 1)
            expected.emplace_back("cb \"Color\"");
        EXPECT_EQ(log.lines, expected);
        log.clear();
        item.deregisterAttribute(&color);
        Lines gone = {"V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"",
                      "early deleted"};
        if (answer == 1)
            gone.emplace_back("cb deleted");
        EXPECT_EQ(log.lines, gone);
        if (!hit) {
            EXPECT_EQ(answer, 1);
            break;
        }
        ASSERT_LT(n, 200);
    }
    EXPECT_TRUE(tookBack);
}

// A callback the item already holds under one attribute, given again with
// the registration of another that fails: the item still holds it under the
// first (so it is not the caller's to delete), calls it for that one and
// deletes it once, with it.
TEST_F(CfgItemTest, AFailedRegistrationLeavesASharedCallbackWithTheItem) {
    watch(viewer);
    bool refused = false;
    for (int64_t n = 0;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        StringAttribute color(u"Color", u"red");
        StringAttribute size(u"Size", u"1");
        auto* cb = new LoggingCallback(log, "cb");
        ASSERT_EQ(item.registerAttribute(&color, cb), 1);
        log.clear();
        bfc::allocCountReset();
        bfc::allocFailAfter(n);
        const int32_t answer = item.registerAttribute(&size, cb);
        const bool hit = bfc::allocCount() > n;
        bfc::allocFailAfter(-1);
        refused = refused || answer == 0;
        EXPECT_EQ(size.getOwner(), answer == 1 ? &item : nullptr);
        log.clear();
        EXPECT_EQ(send(itemObj(), 820, u"Color", u"blue").asInt(), 1);
        EXPECT_EQ(log.lines.back(), "cb \"Color\"");
        log.clear();
        item.deregisterAttribute(&color);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "cb deleted"),
                  answer == 1 ? 0 : 1);
        log.clear();
        item.deregisterAttribute(&size);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "cb deleted"),
                  answer == 1 ? 1 : 0);
        if (!hit) {
            EXPECT_EQ(answer, 1);
            break;
        }
        ASSERT_LT(n, 200);
    }
    EXPECT_TRUE(refused);
}

// 840 when event 200 cannot be told (the viewer list cannot be copied): the
// removal stands and is answered 1. It frees what the heap is short of, the
// host that asked learns it from the answer, and a viewer that missed the
// event finds no attribute of that name afterwards (by-name messages answer
// -1); the attribute's own viewers still hear that it is gone.
TEST_F(CfgItemTest, ARemovalStandsWhenItsEventCannotBeTold) {
    watch(viewer);
    RecordingViewer attrViewer(log, "AV");
    for (const bool every : {false, true}) {
        for (int64_t n = 0;; n++) {
            SCOPED_TRACE(std::string(every ? "every" : "one") + " allocation failing after " +
                         std::to_string(n));
            ASSERT_EQ(send(itemObj(), 830, u"Color", u"red").asInt(), 1);
            attr(u"Color")->registerViewer(&attrViewer, 1);
            log.clear();
            bfc::allocCountReset();
            bfc::allocFailAfter(n, every);
            const int32_t answer = send(itemObj(), 840, u"Color").asInt();
            const bool hit = bfc::allocCount() > n;
            bfc::allocFailAfter(-1);
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(attr(u"Color"), nullptr);
            EXPECT_EQ(item.attributeCount(), 0);
            EXPECT_EQ(item.getCreatedAttributes().getNumItems(), 0);
            EXPECT_EQ(send(itemObj(), 800, u"Color").asInt(), -1);
            const auto told =
                std::count(log.lines.begin(), log.lines.end(),
                           "V: item kind 1000 event 200 " + kItemEvent + " ptr \"Color\"");
            EXPECT_LE(told, 1);
            EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "AV: ptr kind 100 event 0"),
                      1);
            if (!hit) {
                EXPECT_EQ(told, 1);
                break;
            }
            ASSERT_LT(n, 200);
        }
    }
}

} // namespace
