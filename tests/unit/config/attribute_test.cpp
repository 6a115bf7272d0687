// Attributes: values through the configuration service, defaults, local
// values for an owner that wants them, storage keys, and the checks made
// when no configuration service is connected.
#include "api/config/items/attribute.h"

#include "api/config/items/cfgitemi.h"
#include "api/kop/services.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fakehost::FakeServices;
using fakehost::HostLog;
using fakehost::RecordingViewer;
using Lines = std::vector<std::string>;

namespace {

// The event lines that viewers log are compared as whole strings, so these GUID texts are part of
// what is expected: kAttrEvent goes with event 100 sent by the attribute, kItemEvent with event
// 300 sent by the item.
const std::string kAttrEvent = "{5AB601D4-1628-4604-808A-7ED899849BEB}";
const std::string kItemEvent = "{B4BE480E-2005-457C-A445-294F12387E74}";
// Goes into the expected report text together with a line number (51, 76, 88 or 110). A check that
// reports another line fails these tests even when its behaviour is the same.
constexpr const char* kSource = "api/config/items/attribute";

// The answer 1 makes an attribute registered here hold its value itself: hasLocalValue() turns
// true, and reads and storeValue() no longer reach the configuration service.
class LocalItem : public CfgItemI {
public:
    LocalItem() : CfgItemI(u"Local", INVALID_GUID) {}
    int32_t wantsLocalValues() override { return 1; }
};

struct AttributeTest : ::testing::Test {
    void SetUp() override {
        kop::resetServices();
        services.install();
        // Viewer lines name their sender by address. An object with several bases can have a
        // different address for each, so the names are tied to the Dependent part.
        log.name(static_cast<Dependent*>(&item), "item");
        log.name(static_cast<Dependent*>(&color), "attr");
    }
    void TearDown() override {
        // The item is declared before color and so outlives it; deregistering here keeps the item
        // from holding a pointer to a destroyed attribute.
        item.deregisterAllAttributes();
        kop::resetServices();
    }

