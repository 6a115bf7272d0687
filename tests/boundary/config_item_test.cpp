// The component's config item as the configuration service uses it: its
// message table, attributes created, read, written and removed by name, the
// values in the service, and the events its viewers receive.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/debug_capture.h"
#include "tools/hostlib/guids.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::HostCall;
using hostlib::ResultKind;

namespace {

using Lines = std::vector<std::string>;

// Builds the log line expected when the watching viewer is told of a change to an attribute. In
// these tests event 100 follows an add, 200 a removal and 300 a write, so itemEvent(200, "Color")
// stands for the removal of Color. The name must be spelled as it was when the attribute was
// created, whatever case the call used.
std::string itemEvent(int event, const std::string& name) {
    return std::string("viewer 10(dependent, ") + kItemClassGuid + ", 1000, " +
           std::to_string(event) + ", 0, \"" + name + "\", 0)";
}

// Fixture for an item with the configuration service at hand. The viewer is attached before a test
// sends anything, so its events land in the same log as the service calls and one list can check
// the order of both.
class ConfigItem : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        connect();
        // Needs the connection made just above. From here on the viewer's events show up in what
        // sent() returns.
        viewer = &watch("viewer");
        // Gives the buffer a fixed label in the log, so that expected lines can say "buffer" where
        // an address would differ from run to run.
        host.log.name(buffer, "buffer", "buffer");
    }
    // Sends message 830, which answers 1 when it creates an attribute and 0 when the name is null
    // or already taken. The default stays with the item: it is not written to the service, only
    // passed along with later reads.
    CallOutcome add(const char16_t* name, const char16_t* def) {
        return send(item, 830, ResultKind::Int, name, def);
    }
    // Overwrites the buffer with a non-zero unit before a read. In a zeroed buffer, a text written
    // without its terminator would still compare equal, and text left from an earlier read could
    // pass for a new answer.
    void fillBuffer() { std::fill(std::begin(buffer), std::end(buffer), char16_t(0x7777)); }

    ActingViewer* viewer = nullptr;
    char16_t buffer[32] = {};
};

TEST_F(ConfigItem, ANewItemHasNoAttributesChildrenOrAuxText) {
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 0));
    // Index 0 is already past the end of an empty item and -1 lies before the start. Both are
    // handled and store null rather than being left unhandled.
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, 0), nullptr));
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, -1), nullptr));
    EXPECT_TRUE(storedInt(send(item, 400, ResultKind::Int), 0));
    EXPECT_TRUE(storedPtr(send(item, 410, ResultKind::Ptr, 0), nullptr));
    EXPECT_TRUE(storedPtr(send(item, 410, ResultKind::Ptr, -1), nullptr));
    EXPECT_TRUE(storedStr(send(item, 600, ResultKind::Str), nullptr));
    EXPECT_TRUE(storedStr(send(item, 100, ResultKind::Str), "Color themes"));
    EXPECT_TRUE(storedGuid(send(item, 110, ResultKind::Guid), kComponentGuid));
    EXPECT_TRUE(storedGuid(send(item, 420, ResultKind::Guid), kDefaultParentGuid));
    EXPECT_TRUE(storedPtr(send(item, 300, ResultKind::Ptr), dependent));
}

TEST_F(ConfigItem, ReservedAndChildMessagesChangeNothingUnknownOnesAreUnhandled) {
    // An attribute exists first, so that a message which wrongly acted on its arguments would have
    // something to change. The count of 1 at the end shows that it is still there alone.
    add(u"Accent", u"red");
    const size_t at = mark();
    EXPECT_TRUE(handledNothingStored(send(item, 610, ResultKind::None, 1, 2)));
    EXPECT_TRUE(handledNothingStored(send(item, 620, ResultKind::None, 1)));
    EXPECT_TRUE(handledNothingStored(send(item, 500, ResultKind::None)));
    EXPECT_TRUE(handledNothingStored(send(item, 510, ResultKind::None)));
    // These numbers lie around and between the handled ones, such as 120 after 110 and 850 after
    // 840. They carry a valid name and value, so it is the number alone that leaves them
    // unhandled.
    for (int32_t msg : {0, 10, 90, 120, 220, 310, 430, 900, 850, 1000, -1})
        EXPECT_TRUE(unhandled(send(item, msg, ResultKind::Int, u"Accent", u"x", 3)))
            << "message " << msg;
    EXPECT_TRUE(sent(at).empty());
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 1));
}

