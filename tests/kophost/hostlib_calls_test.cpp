// The host's calls into module objects, the call-ordered log, the viewer the
// configuration service registers, and the capture of debug output and box.
#include "tools/hostlib/debug_capture.h"
#include "tools/hostlib/guids.h"
#include "tools/hostlib/host.h"

#include <gtest/gtest.h>

using namespace hostlib;

namespace {

// Stands for a module object: remembers the raw argument words of the last
// message and answers a few messages.
class Probe : public DispatchObject {
public:
    // One entry per argument, read as a whole Word, so the bytes above a 32-bit argument are kept
    // as well and a test can see whether they were zeroed.
    std::vector<Word> words;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override {
        words.clear();
        for (int32_t i = 0; i < nparams; i++)
            words.push_back(*static_cast<Word*>(params[i]));
        // Handled without an answer: a caller that trusted the return value alone would take
        // whatever was in the slot for a result.
        if (msg == 1)
            return 1; // handled, stores nothing
        if (msg == 2) {
            kop::storeInt(retval, -7);
            return 1;
        }
        return 0;
    }
};

// The rows cover the three combinations Probe can give: message 0 is not handled, 1 is handled but
// stores nothing, 2 is handled and stores -7. Rows 1 and 2 both return 1, so it takes untouched()
// to tell them apart.
TEST(ModuleCaller, SentinelShowsWhetherTheSlotWasWritten) {
    EventLog log;
    ModuleCaller caller(log);
    Probe p;
    struct Row {
        int32_t msg;
        int32_t handled;
        bool untouched;
    } rows[] = {{0, 0, true}, {1, 1, true}, {2, 1, false}};
    for (const Row& r : rows) {
        const CallOutcome out = caller.call(&p, r.msg, ResultKind::Int);
        EXPECT_EQ(out.handled, r.handled) << "message " << r.msg;
        EXPECT_EQ(out.untouched(), r.untouched) << "message " << r.msg;
    }
    EXPECT_EQ(caller.call(&p, 2, ResultKind::Int).asInt(), -7);
}

TEST(ModuleCaller, IntegerWordsAreZeroFilledPointersWhole) {
    EventLog log;
    ModuleCaller caller(log);
    Probe p;
    int target = 0;
    // Probe does not handle message 0, but it copies the words before it looks at the message, so
    // the arguments can still be checked. The three of them are a negative integer, a plain
    // pointer and a UTF-16 string.
    caller.call(&p, 0, ResultKind::None, -1, &target, u"text");
    ASSERT_EQ(p.words.size(), 3u);
    // -1 as int32 at the start of a pointer-sized word, the rest zero.
    EXPECT_EQ(p.words[0], Word(0xFFFFFFFFu));
    EXPECT_EQ(p.words[1], reinterpret_cast<Word>(&target));
    // Probe makes no calls of its own, so the last event in the log is this call. The log keeps
    // typed values: the integer reads back as -1 although its raw word was 0xFFFFFFFF, and the
    // string is held as narrow text.
    const Event& e = log.events().back();
    ASSERT_EQ(e.args.size(), 3u);
    EXPECT_EQ(e.args[0].kind, Value::Kind::Int);
    EXPECT_EQ(e.args[0].i, -1);
    EXPECT_EQ(e.args[2].kind, Value::Kind::Str);
    EXPECT_EQ(e.args[2].text, "text");
    EXPECT_FALSE(e.handled);
}

#if defined(__i386__) && defined(_WIN32)
// An object whose dispatch uses the C convention instead of thiscall pops
// none of its four argument words: the measured stack pointer shows it.
struct CdeclDispatch {
    // The sole virtual method, so it takes the first vtable slot. The cast in the test below
    // relies on DispatchObject having its own dispatch in that same place.
    virtual int32_t __attribute__((cdecl)) dispatch(int32_t, void*, void**, int32_t) { return 0; }
};

TEST(ModuleCaller, AConventionMismatchShowsAsAStackPointerDelta) {
    EventLog log;
    ModuleCaller caller(log);
    Probe good;
    const CallOutcome fine = caller.call(&good, 2, ResultKind::Int);
    EXPECT_TRUE(fine.espChecked);
    EXPECT_EQ(fine.espDelta, 0);
    CdeclDispatch bad;
    const CallOutcome off =
        caller.call(reinterpret_cast<DispatchObject*>(&bad), 2, ResultKind::Int);
    EXPECT_TRUE(off.espChecked);
    // Four arguments of 4 bytes stay on the stack after the call, so the stack pointer ends 16
    // bytes lower than a thiscall callee would have left it.
    EXPECT_EQ(off.espDelta, -16);
    // Both calls were measured, but the first one balanced, so the counters read one mismatch out
    // of two checks.
    EXPECT_EQ(caller.espMismatches(), 1);
    EXPECT_EQ(caller.espChecks(), 2);
    EXPECT_NE(describe(log.events().back(), log).find("stack pointer moved by -16"),
              std::string::npos);
}
#endif

// A config item as a module implements it, enough for registration: a name,
// a dependent part that calls viewers back with kind 0 and kind 100.
class FakeDependent : public DispatchObject {
public:
    // Not owned. Null until message 10 attaches a viewer, and null again once that same viewer is
    // taken off.
    DispatchObject* viewer = nullptr;
    // Sends message 10 to the viewer, with this dependent as the first argument and the text near
    // the end. Without a viewer it does nothing, so it can be called before attaching and after
    // detaching.
    void tell(int32_t kind, int32_t event, const char16_t* text) {
        if (viewer == nullptr)
            return;
        callWithDefault<int32_t>(viewer, 10, 0, static_cast<DispatchObject*>(this),
                                 &kCfgItemClassGuid, kind, event, 0, text, 0);
    }
    int32_t dispatch(int32_t msg, void*, void** params, int32_t) override {
        if (msg != 10)
            return 0;
        auto* v = kop::argPtr<DispatchObject>(params, 0);
        // The second argument picks the direction: nonzero attaches the viewer, zero detaches it.
        // A detach that names a different viewer leaves the current one in place but is still
        // answered as handled.
        if (kop::argInt(params, 1) != 0) {
            // The viewer must be set before tell() runs, because tell() returns early on a null
            // viewer and the kind 0 callback would be lost.
            viewer = v;
            tell(0, 0, nullptr);
        } else if (viewer == v) {
            viewer = nullptr;
        }
        return 1;
    }
};
class FakeItem : public DispatchObject {
public:
    // Lives inside the item, so the pointer handed out for message 300 is good for as long as the
    // item is.
    FakeDependent dep;
    int32_t dispatch(int32_t msg, void* retval, void**, int32_t) override {
        if (msg == 100) {
            // The literal has static storage, so the pointer stays valid after dispatch returns.
            kop::storePtr(retval, u"Fake item");
            return 1;
        }
        if (msg == 300) {
            // Cast to the base first, because the slot holds a bare pointer and the receiver reads
            // it back as a DispatchObject.
            kop::storePtr(retval, static_cast<DispatchObject*>(&dep));
            return 1;
        }
        return 0;
    }
};

TEST(ConfigService, RegistrationAttachesAViewerThatRecordsEventsInCallOrder) {
    Host h;
    FakeItem item;
    callVoid(&h.services.config, 10, static_cast<DispatchObject*>(&item));
    ASSERT_EQ(h.services.config.items().size(), 1u);
    // This reference is read again after deregistration, so the test needs items() to keep the
    // record in place while registeredItems() goes empty.
    const ConfigService::Item& rec = h.services.config.items()[0];
    EXPECT_EQ(rec.name, "Fake item");
    ASSERT_NE(rec.viewer, nullptr);
    EXPECT_EQ(item.dep.viewer, static_cast<DispatchObject*>(rec.viewer));
    EXPECT_EQ(rec.viewer->count(kViewerAdded), 1);

    // The second callback the viewer gets: index 0 is the kind 0 call made while attaching, so
    // this one lands at index 1.
    item.dep.tell(kDependentEvent, 100, u"accent");
    ASSERT_EQ(rec.viewer->callbacks().size(), 2u);
    EXPECT_TRUE(rec.viewer->callbacks()[1].hasText);
    EXPECT_EQ(rec.viewer->callbacks()[1].text, "accent");

    // Call order: module 10 -> host 100 getName, 300, dependent 10 -> viewer.
    std::vector<std::pair<std::string, int32_t>> order;
    std::vector<int> depth;
    // Keeps just the calls that cross between host and module; notes and other entries would upset
    // the comparison with the expected list.
    for (const Event& e : h.log.events())
        if (e.dir == Dir::HostToModule || e.dir == Dir::ModuleToHost) {
            order.emplace_back(e.to, e.msg);
            depth.push_back(e.depth);
        }
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"configService", 10},        {"cfgitem#1", 100},        {"cfgitem#1", 300},
        {"dependent(cfgitem#1)", 10}, {"viewer(cfgitem#1)", 10}, {"viewer(cfgitem#1)", 10}};
    EXPECT_EQ(order, expected);
    // Registration is the outer call at depth 0. The host's three calls into the item and its
    // dependent run inside it at depth 1, and the dependent's tell() inside its attach reaches the
    // viewer at depth 2. The last viewer call comes straight from the test, so it is back at 0.
    EXPECT_EQ(depth, (std::vector<int>{0, 1, 1, 1, 2, 0}));

    callVoid(&h.services.config, 20, static_cast<DispatchObject*>(&item));
    // FakeDependent clears its pointer only for the viewer it holds, so null here also shows that
    // the host passed the same viewer it had attached.
    EXPECT_EQ(item.dep.viewer, nullptr) << "the host takes its viewer off on deregistration";
    EXPECT_TRUE(h.services.config.registeredItems().empty());
    EXPECT_TRUE(rec.viewer->watches()[0].removed);
}

