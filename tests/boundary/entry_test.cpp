// The module as a host first meets it: the three exports, the component's
// identity, its message table and result slots, and a fresh component on
// every load.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

#include <cstring>

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::LoadedModule;
using hostlib::LoadError;
using hostlib::ResultKind;

namespace {

class Entry : public ModuleTest {};

TEST_F(Entry, ExportsAnswerVersionAndTheSameComponentBeforeAndAfterInit) {
    // A load of our own, to call the exports before KOP_init.
    unloadModule();
    LoadError error;
    std::unique_ptr<LoadedModule> m = LoadedModule::load(modulePath(), error, &host.log);
    ASSERT_NE(m, nullptr) << error.message;
    EXPECT_EQ(m->getVersion(), 8);
    DispatchObject* first = m->enumComponent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m->enumComponent(), first);
    EXPECT_EQ(m->init(m->handle()), 1);
    EXPECT_EQ(m->getVersion(), 8);
    EXPECT_EQ(m->enumComponent(), first);
    EXPECT_EQ(m->espMismatches(), 0) << "an export popped the wrong number of bytes";
    EXPECT_TRUE(m->unload());
}

TEST_F(Entry, InitStoresEveryHandleItIsGiven) {
    int a = 0, b = 0;
    struct Row {
        const char* name;
        void* handle;
    } rows[] = {{"handle A", &a}, {"handle B", &b}, {"null handle", nullptr}, {"A again", &a}};
    for (const Row& r : rows) {
        EXPECT_EQ(host.module()->init(r.handle), 1) << r.name;
        EXPECT_TRUE(storedPtr(send(component, 910, ResultKind::Ptr), r.handle)) << r.name;
    }
    // Message 900 sets it as well, stores nothing.
    EXPECT_TRUE(handledNothingStored(send(component, 900, ResultKind::None, &b)));
    EXPECT_TRUE(storedPtr(send(component, 910, ResultKind::Ptr), &b));
}