TEST_F(ConfigItem, AddAttributeCreatesOneAttributePerNameIgnoringCase) {
    size_t at = mark();
    EXPECT_TRUE(storedInt(add(u"Color", u"red"), 1));
    EXPECT_EQ(sent(at), Lines({itemEvent(100, "Color")}))
        << "an added attribute is announced and nothing is written to the service";
    at = mark();
    // The same name in another case is a duplicate: the answer is 0 and no event goes out, even
    // though this default differs from the first.
    EXPECT_TRUE(storedInt(add(u"COLOR", u"blue"), 0));
    EXPECT_TRUE(storedInt(add(u"color", u"red"), 0));
    EXPECT_TRUE(sent(at).empty());
    EXPECT_TRUE(storedInt(add(u"Accent", u""), 1));
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 2));
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, 0), "Color"));
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, 1), "Accent"));
    // With two attributes the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, 2), nullptr));
}

TEST_F(ConfigItem, TypeAndConfigGroupOfAStringAttribute) {
    add(u"Color", u"red");
    EXPECT_TRUE(storedInt(send(item, 700, ResultKind::Int, u"cOLOR"), 0x737472));
    EXPECT_TRUE(storedStr(send(item, 710, ResultKind::Str, u"color"), "plexor.configgroup.string"));
}

TEST_F(ConfigItem, ReadsAskTheServiceUnderTheAttributesOwnName) {
    add(u"Color", u"red");
    // Nothing stored: the length of the default plus one; the read carries
    // the default for the service to fall back on.
    size_t at = mark();
    // The default "red" has three characters, so the length answer is 3 + 1 = 4, counting the
    // terminator. The read below answers 3, without it.
    EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, u"COLOR"), 4));
    fillBuffer();
    EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"color", buffer, 32), 3));
    EXPECT_EQ(std::u16string(buffer), u"red");
    EXPECT_EQ(sent(at), Lines({"configService 120(\"Color\")",
                               "configService 110(\"Color\", buffer, 32, \"red\")"}));
    // A stored value: the service's answers pass through unchanged.
    host.store.set(u"Color", u"#336699");
    at = mark();
    // "#336699" has seven characters, so the answer is 8, and the default no longer counts.
    EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, u"Color"), 8));
    fillBuffer();
    // A size of 4 leaves room for three characters and the terminator, hence "#33" and the answer
    // 3.
    EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"Color", buffer, 4), 3));
    EXPECT_EQ(std::u16string(buffer), u"#33");
    EXPECT_EQ(sent(at), Lines({"configService 120(\"Color\")",
                               "configService 110(\"Color\", buffer, 4, \"red\")"}));
}

// Shows where the two reads part ways. A negative answer to the length question means the default
// is used, so -7 becomes 3 + 1 = 4 for "red", while the data read hands -7 back as it is. Zero is
// a real answer and does not bring in the default.
TEST_F(ConfigItem, ReadAnswersFollowTheService) {
    add(u"Color", u"red");
    struct Row {
        const char* name;
        std::function<void(HostCall&)> answer;
        int32_t len; // message 800's answer
        int32_t get; // message 810's answer
    } rows[] = {
        {"unanswered", nullptr, 0, 0},
        {"handled without an answer", answerHandledWithoutStoring, 0, 0},
        {"negative", [](HostCall& c) { c.answerInt(-7); }, 4, -7},
        {"zero", [](HostCall& c) { c.answerInt(0); }, 0, 0},
        {"large", [](HostCall& c) { c.answerInt(100000); }, 100000, 100000},
    };
    for (const Row& r : rows) {
        // The same reply is set for the length call (120) and the data call (110), so one row
        // covers both messages.
        host.services.config.setHandler(120, r.answer);
        host.services.config.setHandler(110, r.answer);
        EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, u"Color"), r.len)) << r.name;
        EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"Color", buffer, 32), r.get))
            << r.name;
    }
}