TEST(EventLog, SinksSeeEachEventOnceInCallOrderWithItsAnswer) {
    Host h;
    std::vector<std::pair<uint64_t, bool>> seen;
    // Stores the sequence number and whether the event already had its answer at the moment the
    // sink was called.
    h.log.addSink([&](const Event& e, const EventLog&) { seen.emplace_back(e.seq, e.done); });
    FakeItem item;
    callVoid(&h.services.config, 10, static_cast<DispatchObject*>(&item));
    ASSERT_FALSE(seen.empty());
    for (size_t i = 0; i < seen.size(); i++) {
        // Sequence numbers start at 1 without gaps. The calls nested in the registration finish
        // before the registration does, so seeing the outer event first and already answered means
        // the nested ones are held back until it completes.
        EXPECT_EQ(seen[i].first, i + 1) << "event " << i;
        EXPECT_TRUE(seen[i].second) << "event " << i << " reached the sink unanswered";
    }
}

// A log that keeps no history hands every event to its sinks, in order and
// answered, and then forgets it, so a long life costs the memory of its
// deepest nesting; an open call stays reachable by its index.
TEST(EventLog, WithoutHistoryForgetsWhatTheSinksSaw) {
    Host h;
    h.log.keepHistory(false);
    std::vector<uint64_t> seen;
    std::vector<bool> answered;
    h.log.addSink([&](const Event& e, const EventLog&) {
        seen.push_back(e.seq);
        answered.push_back(e.done);
    });
    FakeItem item;
    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; i++) {
        h.log.note("bench", "round " + std::to_string(i));
        callVoid(&h.services.config, 10, static_cast<DispatchObject*>(&item));
        callVoid(&h.services.config, 20, static_cast<DispatchObject*>(&item));
        EXPECT_TRUE(h.log.events().empty()) << "round " << i << " is still held";
    }
    const size_t recorded = h.log.size();
    EXPECT_GE(recorded, size_t(3 * kRounds));
    ASSERT_EQ(seen.size(), recorded);
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i], i + 1) << "event " << i;
        EXPECT_TRUE(answered[i]) << "event " << i;
    }
    // An open call keeps what it needs until it ends.
    Event e;
    e.dir = Dir::HostToModule;
    e.to = "component";
    e.msg = 400;
    const size_t open = h.log.begin(e);
    h.log.note("bench", "inside");
    EXPECT_EQ(h.log.at(open).msg, 400);
    EXPECT_EQ(h.log.inFlight().size(), 1u);
    h.log.at(open).handled = true;
    h.log.end(open);
    EXPECT_TRUE(h.log.events().empty());
    EXPECT_EQ(seen.size(), recorded + 2);
    // The viewer the service registers keeps nothing either.
    for (const auto& rec : h.services.config.items()) {
        if (rec.viewer != nullptr) {
            EXPECT_TRUE(rec.viewer->callbacks().empty());
        }
    }
}