    ReportCapture reports;
    HostLog log;
    // Built from log, which therefore has to be declared above it.
    FakeServices services{log};
    CfgItemI item{u"Item", INVALID_GUID};
    StringAttribute color{u"Color", u"red"};
};

TEST_F(AttributeTest, DefaultStandsInWhenTheServiceStoresNothing) {
    item.registerAttribute(&color);
    // A negative answer means that nothing is stored, so getDataLen() falls back on the default: 3
    // characters of "red" plus the terminator give the 4 expected below.
    services.config.answerInt(120, -1);
    services.config.answerWith(110, [](int32_t, void* retval, void** params) {
        // The service copies the default it was given.
        char16_t* buf = kop::argPtr<char16_t>(params, 1);
        const char16_t* fallback = kop::argPtr<const char16_t>(params, 3);
        // Four units are the three letters and the terminator. The 3 stored through retval is what
        // getData() hands back, so that count leaves the terminator out.
        std::memcpy(buf, fallback, 4 * sizeof(char16_t));
        kop::storeInt(retval, 3);
        return 1;
    });
    log.clear();
    EXPECT_EQ(color.getDataLen(), 4);
    char16_t buf[8] = {};
    EXPECT_EQ(color.getData(buf, 8), 3);
    EXPECT_EQ(fakehost::narrow(buf), "\"red\"");
    EXPECT_EQ(log.lines,
              (Lines{"config.120(\"Color\")", "config.110(\"Color\", buf, 8, \"red\")"}));
}

TEST_F(AttributeTest, ServiceAnswersPassThroughUnchanged) {
    // Zero and positive answers come back as they are. Any negative one, not just -1, selects the
    // default, so -5 gives 3 + 1 = 4. With no handler for 120 the length is 0, and the default is
    // not used.
    struct Row {
        int32_t answer120;
        bool handled;
        int32_t expectedLen;
    } rows[] = {{0, true, 0}, {9, true, 9}, {-5, true, 4}, {0, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE("120 answers " + std::to_string(row.answer120));
        if (row.handled)
            services.config.answerInt(120, row.answer120);
        else
            services.config.answers.erase(120);
        EXPECT_EQ(color.getDataLen(), row.expectedLen);
    }
    char16_t buf[4] = {u'z', 0};
    EXPECT_EQ(color.getData(buf, 4), 0); // 110 unhandled
}

TEST_F(AttributeTest, EmptyDefaultIsSentAsEmptyTextAndEmptyNameAsEmptyKey) {
    StringAttribute blank(u"", nullptr);
    char16_t buf[4] = {};
    log.clear();
    blank.getDataLen();
    blank.getData(buf, 4);
    // Both pointers are real (the fake prints null for a null pointer).
    EXPECT_EQ(log.lines, (Lines{"config.120(\"\")", "config.110(\"\", buf, 4, \"\")"}));
    // Nothing answers 120 in this test, so this 0 is the unhandled result. An empty default chosen
    // by a negative answer would count its terminator and give 1.
    EXPECT_EQ(blank.getDataLen(), 0);

    // No name at all is sent as the empty key too, never as a null pointer.
    StringAttribute nameless(nullptr, nullptr);
    log.clear();
    nameless.getDataLen();
    nameless.getData(buf, 4);
    EXPECT_EQ(log.lines, (Lines{"config.120(\"\")", "config.110(\"\", buf, 4, \"\")"}));
}

TEST_F(AttributeTest, SettingTheDefaultTellsNobody) {
    item.registerAttribute(&color);
    // The viewer is there so that a wrongly sent event would show up in the log.
    RecordingViewer v(log, "AV");
    color.registerViewer(&v, 1);
    log.clear();
    // The second argument selects the target: true replaces the default inside the attribute,
    // false stores a value through the service.
    EXPECT_EQ(color.setData(u"green", true), 1);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(fakehost::narrow(color.getDefaultValue()), "\"green\"");
    // The viewer is a local and color outlives it, so it has to be taken off before the test
    // returns.
    color.registerViewer(&v, 0);
}

TEST_F(AttributeTest, StoringAValueTellsServiceViewersThenOwner) {
    item.registerAttribute(&color);
    RecordingViewer av(log, "AV"), iv(log, "IV");
    color.registerViewer(&av, 1);
    item.Dependent::registerViewer(&iv, 1);
    log.clear();
    EXPECT_EQ(color.setData(u"blue", false), 1);
    // Comparing the whole list pins the order as well as the content: a missing, extra or swapped
    // line fails. The owner's event carries the attribute's name, which tells item viewers which
    // attribute changed.
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"blue\")",
                                "AV: attr kind 1000 event 100 " + kAttrEvent,
                                "IV: item kind 1000 event 300 " + kItemEvent + " ptr \"Color\""}));
    log.clear();
    // storeValue alone does not tell the owner.
    EXPECT_EQ(color.storeValue(u"teal"), 1);
    EXPECT_EQ(log.lines, (Lines{"config.100(\"Color\", \"teal\")",
                                "AV: attr kind 1000 event 100 " + kAttrEvent}));
    color.registerViewer(&av, 0);
    item.Dependent::registerViewer(&iv, 0);
}

TEST_F(AttributeTest, WithoutServiceTheValueOperationsReportAndAnswerZero) {
    configService = nullptr;
    char16_t buf[4] = {u'q', 0};
    EXPECT_EQ(color.getDataLen(), 0);
    EXPECT_EQ(color.getData(buf, 4), 0);
    EXPECT_EQ(color.setData(u"x", false), 0);
    // One report per call, in call order; the list would also show a second report from any of
    // them.
    EXPECT_EQ(reports.texts, (std::vector<std::string>{
                                 ReportCapture::text("getDataLen() before API",
                                                     "TORVEL_API_CONFIG != NULL", kSource, 51),
                                 ReportCapture::text("can't get without api",
                                                     "TORVEL_API_CONFIG != NULL", kSource, 76),
                                 ReportCapture::text("can't set data before api",
                                                     "TORVEL_API_CONFIG != NULL", kSource, 88)}));
    // Without a service getData() leaves the caller's buffer as it was, without even a terminator.
    EXPECT_EQ(buf[0], u'q');
    EXPECT_TRUE(log.lines.empty());
    reports.clear();
    EXPECT_EQ(color.setData(u"x", true), 1); // the default needs no service
    EXPECT_EQ(reports.count(), 0u);

    // storeValue leaves the check to its callers: without a service it
    // stores nothing, but its viewers still hear of the store.
    RecordingViewer av(log, "AV");
    color.registerViewer(&av, 1);
    log.clear();
    EXPECT_EQ(color.storeValue(u"teal"), 1);
    EXPECT_EQ(log.lines, (Lines{"AV: attr kind 1000 event 100 " + kAttrEvent}));
    EXPECT_EQ(reports.count(), 0u);
    color.registerViewer(&av, 0);
}