TEST_F(ConfigItem, AnEmptyOrMissingDefaultIsSentAsEmptyText) {
    struct Row {
        const char* name;
        const char16_t* attr;
        const char16_t* def;
    } rows[] = {{"empty default", u"Empty", u""}, {"null default", u"Missing", nullptr}};
    for (const Row& r : rows) {
        ASSERT_TRUE(storedInt(add(r.attr, r.def), 1)) << r.name;
        const size_t at = mark();
        // An empty default has length 0, plus one for the terminator. A null default gives the
        // same 1, so the two cannot be told apart here.
        EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, r.attr), 1)) << r.name;
        send(item, 810, ResultKind::Int, r.attr, buffer, 32);
        // The log holds narrow text, so the 16-bit name is converted before it is put into the
        // expected lines.
        const std::string key = hostlib::Value::string(r.attr).text;
        EXPECT_EQ(sent(at), Lines({"configService 120(\"" + key + "\")",
                                   "configService 110(\"" + key + "\", buffer, 32, \"\")"}))
            << r.name;
    }
}

TEST_F(ConfigItem, AnEmptyNameIsAKeyOfItsOwn) {
    ASSERT_TRUE(storedInt(add(u"", u"red"), 1));
    size_t at = mark();
    EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, u""), 4));
    EXPECT_TRUE(storedInt(send(item, 820, ResultKind::Int, u"", u"blue"), 1));
    const Lines calls = sent(at);
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "configService 120(\"\")");
    EXPECT_EQ(calls[1], "configService 100(\"\", \"blue\")");
    // Searching backwards from position 0 makes this a test of the beginning only. The event must
    // be a 300 from this item, but how it shows the empty name is left open.
    EXPECT_EQ(
        calls[2].rfind("viewer 10(dependent, " + std::string(kItemClassGuid) + ", 1000, 300, ", 0),
        0u)
        << calls[2];
    EXPECT_EQ(host.store.get(u"").value_or(u"(none)"), u"blue");
}

TEST_F(ConfigItem, SetDataStoresThenTellsTheViewersEveryTime) {
    add(u"Color", u"red");
    // The second round writes a value the service already holds. It must produce the same two
    // lines, so the item may not skip a write because nothing changed. The list also fixes the
    // order: the service is called first, then the viewer is told.
    for (int round = 1; round <= 2; round++) {
        const size_t at = mark();
        EXPECT_TRUE(storedInt(send(item, 820, ResultKind::Int, u"COLOR", u"blue"), 1))
            << "round " << round;
        EXPECT_EQ(sent(at),
                  Lines({"configService 100(\"Color\", \"blue\")", itemEvent(300, "Color")}))
            << "round " << round << ": the same value is stored and told again";
    }
    EXPECT_EQ(host.store.get(u"Color").value_or(u"(none)"), u"blue");
    fillBuffer();
    EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"Color", buffer, 32), 4));
    EXPECT_EQ(std::u16string(buffer), u"blue");
}

TEST_F(ConfigItem, RemoveAttributeDeletesOnlyWhatWasCreated) {
    add(u"Color", u"red");
    add(u"Accent", u"blue");
    send(item, 820, ResultKind::Int, u"Color", u"green");
    size_t at = mark();
    EXPECT_TRUE(storedInt(send(item, 840, ResultKind::Int, u"color"), 1));
    // The removal was asked for as "color", yet the event carries the name given at creation.
    EXPECT_EQ(sent(at), Lines({itemEvent(200, "Color")}));
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 1));
    // Accent was at index 1. It moves down to 0, so indexes do not stay valid across a removal.
    EXPECT_TRUE(storedStr(send(item, 210, ResultKind::Str, 0), "Accent"));
    at = mark();
    EXPECT_TRUE(storedInt(send(item, 840, ResultKind::Int, u"Color"), 0));
    EXPECT_TRUE(sent(at).empty());
    // The stored value stays in the service; a new attribute of that name reads it.
    EXPECT_EQ(host.store.get(u"Color").value_or(u"(none)"), u"green");
    // The attribute comes back with the default "red", but the read below gives "green" because a
    // stored value goes before the default.
    add(u"Color", u"red");
    fillBuffer();
    send(item, 810, ResultKind::Int, u"Color", buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"green");
}

