// Host services as a component sees them: lookups by GUID, the private
// string store, skin parts, callbacks and window groups. The test plays the
// module's side with the same caller helpers a component uses.
#include "tools/hostlib/guids.h"
#include "tools/hostlib/host.h"
#include "tools/hostlib/utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace hostlib;

namespace {

// Takes the two steps a component takes: message 50 asks the registry for the factory of a GUID,
// then message 300 asks that factory for the service. Both calls default to null, so an unhandled
// message also ends as null.
DispatchObject* lookup(Host& h, const Guid& g) {
    DispatchObject* factory = callWithDefault<DispatchObject*>(h.registry(), 50, nullptr, g);
    // An unknown GUID or a withdrawn service gives no factory, and the second call needs an object
    // to go to.
    if (factory == nullptr)
        return nullptr;
    return callWithDefault<DispatchObject*>(factory, 300, nullptr, 1);
}

TEST(HostServices, EveryGuidLeadsToItsOwnService) {
    Host h;
    for (const ServiceGuid& s : kServiceGuids) {
        DispatchObject* svc = lookup(h, s.guid);
        ASSERT_NE(svc, nullptr) << "row " << s.row;
        // The label and the address are both checked, so two GUIDs leading to the same object, or
        // a service logged under another name, would fail.
        EXPECT_EQ(h.log.labelOf(svc), s.name) << "row " << s.row;
        EXPECT_EQ(svc, static_cast<DispatchObject*>(&h.services.service(s.row))) << "row " << s.row;
    }
    EXPECT_EQ(lookup(h, serviceByRow(kConfigServiceRow).guid),
              static_cast<DispatchObject*>(&h.services.config));
}

TEST(HostServices, UnknownGuidAndWithdrawnServiceAnswerNull) {
    Host h;
    const Guid unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The default is a real object, so "null" can only come from the registry.
    DispatchObject* fallback = &h.services.app;
    EXPECT_EQ(callWithDefault<DispatchObject*>(h.registry(), 50, fallback, unknown), nullptr);
    // Withdrawing is reversible: the same GUID finds the service again once it is made available.
    h.services.setAvailable(kSkinServiceRow, false);
    EXPECT_EQ(lookup(h, serviceByRow(kSkinServiceRow).guid), nullptr);
    h.services.setAvailable(kSkinServiceRow, true);
    EXPECT_NE(lookup(h, serviceByRow(kSkinServiceRow).guid), nullptr);
}

TEST(HostServices, UnusedServicesHandleNothingAndLeaveTheSlot) {
    Host h;
    DispatchObject* svc = lookup(h, serviceByRow(3).guid);
    ASSERT_NE(svc, nullptr);
    alignas(8) unsigned char slot[16];
    // A fill pattern that makes a stray write visible, even a write of zero.
    std::memset(slot, 0xA5, sizeof slot);
    // The argument points at the same bytes as the result slot, so a write through either one
    // shows up in the loop below.
    void* params[1] = {slot};
    EXPECT_EQ(svc->dispatch(110, slot, params, 1), 0);
    for (unsigned char b : slot)
        ASSERT_EQ(b, 0xA5);
}

// Message 110: (key, buffer, length, default) fills the buffer.
TEST(ConfigService, ReadsStoredValueOrDefaultWithinTheBuffer) {
    Host h;
    DispatchObject* cfg = &h.services.config;
    // Message 100 stores a value under a key. The rows below read it back or ask for a key that
    // was never stored.
    callVoid(cfg, 100, u"accent", u"#3366ff");
    struct Row {
        const char* name;
        const char16_t* key;
        // Counted in char16_t units with the terminator included, so a length of 4 leaves room for
        // the three characters "#33".
        int32_t length;
        const char16_t* def;
        // The number of characters copied without the terminator: 7 for "#3366ff", and 3 when it
        // is cut to "#33".
        int32_t answer;
        std::u16string text; // buffer content up to the terminator
    } rows[] = {
        {"stored value, roomy buffer", u"accent", 64, u"grey", 7, u"#3366ff"},
        {"default when nothing stored", u"other", 64, u"grey", 4, u"grey"},
        {"null default, nothing stored", u"other", 64, nullptr, 0, u""},
        {"value cut to length - 1", u"accent", 4, u"grey", 3, u"#33"},
        {"length 1 writes only the terminator", u"accent", 1, u"grey", 0, u""},
    };
    for (const Row& r : rows) {
        char16_t buf[80];
        // Fills the whole array with a nonzero unit, so the terminator has to come from the
        // service and writes beyond it can be seen.
        std::fill(std::begin(buf), std::end(buf), char16_t(0x7777));
        // The default of -99 is not an answer in any row, so an unhandled message cannot pass for
        // the valid answer 0.
        const int32_t got = callWithDefault<int32_t>(cfg, 110, -99, r.key, buf, r.length, r.def);
        EXPECT_EQ(got, r.answer) << r.name;
        EXPECT_EQ(std::u16string(buf), r.text) << r.name;
        // The first unit after the terminator. With "#33" and length 4 that is index 4, just
        // outside the length the service was told.
        EXPECT_EQ(buf[r.text.size() + 1], char16_t(0x7777)) << r.name << ": wrote past the text";
    }
    // No buffer, or a length below 1: nothing written, 0 answered.
    char16_t buf[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    EXPECT_EQ(callWithDefault<int32_t>(cfg, 110, -99, u"accent", buf, 0, u""), 0);
    EXPECT_EQ(callWithDefault<int32_t>(cfg, 110, -99, u"accent", buf, -5, u""), 0);
    // With no room at all not even a terminator may be written, unlike the row with length 1.
    EXPECT_EQ(buf[0], char16_t(0x7777));
    // The cast gives the null a pointer type; the caller helper is a template and would otherwise
    // deduce nullptr_t.
    EXPECT_EQ(callWithDefault<int32_t>(cfg, 110, -99, u"accent", (char16_t*)nullptr, 64, u""), 0);
}

TEST(ConfigService, LengthIsBufferSizeOrNegative) {
    Host h;
    DispatchObject* cfg = &h.services.config;
    // The default is 0, so a negative result must come from the service: it means nothing is
    // stored under the key.
    EXPECT_LT(callWithDefault<int32_t>(cfg, 120, 0, u"accent"), 0);
    callVoid(cfg, 100, u"accent", u"red");
    // Three characters plus the terminator, which is the length message 110 needs to return the
    // value uncut.
    EXPECT_EQ(callWithDefault<int32_t>(cfg, 120, 0, u"accent"), 4);
    callVoid(cfg, 100, u"accent", u"");
    // An empty stored value still needs its terminator, so 1 tells it apart from a missing key.
    EXPECT_EQ(callWithDefault<int32_t>(cfg, 120, 0, u"accent"), 1);
    EXPECT_LT(callWithDefault<int32_t>(cfg, 120, 0, (const char16_t*)nullptr), 0);
}

TEST(ConfigService, NullKeyIsNotStored) {
    Host h;
    callVoid(&h.services.config, 100, (const char16_t*)nullptr, u"x");
    EXPECT_TRUE(h.store.entries().empty());
    bool noted = false;
    // The note is searched for by its text because the log also holds the message call itself.
    for (const Event& e : h.log.events())
        noted |= e.dir == Dir::Note && e.text.find("null key") != std::string::npos;
    EXPECT_TRUE(noted);
}

// Gives each test a fresh directory named after the running test. The suite name is not part of
// it, so two tests with the same name in different suites would share one directory.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("hostlib-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left behind; remove_all accepts a path
        // that does not exist.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

using SkinServiceTest = TempDir;

TEST_F(SkinServiceTest, PartsForFilesThatExistUnloadByIdReportUnknown) {
    Host h;
    DispatchObject* skin = &h.services.skin;
    const auto file = dir / "part.xml";
    // The temporary stream closes at the end of the statement, so the 7 bytes are on disk before
    // the skin service reads the file.
    std::ofstream(file) << "<skin/>";
    const std::u16string path = fromUtf8(file.string());
    const std::u16string missing = fromUtf8((dir / "missing.xml").string());

    // Part ids start at 1 and 0 means failure. The failed load in between uses up no id, so
    // loading the same file again gives 2, a second part beside the first.
    EXPECT_EQ(callWithDefault<int32_t>(skin, 200, -1, path.c_str()), 1);
    EXPECT_EQ(callWithDefault<int32_t>(skin, 200, -1, missing.c_str()), 0);
    EXPECT_EQ(callWithDefault<int32_t>(skin, 200, -1, path.c_str()), 2);
    EXPECT_EQ(callWithDefault<int32_t>(skin, 200, -1, (const char16_t*)nullptr), 0);
    EXPECT_EQ(h.services.skin.loadedParts().size(), 2u);
    EXPECT_EQ(h.services.skin.loadedParts().at(1).bytes, 7u);

    // The first unload removes part 1. The repeat and the id 99 find nothing and are counted,
    // which makes two unknown unloads, and part 2 is left alone.
    callVoid(skin, 210, 1);
    callVoid(skin, 210, 1);
    callVoid(skin, 210, 99);
    EXPECT_EQ(h.services.skin.loadedParts().count(1), 0u);
    EXPECT_EQ(h.services.skin.loadedParts().count(2), 1u);
    EXPECT_EQ(h.services.skin.unknownUnloads, 2);

    int missingNotes = 0;
    for (const Event& e : h.log.events())
        if (e.dir == Dir::Note && e.text.find("no such file") != std::string::npos)
            missingNotes++;
    // The missing path leaves one note with this text; the null path is answered 0 as well but
    // without it.
    EXPECT_EQ(missingNotes, 1);
}

TEST(SkinService, NameAndThemeSelection) {
    Host h;
    DispatchObject* skin = &h.services.skin;
    h.services.skin.skinName = u"Basalt";
    const char16_t* name = callWithDefault<const char16_t*>(skin, 40, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Basalt");
    // Message 170 sets the theme selection and 180 reads it. It starts at 0, and the default of -1
    // shows that the answer came from the service.
    EXPECT_EQ(callWithDefault<int32_t>(skin, 180, -1), 0);
    callVoid(skin, 170, 5);
    EXPECT_EQ(callWithDefault<int32_t>(skin, 180, -1), 5);
}

// A callback as a module implements it: answers its event type (101) and
// counts events (200).
class FakeCallback : public DispatchObject {
public:
    explicit FakeCallback(int32_t type) : type(type) {}
    int32_t type;
    std::vector<int32_t> events;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg == 101) {
            kop::storeInt(retval, type);
            return 1;
        }
        if (msg == 200) {
            // Keeps the first argument, the event number, in the order of arrival.
            events.push_back(kop::argInt(params, 0));
            kop::storeInt(retval, 0);
            return 1;
        }
        return 0;
    }
};

TEST(CallbackService, DeliversByEventTypeAndForgetsRemoved) {
    Host h;
    FakeCallback skinCb(kSkinEventType), otherCb(0x6F746872);
    DispatchObject* svc = &h.services.callbacks;
    callWithDefault<int32_t>(svc, 20, 0, static_cast<DispatchObject*>(&skinCb), 0);
    callWithDefault<int32_t>(svc, 20, 0, static_cast<DispatchObject*>(&otherCb), 0);
    // Adding the same callback again does not make a second entry: the list stays at two, and the
    // delivery below reaches it once.
    callWithDefault<int32_t>(svc, 20, 0, static_cast<DispatchObject*>(&skinCb), 0);
    EXPECT_EQ(h.services.callbacks.callbacks().size(), 2u);

    // deliver() answers how many callbacks it reached. The event type filters them, so otherCb
    // stays empty.
    EXPECT_EQ(h.services.callbacks.deliver(kSkinEventType, 400, 0, nullptr), 1);
    EXPECT_EQ(skinCb.events, std::vector<int32_t>{400});
    EXPECT_TRUE(otherCb.events.empty());

    // One removal is enough although skinCb was added twice.
    callWithDefault<int32_t>(svc, 10, 0, static_cast<DispatchObject*>(&skinCb));
    EXPECT_FALSE(h.services.callbacks.has(&skinCb));
    EXPECT_EQ(h.services.callbacks.deliver(kSkinEventType, 400, 0, nullptr), 0);
    // Already gone, so this removal changes nothing but the counter of unknown removals.
    callWithDefault<int32_t>(svc, 10, 0, static_cast<DispatchObject*>(&skinCb));
    EXPECT_EQ(h.services.callbacks.removalsOfUnknown, 1);
}

TEST(WindowService, RecordsGroups) {
    Host h;
    // The strings go in as UTF-16 and are recorded as narrow text: the id, the description and the
    // container, in argument order.
    callWithDefault<int32_t>(&h.services.windows, 280, 0, u"g.main", u"Main", u"resizable", 0);
    ASSERT_EQ(h.services.windows.groups.size(), 1u);
    EXPECT_EQ(h.services.windows.groups[0].id, "g.main");
    EXPECT_EQ(h.services.windows.groups[0].description, "Main");
    EXPECT_EQ(h.services.windows.groups[0].container, "resizable");
}

TEST(HostObject, TooFewArgumentsAreAnsweredZeroWithoutReading) {
    Host h;
    alignas(8) unsigned char slot[16];
    std::memset(slot, 0xA5, sizeof slot);
    // With a null argument array, reading even the first argument would crash, so the count has to
    // be checked before the arguments are.
    EXPECT_EQ(h.services.config.dispatch(110, slot, nullptr, 0), 0);
    EXPECT_EQ(slot[0], 0xA5);
    // The rejected call is still logged, although it went straight to dispatch without a caller
    // helper.
    const std::vector<Event> got = h.services.config.received(110);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].handled);
}

} // namespace