// The report for a missing configuration service lets the person at the
// machine act while its box is up; a service connected meanwhile is the one
// the operation then uses.
TEST_F(AttributeTest, AServiceConnectedWhileTheReportIsUpIsUsed) {
    struct Row {
        const char* name;
        std::function<int32_t()> call;
        int32_t line;
        std::string sent;
        int32_t answer;
    };
    char16_t buf[8] = {};
    const Row rows[] = {
        {"getDataLen", [&] { return color.getDataLen(); }, 51, "config.120(\"Color\")", 4},
        {"getData", [&] { return color.getData(buf, 8); }, 76,
         "config.110(\"Color\", buf, 8, \"red\")", 3},
        {"setData", [&] { return color.setData(u"blue", false); }, 88,
         "config.100(\"Color\", \"blue\")", 1},
    };
    services.config.answerInt(120, -1); // nothing stored: the default's length + 1
    services.config.answerInt(110, 3);
    for (const Row& row : rows) {
        configService = nullptr;
        reports.clear();
        log.clear();
        // Runs during the report, after the operation has already found no service. The row passes
        // only if the operation looks at configService again afterwards instead of giving up.
        reports.whileBoxUp = [&] { services.install(); };
        EXPECT_EQ(row.call(), row.answer) << row.name;
        // Taken off so that a later report cannot connect the services again; the next row starts
        // from a null service and sets its own callback.
        reports.whileBoxUp = nullptr;
        EXPECT_EQ(reports.count(), 1u) << row.name;
        EXPECT_EQ(reports.lastBoxText.find("Line: " + std::to_string(row.line)) !=
                      std::string::npos,
                  true)
            << row.name;
        // Has to stop the test, because the next line reads the first log entry.
        ASSERT_FALSE(log.lines.empty()) << row.name << ": the service was not used";
        EXPECT_EQ(log.lines[0], row.sent) << row.name;
    }
}

// Renaming an attribute renames its storage key: values go under the new
// name, and the item finds it only by that name.
TEST_F(AttributeTest, RenamingChangesTheStorageKey) {
    item.registerAttribute(&color);
    color.setName(u"Hue");
    EXPECT_EQ(fakehost::narrow(color.getStorageKey().getValue()), "\"Hue\"");
    log.clear();
    DispatchObject* itemObj = static_cast<CfgItem*>(&item);
    // The old name finds nothing and answers -1. The lookup ignores case, so "hue" finds the
    // attribute, yet the key sent to the service keeps the attribute's own spelling, "Hue".
    EXPECT_EQ(fakehost::send(itemObj, 820, u"Color", u"blue").asInt(), -1);
    EXPECT_EQ(fakehost::send(itemObj, 820, u"hue", u"blue").asInt(), 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "config.100(\"Hue\", \"blue\")");
}

// Attributes of the same name in two items have one storage key: the second
// item reads what the first stored.
TEST_F(AttributeTest, SameNameInTwoItemsSharesOneKey) {
    CfgItemI other(u"Other", INVALID_GUID);
    DispatchObject* first = static_cast<CfgItem*>(&item);
    DispatchObject* second = static_cast<CfgItem*>(&other);
    // Message 830 takes a name and a default and adds an attribute to the item; 820 and 800 then
    // reach it by that name.
    ASSERT_EQ(fakehost::send(first, 830, u"Accent", u"red").asInt(), 1);
    ASSERT_EQ(fakehost::send(second, 830, u"Accent", u"green").asInt(), 1);
    log.clear();
    fakehost::send(first, 820, u"Accent", u"blue");
    fakehost::send(second, 800, u"Accent");
    ASSERT_GE(log.lines.size(), 2u);
    // The fake keeps no values, so sharing is shown by the key alone: the first item's store and
    // the second item's read both carry "Accent". Lines in between are allowed.
    EXPECT_EQ(log.lines.front(), "config.100(\"Accent\", \"blue\")");
    EXPECT_EQ(log.lines.back(), "config.120(\"Accent\")");
    // TearDown clears only the fixture's item, so this one is emptied here.
    other.deregisterAllAttributes();
}