TEST_F(ConfigItem, UnknownAndNullNamesFindNothing) {
    add(u"Color", u"red");
    // What each message answers for a name that is not found. The value messages (800, 810, 820)
    // answer -1, which keeps this case apart from the 0 they give when the service is absent. Type
    // and removal answer 0, and the group text is null.
    struct Row {
        int32_t msg;
        ResultKind kind;
        int32_t expected; // integer answers
    } rows[] = {
        {700, ResultKind::Int, 0},  {710, ResultKind::Str, 0},  {800, ResultKind::Int, -1},
        {810, ResultKind::Int, -1}, {820, ResultKind::Int, -1}, {840, ResultKind::Int, 0},
    };
    // "Colour" is a near miss, and the empty name is unknown here because no attribute was created
    // under it. The cast gives null the same type as the other entries, which the list needs in
    // order to compile.
    for (const char16_t* name : {u"Colour", u"", static_cast<const char16_t*>(nullptr)}) {
        const std::string shown = name != nullptr ? hostlib::Value::string(name).text : "(null)";
        for (const Row& r : rows) {
            const size_t at = mark();
            CallOutcome o;
            if (r.msg == 810)
                o = send(item, r.msg, r.kind, name, buffer, 32);
            else if (r.msg == 820)
                o = send(item, r.msg, r.kind, name, u"blue");
            else
                o = send(item, r.msg, r.kind, name);
            if (r.kind == ResultKind::Str) {
                EXPECT_TRUE(storedStr(o, nullptr)) << r.msg << " " << shown;
            } else {
                EXPECT_TRUE(storedInt(o, r.expected)) << r.msg << " " << shown;
            }
            EXPECT_TRUE(sent(at).empty()) << r.msg << " " << shown;
        }
    }
    // A null name creates nothing.
    const size_t at = mark();
    EXPECT_TRUE(storedInt(add(nullptr, u"red"), 0));
    EXPECT_TRUE(sent(at).empty());
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 1));
}

// A caller may leave out the place for the result. The message still counts as handled and still
// does its work, as the checks at the end show.
TEST_F(ConfigItem, MessagesWithoutASlotStoreNothing) {
    add(u"Color", u"red");
    for (int32_t msg : {100, 110, 200, 300, 400, 420, 600, 700, 710, 800})
        EXPECT_EQ(host.caller.callNoSlot(item, msg, u"Color").handled, 1) << "message " << msg;
    // 210 and 410 take an index rather than a name, so they are sent apart from the loop above.
    EXPECT_EQ(host.caller.callNoSlot(item, 210, 0).handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(item, 410, 0).handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(item, 810, u"Color", buffer, 32).handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(item, 820, u"Color", u"blue").handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(item, 830, u"Accent", u"x").handled, 1);
    EXPECT_EQ(host.caller.callNoSlot(item, 840, u"Accent").handled, 1);
    // The write took effect without a result slot. The count of 1 below fits Accent having been
    // added and then removed again.
    EXPECT_EQ(host.store.get(u"Color").value_or(u"(none)"), u"blue");
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 1));
}

// ---- without a configuration service ----------------------------------------------

class ConfigItemWithoutService : public ModuleTest {
protected:
    // The service is switched off before connecting, so the component comes up without it. The
    // viewer is attached before Color is added, which is why its record of events starts with that
    // add.
    void SetUp() override {
        ModuleTest::SetUp();
        host.services.setAvailable(hostlib::kConfigServiceRow, false);
        connect();
        viewer = &watch("viewer");
        ASSERT_TRUE(storedInt(send(item, 830, ResultKind::Int, u"Color", u"red"), 1));
    }
    ActingViewer* viewer = nullptr;
    char16_t buffer[8] = {};
};

