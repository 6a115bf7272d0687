// Viewers on the config item's Dependent part, registered by the host: the
// dependent's messages, who hears which event in which order while viewers
// come and go during a delivery, and what they hear when the module goes.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::ResultKind;

namespace {

using Lines = std::vector<std::string>;

class Viewers : public ModuleTest {
protected:
    // Message 10 both adds and removes: a nonzero `add` registers the viewer, 0 takes it off. It
    // can be sent from inside a viewer's action, which is how the tests below change the list
    // during a delivery.
    CallOutcome registerViewer(ActingViewer& v, int32_t add) {
        return send(dependent, 10, ResultKind::None, static_cast<DispatchObject*>(&v), add);
    }
    // A failed ASSERT here leaves only this helper, so the calling test would still run on to its
    // own checks.
    void addAttribute(const char16_t* name) {
        ASSERT_EQ(send(item, 830, ResultKind::Int, name, u"red").asInt(), 1);
    }
};

TEST_F(Viewers, RegistrationIsToldOnceWithTheDependentsOwnClass) {
    ActingViewer& v = newViewer("viewer");
    size_t at = mark();
    EXPECT_TRUE(handledNothingStored(registerViewer(v, 1)));
    // The notice is sent while message 10 is still being handled, so the mark has to be taken
    // before the call.
    EXPECT_EQ(sent(at),
              Lines({std::string("viewer 10(dependent, ") + kInvalidGuid + ", 0, 0, 0, null, 0)"}));
    at = mark();
    EXPECT_TRUE(handledNothingStored(registerViewer(v, 1)));
    EXPECT_TRUE(sent(at).empty()) << "a second registration is no registration";
    // Removal is silent, also of a viewer that is not registered; a null
    // viewer is ignored.
    ActingViewer& stranger = newViewer("stranger");
    at = mark();
    EXPECT_TRUE(handledNothingStored(registerViewer(stranger, 0)));
    EXPECT_TRUE(handledNothingStored(registerViewer(v, 0)));
    EXPECT_TRUE(handledNothingStored(registerViewer(v, 0)));
    // The cast makes the argument a DispatchObject*; a bare nullptr would be deduced as
    // std::nullptr_t.
    EXPECT_TRUE(handledNothingStored(
        send(dependent, 10, ResultKind::None, static_cast<DispatchObject*>(nullptr), 1)));
    EXPECT_TRUE(sent(at).empty());
    addAttribute(u"Accent");
    EXPECT_TRUE(v.events().empty()) << "a removed viewer still hears events";
    // Registering again is told again.
    at = mark();
    // 7 stands for any nonzero `add`. The two "0" entries below are the notices of the first
    // registration and this one; "Accent", added in between, must not turn up among the events.
    registerViewer(v, 7);
    EXPECT_EQ(v.events(0), Lines({"0", "0"}));
    addAttribute(u"Color");
    EXPECT_EQ(v.events(), Lines({"100:Color"}));
}

TEST_F(Viewers, QueryInterfaceAnswersTheItemForItsClassOnly) {
    const Guid itemClass = guidOf(kItemClassGuid);
    const Guid attrClass = guidOf(kAttributeEventGuid);
    const Guid component = guidOf(kComponentGuid);
    struct Row {
        // Held by pointer so that a null guid can be a row too. A refused class still counts as
        // handled, with null written to the result slot.
        const char* name;
        const Guid* guid;
        const void* expected;
    } rows[] = {
        {"item class", &itemClass, item},   {"attribute class", &attrClass, nullptr},
        {"component", &component, nullptr}, {"invalid", &INVALID_GUID, nullptr},
        {"null pointer", nullptr, nullptr},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(storedPtr(send(dependent, 20, ResultKind::Ptr, r.guid), r.expected)) << r.name;
}

TEST_F(Viewers, UnknownDependentMessagesAreUnhandled) {
    // Passed with a 1 as message 10 would take it, so a number wrongly treated as a registration
    // would show up as a notice in the trace.
    ActingViewer& v = newViewer("viewer");
    for (int32_t msg : {0, 11, 19, 21, 30, 100, -1}) {
        const size_t at = mark();
        EXPECT_TRUE(
            unhandled(send(dependent, msg, ResultKind::Ptr, static_cast<DispatchObject*>(&v), 1)))
            << "message " << msg;
        EXPECT_TRUE(sent(at).empty()) << "message " << msg;
    }
}

TEST_F(Viewers, EventsReachEveryViewerInRegistrationOrder) {
    watch("a");
    watch("b");
    watch("c");
    // Marked after the three watch() calls, which keeps their registration notices out of the
    // comparison.
    const size_t at = mark();
    addAttribute(u"Accent");
    const std::string tail =
        std::string("(dependent, ") + kItemClassGuid + ", 1000, 100, 0, \"Accent\", 0)";
    EXPECT_EQ(sent(at), Lines({"a 10" + tail, "b 10" + tail, "c 10" + tail}));
}

TEST_F(Viewers, ChangesDuringADeliveryTakeEffectAfterIt) {
    // During one event: a removes b (b still hears it), b removes itself
    // (c still hears it), c adds d (d does not hear it). The next event goes
    // to a, c and d.
    connect();
    ActingViewer& a = watch("a");
    ActingViewer& b = watch("b");
    ActingViewer& c = watch("c");
    ActingViewer& d = newViewer("d");
    // The event test limits this to the addition (100); the later change (300) and the removals at
    // detach (200) must not alter the list again.
    a.action = [&](const Heard& h, size_t) {
        if (h.kind == 1000 && h.event == 100)
            registerViewer(b, 0);
    };
    // The kind alone is enough here, since b hears nothing more once it has removed itself.
    b.action = [&](const Heard& h, size_t) {
        if (h.kind == 1000)
            registerViewer(b, 0);
    };
    c.action = [&](const Heard& h, size_t) {
        if (h.kind == 1000 && h.event == 100)
            registerViewer(d, 1);
    };
    addAttribute(u"Accent");
    EXPECT_EQ(a.events(), Lines({"100:Accent"}));
    EXPECT_EQ(b.events(), Lines({"100:Accent"}));
    EXPECT_EQ(c.events(), Lines({"100:Accent"}));
    // Only the event is withheld from d: its registration notice arrives at once, in the middle of
    // the delivery.
    EXPECT_EQ(d.events(0), Lines({"0"}));
    EXPECT_TRUE(d.events().empty());
    // Accent was added as "red"; setting it to "blue" is heard as event 300, by the list as the
    // first delivery left it.
    send(item, 820, ResultKind::Int, u"Accent", u"blue");
    EXPECT_EQ(a.events(), Lines({"100:Accent", "300:Accent"}));
    EXPECT_EQ(b.events(), Lines({"100:Accent"}));
    EXPECT_EQ(c.events(), Lines({"100:Accent", "300:Accent"}));
    EXPECT_EQ(d.events(), Lines({"300:Accent"}));
}

TEST_F(Viewers, DetachTellsEachViewerTheItemIsGoneAfterItsAttributes) {
    connect();
    ActingViewer& a = watch("a");
    watch("b");
    addAttribute(u"Color");
    addAttribute(u"Accent");
    // a leaves while being told; b is told all the same.
    a.action = [&](const Heard& h, size_t) {
        // Kind 100 is the last notice, so a still hears both attribute removals before it leaves.
        if (h.kind == 100)
            registerViewer(a, 0);
    };
    const size_t at = mark();
    unloadModule();
    const std::string gone = std::string("(dependent, ") + kInvalidGuid + ", 100, 0, 0, null, 0)";
    const std::string removed = std::string("(dependent, ") + kItemClassGuid + ", 1000, 200, 0, ";
    // Two attributes in the order they were added, each told to a and then b, followed by the two
    // final notices: six lines. The final ones carry the invalid class and a null name.
    EXPECT_EQ(sent(at),
              Lines({"a 10" + removed + "\"Color\", 0)", "b 10" + removed + "\"Color\", 0)",
                     "a 10" + removed + "\"Accent\", 0)", "b 10" + removed + "\"Accent\", 0)",
                     "a 10" + gone, "b 10" + gone}));
}

TEST_F(Viewers, AViewerCallingBackWhileTheModuleIsDestroyedIsAnswered) {
    connect();
    ASSERT_NE(create(), nullptr);
    ActingViewer& v = watch("viewer");
    std::vector<int32_t> handled;
    // Local copies, so the action does not depend on what unloadModule() does to the fixture's own
    // pointers.
    DispatchObject* comp = component;
    DispatchObject* dep = dependent;
    const Guid itemClass = guidOf(kItemClassGuid);
    // These calls re-enter the module while it is still sending the viewer its message. Message
    // 400 normally reaches the callback service; here it must be answered without that.
    v.action = [&](const Heard& h, size_t) {
        if (h.kind != 100)
            return;
        handled.push_back(send(comp, 100, ResultKind::Str).handled);
        handled.push_back(send(comp, 120, ResultKind::Guid).handled);
        handled.push_back(send(comp, 400, ResultKind::None).handled);
        handled.push_back(send(comp, 410, ResultKind::None).handled);
        handled.push_back(send(dep, 20, ResultKind::Ptr, &itemClass).handled);
    };
    const size_t at = mark();
    unloadModule();
    // Five entries also show that the kind 100 notice came once; a second would have made ten.
    EXPECT_EQ(handled, std::vector<int32_t>({1, 1, 1, 1, 1}));
    // rfind with position 0 tests for a prefix: "viewer 10(...)" gives 0, a line with another
    // label gives npos.
    for (const std::string& s : sent(at))
        EXPECT_EQ(s.rfind("viewer ", 0), 0u) << "a service was called during the detach: " << s;
}

} // namespace