TEST_F(AttributeTest, NullBufferOrNegativeLengthAnswersZeroWithoutReport) {
    configService = nullptr;
    char16_t buf[2] = {u'q', 0};
    // The service is missing too, so the absence of a report shows that the arguments are checked
    // before the service is.
    EXPECT_EQ(color.getData(nullptr, 4), 0);
    EXPECT_EQ(color.getData(buf, -1), 0);
    EXPECT_EQ(buf[0], u'q');
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(AttributeTest, LocalValuesForAnOwnerThatWantsThem) {
    LocalItem local;
    local.registerAttribute(&color);
    configService = nullptr; // local reads and stores need no service
    log.clear();
    ASSERT_TRUE(color.hasLocalValue());
    // A new local value is empty, and its length is the terminator alone. The default "red" does
    // not stand in, or this would be 4.
    EXPECT_EQ(color.getDataLen(), 1);

    struct Row {
        int32_t length;
        int32_t answer;
        std::u16string written; // what the buffer holds after (the sentinel is '#')
    };
    char16_t buf[6];
    std::memset(buf, 0, sizeof buf);
    for (char16_t& ch : buf)
        ch = u'#';
    EXPECT_EQ(color.getData(buf, 5), 1);
    // The explicit count is needed because a string built from the literal alone would end at its
    // leading null.
    EXPECT_EQ(std::u16string(buf, 2), std::u16string(u"\0#", 2));

    // An empty value into a buffer of no character writes nothing.
    buf[0] = u'#';
    EXPECT_EQ(color.getData(buf, 0), 0);
    EXPECT_EQ(buf[0], u'#');

    EXPECT_EQ(color.storeValue(u"abc"), 1);
    // Length 2 leaves room for "a" and the terminator and answers 2, the full space used. Length 5
    // holds all of "abc" with its terminator but answers 3, without counting it. Length 0 writes
    // nothing, not even a terminator.
    const Row rows[] = {{2, 2, std::u16string(u"a\0##", 4)},
                        {0, 0, std::u16string(u"####", 4)},
                        {5, 3, std::u16string(u"abc\0", 4)}};
    for (const Row& row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        for (char16_t& ch : buf)
            ch = u'#';
        EXPECT_EQ(color.getData(buf, row.length), row.answer);
        EXPECT_EQ(std::u16string(buf, 4), row.written);
    }
    EXPECT_EQ(color.getDataLen(), 4);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(reports.count(), 0u);

    // The attribute's own setData still needs the service.
    EXPECT_EQ(color.setData(u"x", false), 0);
    EXPECT_EQ(reports.count(), 1u);

    // Leaving the owner ends the local value, and it must happen before local is destroyed, since
    // color lives on.
    local.deregisterAttribute(&color);
    EXPECT_FALSE(color.hasLocalValue());
}

TEST_F(AttributeTest, SetDataByNameOnALocalValueSkipsTheServiceCheck) {
    LocalItem local;
    local.registerAttribute(&color);
    configService = nullptr;
    // Setting by name through the item succeeds here, whereas setData() on the same attribute
    // reports and answers 0 without a service. The length 4 below, "abc" and its terminator, shows
    // that the value arrived.
    EXPECT_EQ(fakehost::send(static_cast<CfgItem*>(&local), 820, u"Color", u"abc").asInt(), 1);
    EXPECT_EQ(color.getDataLen(), 4);
    EXPECT_EQ(reports.count(), 0u);
    local.deregisterAttribute(&color);
}

TEST_F(AttributeTest, StorageKeyIsTheNameWithOrWithoutOwner) {
    EXPECT_EQ(fakehost::narrow(color.getStorageKey().getValue()), "\"Color\"");
    item.registerAttribute(&color);
    // The owner's name is not part of the key, which is why attributes of one name in different
    // items share a stored value.
    EXPECT_EQ(fakehost::narrow(color.getStorageKey().getValue()), "\"Color\"");
}

TEST_F(AttributeTest, SecondOwnerIsReportedAndReplacesTheFirst) {
    CfgItemI other(u"Other", INVALID_GUID);
    color.setOwner(&item);
    color.setOwner(&other);
    // The report does not stop the change: the second owner is in place afterwards. Only replacing
    // one owner by another is reported, not the first setOwner().
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "cfgitemi == NULL || item == NULL", kSource, 110)}));
    EXPECT_EQ(color.getOwner(), &other);
    // The owner is a local that dies before color, so the pointer is cleared first.
    color.setOwner(nullptr);
}

TEST_F(AttributeTest, TypeGroupAndInterfaces) {
    EXPECT_EQ(color.attributeType(), 0x737472);
    EXPECT_EQ(fakehost::narrow(color.configGroup()), "\"plexor.configgroup.string\"");
    DispatchObject* dep = static_cast<Dependent*>(&color);
    // Message 20 is sent with a GUID to ask for an interface; through its Dependent part the
    // attribute answers null to both of these.
    EXPECT_EQ(fakehost::send(dep, 20, &Attribute::EVENT_CLASS_GUID).asPtr(), nullptr);
    EXPECT_EQ(fakehost::send(dep, 20, &CfgItem::CLASS_GUID).asPtr(), nullptr);
}

} // namespace