TEST_F(ConfigItemWithoutService, ValueMessagesReportAndAnswerZero) {
    struct Row {
        const char* name;
        std::function<CallOutcome()> call;
        const char* report;
    } rows[] = {
        {"820 setData", [&] { return send(item, 820, ResultKind::Int, u"Color", u"blue"); },
         "\"can't set data before api\"\nExpression: TORVEL_API_CONFIG != NULL\n"
         "File: api/config/items/attribute\nLine: 88\n"},
        {"800 getDataLen", [&] { return send(item, 800, ResultKind::Int, u"Color"); },
         "\"getDataLen() before API\"\nExpression: TORVEL_API_CONFIG != NULL\n"
         "File: api/config/items/attribute\nLine: 51\n"},
        {"810 getData", [&] { return send(item, 810, ResultKind::Int, u"Color", buffer, 8); },
         "\"can't get without api\"\nExpression: TORVEL_API_CONFIG != NULL\n"
         "File: api/config/items/attribute\nLine: 76\n"},
    };
    // Each call must answer 0, put the same report in the debug output and in one box, and then
    // stop: no service call and no event. For 820 this means viewers are not told of a value that
    // was never stored.
    for (const Row& r : rows) {
        const size_t at = mark();
        // The viewer has already heard the add from SetUp, so the count is compared with this one
        // rather than with zero.
        const size_t heard = viewer->heard().size();
        EXPECT_TRUE(storedInt(r.call(), 0)) << r.name << ": a failure answered as success";
        EXPECT_EQ(debugOutput(at), Lines({r.report})) << r.name;
        const auto shown = boxes(at);
        ASSERT_EQ(shown.size(), 1u) << r.name;
        EXPECT_EQ(shown[0].caption, "Assertion failed") << r.name;
        EXPECT_EQ(shown[0].text, r.report) << r.name;
        EXPECT_EQ(shown[0].msg, 0x2001) << r.name << ": box flags";
        // The box was answered with 2, after which the call returns to its caller. An answer of 1
        // ends the process instead, which the last test covers.
        EXPECT_EQ(shown[0].answer, 2) << r.name;
        EXPECT_TRUE(sent(at).empty()) << r.name;
        EXPECT_EQ(viewer->heard().size(), heard) << r.name << ": an event went out";
    }
}

// A null buffer or a negative size answers 0 without a report. If the service were tested first,
// both calls would raise the "can't get without api" report.
TEST_F(ConfigItemWithoutService, ANullBufferIsRefusedBeforeTheServiceTest) {
    const size_t at = mark();
    EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"Color", (char16_t*)nullptr, 8), 0));
    EXPECT_TRUE(storedInt(send(item, 810, ResultKind::Int, u"Color", buffer, -1), 0));
    EXPECT_TRUE(debugOutput(at).empty());
}

TEST_F(ConfigItemWithoutService, AddAndRemoveNeedNoService) {
    const size_t at = mark();
    EXPECT_TRUE(storedInt(send(item, 830, ResultKind::Int, u"Accent", u"x"), 1));
    EXPECT_TRUE(storedInt(send(item, 840, ResultKind::Int, u"Accent"), 1));
    EXPECT_TRUE(storedInt(send(item, 700, ResultKind::Int, u"Color"), 0x737472));
    EXPECT_TRUE(debugOutput(at).empty());
    // The first entry comes from SetUp. The other two show that viewers hear of adds and removals
    // with no service present.
    EXPECT_EQ(viewer->events(), Lines({"100:Color", "100:Accent", "200:Accent"}));
}

#if GTEST_HAS_DEATH_TEST
// The statement runs in a child process, so the changed log and box answer do not reach other
// tests. If the call came back, the child would leave with code 3 and the test would fail; ending
// inside the call gives code 0. The report must also be found in the child's standard error.
TEST_F(ConfigItemWithoutService, OkInTheBoxEndsTheProcessAfterTheReport) {
    EXPECT_EXIT(
        {
            // Debug output goes to standard error when no log is active.
            hostlib::setActiveLog(nullptr);
            hostlib::setBoxAnswer(1);
            send(item, 820, ResultKind::Int, u"Color", u"blue");
            std::fprintf(stderr, "the call returned\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "can't set data before api");
}
#endif

} // namespace