TEST_F(Entry, IdentityIsNameAndGuidBytes) {
    const CallOutcome name = send(component, 100, ResultKind::Str);
    EXPECT_TRUE(storedStr(name, "Hue Workshop"));
    EXPECT_EQ(send(component, 100, ResultKind::Str).asStr(), name.asStr())
        << "the name is one constant text";

    const CallOutcome guid = send(component, 120, ResultKind::Guid);
    ASSERT_TRUE(storedGuid(guid, kComponentGuid));
    const unsigned char bytes[16] = {0x36, 0x86, 0x39, 0xEC, 0x36, 0x87, 0xB7, 0x46,
                                     0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(guid.slot[i], bytes[i]) << "byte " << i;
}

TEST_F(Entry, MessageTableAnswers) {
    // Messages that answer an integer, with their arguments, before the
    // component is connected (so that no service is reached).
    struct Row {
        const char* name;
        CallOutcome out;
        int32_t expected;
    } ints[] = {
        {"420", send(component, 420, ResultKind::Int, 1, 2), 0},
        {"600", send(component, 600, ResultKind::Int, 1, 2, 3, 4, 5), 0},
        {"500 E303", notify(kLoadResources), 0},
        {"500 E305", notify(kNotifyE305), 0},
        {"500 other", notify(7), 0},
    };
    for (const Row& r : ints)
        EXPECT_TRUE(storedInt(r.out, r.expected)) << "message " << r.name;

    EXPECT_TRUE(storedPtr(send(component, 800, ResultKind::Ptr, 0), item));
    for (int32_t index : {1, -1, 2})
        EXPECT_TRUE(storedPtr(send(component, 800, ResultKind::Ptr, index), nullptr))
            << "index " << index;
    EXPECT_TRUE(storedPtr(send(component, 1200, ResultKind::Str), nullptr));
}

TEST_F(Entry, UnknownMessagesAreUnhandledAndLeaveTheSlot) {
    const int32_t unknown[] = {0,   1,    101,  110,    130, 200,       220,
                               300, 1010, 1300, 0xE303, -1,  0x7FFFFFFF};
    for (int32_t msg : unknown) {
        const size_t at = mark();
        EXPECT_TRUE(unhandled(send(component, msg, ResultKind::Int, 1, 2, 3, 4, 5)))
            << "message " << msg;
        EXPECT_TRUE(sent(at).empty()) << "message " << msg;
    }
}

TEST_F(Entry, ResultMessagesWithoutASlotStoreNothing) {
    // A host may pass a null result slot; the module must not write through it.
    for (int32_t msg : {100, 120, 420, 800, 910, 1200}) {
        const CallOutcome o = host.caller.callNoSlot(component, msg, 0, 0, 0, 0, 0);
        EXPECT_EQ(o.handled, 1) << "message " << msg;
    }
}

TEST_F(Entry, ComponentPathIsACopyAndNullClearsIt) {
    std::u16string path = u"C:\\Hosts\\Torvel\\Components\\hueworkshop\\";
    setComponentPath(path.c_str());
    const CallOutcome got = send(component, 1200, ResultKind::Str);
    EXPECT_TRUE(storedStr(got, "C:\\Hosts\\Torvel\\Components\\hueworkshop\\"));
    EXPECT_NE(got.asStr(), path.c_str()) << "the component keeps the caller's buffer";
    path.assign(path.size(), u'x');
    EXPECT_TRUE(storedStr(send(component, 1200, ResultKind::Str),
                          "C:\\Hosts\\Torvel\\Components\\hueworkshop\\"))
        << "the caller changing its buffer changed the component path";
    // A host that hands the component its own path back changes nothing.
    setComponentPath(send(component, 1200, ResultKind::Str).asStr());
    EXPECT_TRUE(storedStr(send(component, 1200, ResultKind::Str),
                          "C:\\Hosts\\Torvel\\Components\\hueworkshop\\"));
    EXPECT_TRUE(
        handledNothingStored(send(component, 1100, ResultKind::None, (const char16_t*)nullptr)));
    EXPECT_TRUE(storedPtr(send(component, 1200, ResultKind::Str), nullptr));
}

#if UINTPTR_MAX > 0xFFFFFFFFu
TEST_F(Entry, IntegerArgumentsAreReadFromTheStartOfTheirWord) {
    // A 64-bit host may leave the upper half of an integer word dirty; the
    // module reads the 32-bit integer only.
    Word word = (Word(0xA5A5A5A5u) << 32) | 0u;
    void* params[1] = {&word};
    const CallOutcome o =
        host.caller.raw(component, 800, ResultKind::Ptr, true, params, 1, {hostlib::ArgKind::Int});
    EXPECT_TRUE(storedPtr(o, item));
}
#endif

TEST_F(Entry, EachLoadStartsFromAFreshComponent) {
    connect();
    setComponentPath(u"C:\\hw\\");
    EXPECT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
    ActingViewer& v = watch("viewer");
    const size_t before = mark();
    unloadModule();
    // The detach destroyed the component: the viewer heard the attribute go
    // and the item's end, and no service was called.
    EXPECT_EQ(v.events(1000), std::vector<std::string>({"200:Accent"}));
    EXPECT_EQ(v.events(100), std::vector<std::string>({"0"}));
    for (const std::string& s : sent(before))
        EXPECT_EQ(s.rfind("viewer ", 0), 0u) << s;

    loadModule();
    EXPECT_TRUE(storedPtr(send(component, 1200, ResultKind::Str), nullptr));
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 0));
    EXPECT_TRUE(storedGuid(send(item, 110, ResultKind::Guid), kInvalidGuid));
    EXPECT_TRUE(storedGuid(send(item, 420, ResultKind::Guid), kInvalidGuid));
    EXPECT_TRUE(storedStr(send(item, 100, ResultKind::Str), "Color themes"));
    // The new component's dependent has no viewer: an event reaches nobody.
    const size_t at = mark();
    EXPECT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
    EXPECT_TRUE(sent(at).empty());
}

#if defined(__i386__)
// thiscall: the callee pops its four argument words; a module built with
// another member calling convention would leave the host's stack moved.
TEST_F(Entry, CallsKeepTheStackBalanced) {
    connect();
    create();
    notify(kLoadResources);
    send(item, 830, ResultKind::Int, u"Accent", u"red");
    send(item, 820, ResultKind::Int, u"Accent", u"blue");
    send(dependent, 20, ResultKind::Ptr, (const Guid*)nullptr);
    send(component, 410, ResultKind::None);
    send(component, 1000, ResultKind::None);
    ASSERT_GT(host.caller.espChecks(), 0);
    EXPECT_EQ(host.caller.espMismatches(), 0)
        << "a dispatch popped the wrong number of bytes (calling convention)";
}
#endif

} // namespace