TEST(DebugCapture, OutputAndBoxGoToTheActiveLogAndTheBoxAnswersCancel) {
    Host h;
    // The captured output and boxes are reached through free functions and not through the host,
    // so entries left by earlier tests have to go before anything is counted.
    clearCaptured();
    kop_host_debug_output("Expression: x\n");
    EXPECT_EQ(kop_host_message_box("Expression: x\n", "Assertion failed", 0x2001), 2);
    setBoxAnswer(1);
    EXPECT_EQ(kop_host_message_box("t", "c", 0), 1);
    // The answer is shared state that outlives this test; 2 is the value the first box call above
    // expects without setting it.
    setBoxAnswer(2);
    ASSERT_EQ(capturedDebugOutput().size(), 1u);
    EXPECT_EQ(capturedDebugOutput()[0], "Expression: x\n");
    ASSERT_EQ(capturedBoxes().size(), 2u);
    EXPECT_EQ(capturedBoxes()[0].caption, "Assertion failed");
    EXPECT_EQ(capturedBoxes()[0].flags, 0x2001u);
    // The same two boxes must appear in the host's log, each with the answer given at the time:
    // the first keeps 2 although the answer was changed to 1 before the second.
    const std::vector<Event> boxes = h.log.ofDir(Dir::Box);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].answer, 2);
    EXPECT_EQ(h.log.ofDir(Dir::DebugOutput).size(), 1u);
}

TEST(Guids, TextFormRoundTrips) {
    for (const ServiceGuid& s : kServiceGuids) {
        const std::string text = formatGuid(s.guid);
        const auto back = parseGuid(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, s.guid) << text;
    }
    // A fixed text pins the order of the fields and the upper case. A round trip alone would pass
    // if formatting and parsing shared the same mistake.
    EXPECT_EQ(formatGuid(kCfgItemClassGuid), "{B4BE480E-2005-457C-A445-294F12387E74}");
    // The last group has 11 digits here instead of 12; the next line has the right length but ends
    // in G, which is not a hex digit.
    EXPECT_FALSE(parseGuid("{B4BE480E-2005-457C-A445-294F12387E7}").has_value());
    EXPECT_FALSE(parseGuid("{B4BE480E-2005-457C-A445-294F12387E7G}").has_value());
}

} // namespace
