// tools/kophost/validate_checks: what each boundary check does.
#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/known_messages.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/trace/trace.h"
#include "tools/kophost/validate/message_sweep.h"
#include "tools/kophost/validate/validate.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

namespace kophost {

using namespace hostlib;

namespace {

// The working set of one check: the bench it drives and the result it fills. Both are references,
// so a Ctx must stay inside the block in runCheck that owns the Bench. A failed expectation is
// noted and the check goes on; runCheck turns a non-empty failure list into FAIL once the check
// has returned.
struct Ctx {
    Bench& bench;
    CheckResult& result;
    bool everyCall = false; // the trace keeps every call of the unknown-message sweep
    Host& host() { return bench.host; }
    ModuleCaller& caller() { return bench.host.caller; }
    DispatchObject* component() { return bench.host.component(); }
    void fail(const std::string& s) { result.failures.push_back(s); }
    void info(const std::string& s) { result.info.push_back(s); }
    // Hands the condition back, so a caller can guard follow-up steps that make sense only when it
    // held, as checkIdentity does before it compares the path. The message argument is built
    // before the test, also when the test passes, so building it must work for every outcome;
    // str() copes with untouched and null slots for that reason.
    bool expect(bool ok, const std::string& s) {
        if (!ok)
            fail(s);
        return ok;
    }
    // Runs a bench action; its error is a failure.
    bool step(const std::string& err) {
        // The bench reports success as an empty text, so the error itself serves as the failure
        // message. The check still carries on with its next step.
        if (!err.empty())
            fail(err);
        return err.empty();
    }
    // Counts debug output and boxes alike, while reportTexts() returns the debug output alone. The
    // count can therefore be higher than the number of texts listed beside it.
    size_t reports() const {
        size_t n = 0;
        for (const Event& e : bench.host.log.events())
            n += e.dir == Dir::DebugOutput || e.dir == Dir::Box;
        return n;
    }
    std::vector<std::string> reportTexts() const {
        std::vector<std::string> out;
        for (const Event& e : bench.host.log.events())
            if (e.dir == Dir::DebugOutput)
                out.push_back(quote(e.text));
        return out;
    }
};

// Shows a string result in a report. The untouched case comes first, so that the slot is read as a
// pointer only after something was stored in it.
std::string str(const CallOutcome& o) {
    if (o.untouched())
        return "(slot untouched)";
    return o.asStr() == nullptr ? "null" : quote(toUtf8(o.asStr()));
}

// Every number the object does not know, each once (message_sweep.h).
void probeUnknown(Ctx& c, DispatchObject* obj, const std::string& what,
                  const std::vector<int32_t>& known) {
    // The sweep itself reports nothing: its failures are copied to the check here, and the number
    // of messages sent goes to the information whether or not anything was wrong.
    const SweepResult r = sweepUnknownMessages(c.caller(), obj, what, known, c.everyCall);
    for (const std::string& f : sweepFailures(what, r))
        c.fail(f);
    c.info(what + ": " + std::to_string(r.sent) +
           " unknown message numbers swept (0 to 65535 "
           "but its own, and beyond), " +
           std::to_string(r.wrong.size()) + " answered wrongly");
}

DispatchObject* itemOf(Ctx& c) {
    return c.bench.currentItem();
}

// Answers null both when message 300 left its slot alone and when it stored a null pointer;
// callers treat the two alike, as an item without a part to watch.
DispatchObject* dependentOf(Ctx& c, DispatchObject* item) {
    const CallOutcome d = c.caller().call(item, 300, ResultKind::Ptr);
    return d.untouched() ? nullptr : static_cast<DispatchObject*>(d.asPtr());
}

// Drops the handled flag and the fact whether the slot was written, so it suits comparisons with
// one expected number. Where an unwritten slot must be told apart, use call() directly, as
// expectInt in checkArgumentValues does.
int32_t intCall(Ctx& c, DispatchObject* obj, int32_t msg, const char16_t* name) {
    return c.caller().call(obj, msg, ResultKind::Int, name).asInt();
}

// Reads a value of up to 63 characters and its terminator. The buffer starts out as zeros, so a
// message that writes nothing reads as an empty string and fails the comparison with a real value
// instead of showing leftovers.
std::string getValue(Ctx& c, DispatchObject* item, const char16_t* name) {
    std::u16string buf(64, u'\0');
    c.caller().call(item, 810, ResultKind::Int, name, buf.data(), int32_t(buf.size()));
    return toUtf8(buf.c_str());
}

// Counts over the viewer's whole record, not since the last call. Expecting exactly 1 therefore
// works only while the name has gone through that event once; checkConfigProtocol asks before it
// adds and removes the same name again at its end. guidNull is tested before the class GUID, which
// means something only when one was sent.
int nameEvents(const RecordingViewer& v, int32_t event, const std::string& name) {
    int n = 0;
    for (const ViewerCallback& cb : v.callbacks())
        if (cb.kind == kDependentEvent && cb.event == event && !cb.guidNull &&
            cb.classGuid == kCfgItemClassGuid && cb.text == name)
            n++;
    return n;
}

// Messages of the module's objects that have no result but had their result
// slot written, once each.
void expectNoResultSlotsWritten(Ctx& c) {
    // The key is the interface together with the number, because the same number means different
    // things on different objects. The insert stands last in the condition, so only offending
    // events enter the set, and a message repeated many times gives one failure.
    std::set<std::pair<std::string, int32_t>> seen;
    for (const Event& e : c.host().log.events())
        if (e.dir == Dir::HostToModule && e.done && e.handled && e.stored &&
            messageHasNoResult(e.iface, e.msg) && seen.insert({e.iface, e.msg}).second)
            c.fail(e.iface + " message " + std::to_string(e.msg) +
                   " wrote its result slot, but it has no result (the slot must stay untouched)");
}

// ---- the checks ------------------------------------------------------------------

void checkExports(Ctx& c) {
    // Loads the module itself instead of through the bench, which is why its entry in defs() has
    // loads set to false. That leaves room to call the exported functions before KOP_init, an
    // order the other checks do not test.
    LoadError err;
    auto m = LoadedModule::load(c.bench.settings().modulePath, err, &c.host().log);
    if (!m) {
        // loadError is set besides the failure, so that a module that cannot be loaded is told
        // apart from one that loads and misbehaves. Nothing below can run without the module.
        c.result.loadError = err.message;
        c.fail(err.message);
        return;
    }
    c.info("version " + std::to_string(m->version()));
#if defined(_WIN32)
    c.info(std::to_string(m->importsPatched()) +
           " import(s) of debug output, box and GetProcAddress entry points redirected to "
           "the host");
#endif
    c.expect(m->getVersion() == kHostVersion, "KOP_getVersion changed its answer");
    // Asked before KOP_init on purpose: the component must exist by then, and this pointer is the
    // reference for the two later answers.
    DispatchObject* before = m->enumComponent();
    c.expect(before != nullptr, "KOP_enumComponent answered null before KOP_init");
    const int32_t init = m->init(m->handle());
    c.info("KOP_init answered " + std::to_string(init));
    DispatchObject* after = m->enumComponent();
    DispatchObject* again = m->enumComponent();
    // Two comparisons cover three calls: the answer before KOP_init, the first after it and the
    // repeated one must be the same pointer.
    c.expect(after == before && again == after,
             "KOP_enumComponent answered different pointers on different calls");
    c.expect(m->getVersion() == kHostVersion, "KOP_getVersion changed after KOP_init");
    // Read after the exported functions have been called and before the unload, so the count
    // covers all the calls above.
    c.expect(m->espMismatches() == 0,
             "an exported function left the stack pointer moved (calling convention)");
    c.expect(m->unload(), "the module could not be unloaded");
}

void checkIdentity(Ctx& c) {
    // Works on a component that is loaded but not connected, so the messages here must answer
    // without any service having been looked up on message 210.
    DispatchObject* comp = c.component();
    const CallOutcome name = c.caller().call(comp, 100, ResultKind::Str);
    if (c.expect(name.handled != 0 && !name.untouched() && name.asStr() != nullptr,
                 "message 100 gave no name"))
        c.info("name " + str(name));
    const CallOutcome g1 = c.caller().call(comp, 120, ResultKind::Guid);
    // Asked twice so that a GUID made up afresh on each call is noticed; the registered item is
    // later compared with this GUID in checkLifecycle.
    const CallOutcome g2 = c.caller().call(comp, 120, ResultKind::Guid);
    if (c.expect(g1.handled != 0 && !g1.untouched(), "message 120 stored no GUID")) {
        c.expect(!(g1.asGuid() == INVALID_GUID), "message 120 answered the all-zero GUID");
        c.expect(g1.asGuid() == g2.asGuid(), "message 120 answered two different GUIDs");
        c.info("guid " + formatGuid(g1.asGuid()));
    }
    const CallOutcome h = c.caller().call(comp, 910, ResultKind::Ptr);
    c.expect(!h.untouched() && h.asPtr() == c.host().module()->handle(),
             "message 910 does not answer the handle given to KOP_init");
    // Only the address matters: it is a valid pointer that differs from the module's handle. Being
    // static, it stays valid for as long as the component may hold it.
    static int otherHandle = 0;
    void* other = &otherHandle;
    c.caller().call(comp, 900, ResultKind::None, other);
    c.expect(c.caller().call(comp, 910, ResultKind::Ptr).asPtr() == other,
             "message 900 did not change the handle message 910 answers");
    // Puts the real handle back, since the module stays loaded and the messages below should not
    // run with a foreign one.
    c.caller().call(comp, 900, ResultKind::None, c.host().module()->handle());

    // Goes to the information alone: no particular answer is demanded before message 1100 has
    // given a path.
    const CallOutcome p0 = c.caller().call(comp, 1200, ResultKind::Str);
    c.info("component path before message 1100: " + str(p0));
    const std::u16string path = u"kophost-identity/";
    c.caller().call(comp, 1100, ResultKind::None, path.c_str());
    const CallOutcome p1 = c.caller().call(comp, 1200, ResultKind::Str);
    if (c.expect(!p1.untouched() && p1.asStr() != nullptr, "message 1200 answered no path")) {
        // Equal text at a different address is what proves a copy. Equal text alone would also
        // come from a component that kept the host's pointer, and that pointer dangles once the
        // host frees its string.
        c.expect(std::u16string(p1.asStr()) == path, "message 1200 answered " + str(p1) +
                                                         " after message 1100 with " +
                                                         quote(toUtf8(path)));
        c.expect(p1.asStr() != path.c_str(), "the component kept the host's string instead "
                                             "of a copy");
    }
    // Index 0 must give an item and index 1 must store null, which together say that the component
    // has exactly one. A slot left untouched is not accepted as null.
    const CallOutcome i0 = c.caller().call(comp, 800, ResultKind::Ptr, 0);
    c.expect(!i0.untouched() && i0.asPtr() != nullptr, "message 800 with index 0 gave no item");
    const CallOutcome i1 = c.caller().call(comp, 800, ResultKind::Ptr, 1);
    c.expect(i1.handled != 0 && !i1.untouched() && i1.asPtr() == nullptr,
             "message 800 with index 1 did not answer null");
    // Comes last because it scans the log of the calls made so far; a message sent after it would
    // go unexamined.
    expectNoResultSlotsWritten(c);
}

void checkUnknownMessages(Ctx& c) {
    // The component is swept first, while it is loaded but not connected. Items exist only after
    // the connection and callbacks only after create, so those objects are swept as they appear.
    probeUnknown(c, c.component(), "component", kComponentMsgs);
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    // Every item the module registered, and the part of each that viewers watch.
    const std::vector<DispatchObject*> items = c.host().services.config.registeredItems();
    // The list is a copy taken before the sweep, so the loop does not depend on what the swept
    // messages do to the service's own records.
    for (DispatchObject* item : items) {
        const std::string label = c.host().log.labelOf(item);
        probeUnknown(c, item, "config item " + label, kItemMsgs);
        if (DispatchObject* dep = dependentOf(c, item))
            probeUnknown(c, dep, "dependent of " + label, kDependentMsgs);
        else
            c.info(label + " gave no dependent part");
    }
    if (items.empty())
        c.info("no config item was registered; none probed");
    c.step(c.bench.create());
    // Copied, and swept between create and destroy, because message 410 is expected to remove the
    // callbacks and their pointers should not be called after that.
    const auto callbacks = c.host().services.callbacks.callbacks();
    for (const auto& cb : callbacks)
        probeUnknown(c, cb.callback, "callback " + cb.label, kCallbackMsgs);
    if (callbacks.empty())
        c.info("no callback was registered; none probed");
    c.step(c.bench.destroy());
    c.step(c.bench.disconnect());
    c.step(c.bench.unload());
}

void checkLifecycle(Ctx& c) {
    // Takes the bench through one life in order. The failure texts name the message behind each
    // step: connect is 210, create 400, destroy 410 and disconnect 1000. Each expectation sits
    // right after the step it judges, so moving a step changes what is tested.
    ConfigService& cfg = c.host().services.config;
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    const size_t lookups = c.host().services.registry.received(50).size();
    c.info(std::to_string(lookups) + " service lookup(s) on message 210");
    // Counts the registration messages the service received, not the items it holds, so
    // registering the same item twice fails here too.
    const auto regs = cfg.received(10);
    c.expect(regs.size() == 1, "message 210 registered " + std::to_string(regs.size()) +
                                   " config item(s) (expected exactly one registration)");
    DispatchObject* item = itemOf(c);
    if (item != nullptr) {
        // Message numbers belong to the object they are sent to. On the component 800 answers an
        // item by index; on an item it answers the length of a value.
        const CallOutcome fromComponent = c.caller().call(c.component(), 800, ResultKind::Ptr, 0);
        c.expect(fromComponent.asPtr() == item,
                 "the item registered is not the one message 800 answers for index 0");
        // The same GUID is asked for under two numbers, 110 on the item and 120 on the component.
        // Both slots must be written before the comparison counts.
        const CallOutcome ig = c.caller().call(item, 110, ResultKind::Guid);
        const CallOutcome cg = c.caller().call(c.component(), 120, ResultKind::Guid);
        c.expect(!ig.untouched() && !cg.untouched() && ig.asGuid() == cg.asGuid(),
                 "the registered item does not carry the component's GUID");
        const CallOutcome parent = c.caller().call(item, 420, ResultKind::Guid);
        c.expect(!parent.untouched() && !(parent.asGuid() == INVALID_GUID),
                 "the registered item has no parent GUID");
        c.info("item " + quote(cfg.items().front().name) + " parent " +
               formatGuid(parent.asGuid()));
    }
    c.step(c.bench.create());
    for (const auto& cb : c.host().services.callbacks.callbacks())
        c.info("callback " + cb.label + " registered on message 400");
    for (const auto& g : c.host().services.windows.groups)
        c.info("window group " + quote(g.id) + " (" + quote(g.description) + ", " +
               quote(g.container) + ")");
    c.step(c.bench.notify(0xE303));
    c.step(c.bench.skinEvent(400));
    // Listed before destroy, to show what the notification and the skin event made the component
    // load. A part that stays loaded is information and no failure.
    for (const auto& [id, part] : c.host().services.skin.loadedParts())
        c.info("skin part " + std::to_string(id) + ": " + part.path);
    c.step(c.bench.destroy());
    // Taken after message 410 and before the disconnect, so a callback that is cleaned up only on
    // message 1000 still fails.
    const auto left = c.host().services.callbacks.callbacks();
    c.expect(left.empty(),
             std::to_string(left.size()) + " callback(s) still registered after message 410");
    c.step(c.bench.disconnect());
    c.expect(cfg.registeredItems().empty(), "a config item is still registered after 1000");
    // Counts unloads of parts the service did not hand out, which points to a wrong or stale part
    // number in the component.
    c.expect(c.host().services.skin.unknownUnloads == 0,
             "the component unloaded skin parts the skin service never gave");
    expectNoResultSlotsWritten(c);
    c.step(c.bench.unload());
}

// Sends connect and create twice each, then a single destroy and a single disconnect. The
// component must do its work again on a repeat, yet one closing message has to undo both opening
// ones.
void checkRepeat(Ctx& c) {
    ConfigService& cfg = c.host().services.config;
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    const size_t lookupsOnce = c.host().services.registry.received(50).size();
    c.step(c.bench.connect());
    const size_t lookupsTwice = c.host().services.registry.received(50).size();
    // The service keeps the lookups of both connections, so the total must double: with 3 after
    // the first message 210, 6 are expected, and a failure prints the first count and then the
    // difference.
    c.expect(lookupsTwice == 2 * lookupsOnce,
             "the second message 210 did not repeat the service lookups (" +
                 std::to_string(lookupsOnce) + " then " +
                 std::to_string(lookupsTwice - lookupsOnce) + ")");
    c.expect(cfg.received(10).size() == 2, "the second message 210 did not register the item "
                                           "again");
    c.step(c.bench.create());
    c.step(c.bench.create());
    // How often callbacks are registered on a repeat is left open and only reported. What counts
    // is that none remains after the one message 410 below.
    c.info(std::to_string(c.host().services.callbacks.received(20).size()) +
           " callback registration(s) after two messages 400");
    c.step(c.bench.notify(0xE303));
    c.step(c.bench.notify(0xE303));
    c.step(c.bench.destroy());
    c.expect(c.host().services.callbacks.callbacks().empty(),
             "a callback is still registered after message 410");
    // One message 1000 against two messages 210: the item must be gone after it, however many
    // times it was registered.
    c.step(c.bench.disconnect());
    c.expect(cfg.registeredItems().empty(), "the item is still registered after message 1000");
    c.step(c.bench.connect());
    // Asks for the items held now, since received(10) still contains the two registrations from
    // before message 1000.
    c.expect(cfg.registeredItems().size() == 1, "a connection after 1000 did not register the "
                                                "item again");
    const CallOutcome name = c.caller().call(c.component(), 100, ResultKind::Str);
    c.expect(!name.untouched() && name.asStr() != nullptr,
             "the component no longer answers its name");
    c.step(c.bench.disconnect());
    c.step(c.bench.unload());
    // Counted after the unload, so reports made while the module goes away are included.
    c.expect(c.reports() == 0,
             "assertion report(s) during repeated messages: " + std::to_string(c.reports()));
}

// Follows one attribute from creation to removal and listens with two viewers: the one the host
// put on the item at registration, and a probe this check registers itself. Many answers depend on
// the state the previous message left, so the order of the steps is part of the test.
void checkConfigProtocol(Ctx& c) {
    ConfigService& cfg = c.host().services.config;
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    DispatchObject* item = itemOf(c);
    // An early return skips the disconnect and unload at the end of the check; runCheck unloads
    // the host afterwards in any case.
    if (item == nullptr) {
        c.fail("no config item was registered on message 210");
        return;
    }
    const ConfigService::Item& rec = *cfg.find(item);
    if (rec.viewer == nullptr || rec.dependent == nullptr) {
        c.fail("the config item gave no dependent part to watch (message 300)");
        return;
    }
    RecordingViewer& hostViewer = *rec.viewer;
    DispatchObject* dep = rec.dependent;
    c.expect(hostViewer.count(kViewerAdded, dep) == 1,
             "the host's viewer was told VIEWER_ADDED " +
                 std::to_string(hostViewer.count(kViewerAdded, dep)) + " time(s), not once");
    RecordingViewer& probe = c.host().services.newViewer("viewer#probe");
    probe.watching(dep);
    // The last argument selects the action: 1 adds the viewer, 0 removes it. The cast passes the
    // address of the viewer's DispatchObject part, which may differ from the address of the whole
    // viewer. The second, identical call must not lead to a second VIEWER_ADDED.
    c.caller().call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&probe), 1);
    c.caller().call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&probe), 1);
    c.expect(probe.count(kViewerAdded) == 1,
             "registering the same viewer twice told it VIEWER_ADDED " +
                 std::to_string(probe.count(kViewerAdded)) + " time(s)");

    // Serves twice: as the count to return to after the removal, and as the index of the new
    // attribute. With 3 attributes before, the new one must be at index 3, the count 4, and 3
    // again at the end.
    const int32_t n0 = c.caller().call(item, 200, ResultKind::Int).asInt();
    const std::u16string name = u"kophost.check";
    // The same name in UTF-8, because viewers and the service log keep their texts in that form,
    // while the messages take UTF-16.
    const std::string name8 = "kophost.check";
    c.expect(c.caller().call(item, 830, ResultKind::Int, name.c_str(), u"red").asInt() == 1,
             "message 830 did not add a new attribute");
    c.expect(nameEvents(hostViewer, 100, name8) == 1 && nameEvents(probe, 100, name8) == 1,
             "the viewers were not told event 100 with the new attribute's name");
    // The name exists already, apart from case, so the answer must be 0. The count of n0 + 1 below
    // confirms that nothing was added behind that answer.
    c.expect(c.caller().call(item, 830, ResultKind::Int, u"KOPHOST.CHECK", u"x").asInt() == 0,
             "message 830 added a second attribute whose name differs only in case");
    c.expect(c.caller().call(item, 200, ResultKind::Int).asInt() == n0 + 1,
             "message 200 does not count the new attribute once");
    const CallOutcome at = c.caller().call(item, 210, ResultKind::Str, n0);
    c.expect(!at.untouched() && at.asStr() != nullptr && toUtf8(at.asStr()) == name8,
             "message 210 does not name the new attribute at its index");
    c.info("attribute type " + std::to_string(intCall(c, item, 700, name.c_str())) +
           ", config group " + str(c.caller().call(item, 710, ResultKind::Str, name.c_str())));
    // The length includes the terminator: the default "red" gives 3 + 1 = 4, and the stored "blue"
    // further down gives 4 + 1 = 5. The change from 4 to 5 shows that the stored value takes the
    // place of the default.
    c.expect(intCall(c, item, 800, name.c_str()) == 4,
             "message 800 does not answer the default's length plus 1 while nothing is stored");
    c.expect(getValue(c, item, name.c_str()) == "red",
             "message 810 does not read the default while nothing is stored");

    // Remembered so that stores made earlier, for instance during the connection, are not taken
    // for the one message 820 has to cause.
    const size_t stores = cfg.received(100).size();
    c.expect(c.caller().call(item, 820, ResultKind::Int, name.c_str(), u"blue").asInt() == 1,
             "message 820 did not answer 1 for an attribute that exists");
    const auto stored = cfg.received(100);
    // The size tests come first, as back() and the two argument indexes are valid only after them.
    // The value must reach the host's service and not merely stay in the item.
    c.expect(stored.size() == stores + 1 && stored.back().args.size() == 2 &&
                 stored.back().args[0].text == name8 && stored.back().args[1].text == "blue",
             "message 820 did not store the value under the attribute's key (message 100)");
    c.expect(nameEvents(hostViewer, 300, name8) == 1,
             "the item's viewers were not told event 300 of the stored value");
    c.expect(intCall(c, item, 800, name.c_str()) == 5, "message 800 does not count \"blue\"");
    c.expect(getValue(c, item, name.c_str()) == "blue", "message 810 does not read the value "
                                                        "stored");

    c.expect(intCall(c, item, 840, name.c_str()) == 1, "message 840 did not remove the "
                                                       "attribute it created");
    c.expect(nameEvents(hostViewer, 200, name8) == 1,
             "the viewers were not told event 200 of the removal");
    // The attribute is gone by now, so the answer changes to 0, the same as for a name that never
    // existed.
    c.expect(intCall(c, item, 840, name.c_str()) == 0, "a second message 840 answered 1");
    c.expect(c.caller().call(item, 200, ResultKind::Int).asInt() == n0,
             "the attribute count did not return after the removal");

    // Message 20 takes a GUID and answers the object of that class behind the dependent part: the
    // item for its own class, a stored null for a class it does not have.
    const CallOutcome self = c.caller().call(dep, 20, ResultKind::Ptr, &kCfgItemClassGuid);
    c.expect(!self.untouched() && self.asPtr() == item,
             "message 20 with the config-item GUID does not answer the item");
    const CallOutcome none = c.caller().call(dep, 20, ResultKind::Ptr, &kAttributeEventGuid);
    c.expect(!none.untouched() && none.asPtr() == nullptr,
             "message 20 with another GUID does not answer null");

    c.caller().call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&probe), 0);
    probe.leaving(dep);
    // Taken after the removal, so a callback made by the removal itself does not count. The add
    // and remove that follow would raise events 100 and 200 at a viewer still registered.
    const size_t heard = probe.callbacks().size();
    c.caller().call(item, 830, ResultKind::Int, name.c_str(), u"red");
    c.caller().call(item, 840, ResultKind::Int, name.c_str());
    c.expect(probe.callbacks().size() == heard, "a removed viewer was still told events");
    // These two need only be handled; their answers are not judged.
    c.expect(c.caller().call(item, 610, ResultKind::Int, 0, 0).handled == 1 &&
                 c.caller().call(item, 620, ResultKind::Int, 0).handled == 1,
             "messages 610 and 620 are not handled");
    c.step(c.bench.disconnect());
    c.step(c.bench.unload());
    c.expect(c.reports() == 0, "assertion report(s): " + std::to_string(c.reports()));
}

// Sends values at and beyond the edges. Where the answer is fixed, it is compared; elsewhere the
// call need only be handled, or simply return, because a crash ends this check's process and
// becomes its result.
void checkArgumentValues(Ctx& c) {
    DispatchObject* comp = c.component();
    // Serves string results as well as object pointers. Null has to be stored: an untouched slot
    // fails.
    auto expectNull = [&](const CallOutcome& o, const std::string& what) {
        c.expect(o.handled != 0 && !o.untouched() && o.asPtr() == nullptr,
                 what + " did not answer null");
    };
    // Says "nothing" for an untouched slot, so that whatever the slot held before the call is not
    // reported as the module's answer.
    auto expectInt = [&](const CallOutcome& o, int32_t v, const std::string& what) {
        c.expect(o.handled != 0 && !o.untouched() && o.asInt() == v,
                 what + " answered " + (o.untouched() ? "nothing" : std::to_string(o.asInt())) +
                     ", not " + std::to_string(v));
    };
    c.caller().call(comp, 1100, ResultKind::None, static_cast<const char16_t*>(nullptr));
    expectNull(c.caller().call(comp, 1200, ResultKind::Str),
               "message 1200 after message 1100 with a null path");
    c.caller().call(comp, 1100, ResultKind::None, u"");
    c.info("message 1200 after an empty path: " +
           str(c.caller().call(comp, 1200, ResultKind::Str)));
    // The component has one item, so 1 is the first index past the end and -1 the last before the
    // start. The two extremes catch index arithmetic that overflows and range tests that forget
    // the sign.
    for (int32_t idx : {-1, 1, INT_MAX, INT_MIN})
        expectNull(c.caller().call(comp, 800, ResultKind::Ptr, idx),
                   "message 800 with index " + std::to_string(idx));
    for (int32_t code : {0, -1, INT_MAX})
        c.expect(c.caller().call(comp, 500, ResultKind::Int, code, 0, 0, 0, 0).handled == 1,
                 "message 500 with code " + std::to_string(code) + " was not handled");
    c.expect(c.caller().call(comp, 420, ResultKind::Int, -1, INT_MAX).handled == 1,
             "message 420 was not handled");
    c.expect(c.caller().call(comp, 600, ResultKind::Int, -1, 0, INT_MIN, 0, INT_MAX).handled == 1,
             "message 600 was not handled");

    // The messages above left an empty path in the component, so the path is set anew before it
    // connects.
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    DispatchObject* item = itemOf(c);
    if (item != nullptr) {
        const int32_t count = c.caller().call(item, 200, ResultKind::Int).asInt();
        // count is the first invalid index: with 2 attributes, 0 and 1 are valid and 2 must answer
        // null.
        for (int32_t idx : {-1, count, INT_MAX, INT_MIN})
            expectNull(c.caller().call(item, 210, ResultKind::Str, idx),
                       "message 210 with index " + std::to_string(idx));
        // Unlike for message 210, 0 is among these indexes too: the item must answer null for each
        // of them.
        for (int32_t idx : {-1, 0, 1, INT_MAX})
            expectNull(c.caller().call(item, 410, ResultKind::Ptr, idx),
                       "message 410 with index " + std::to_string(idx));
        for (const char16_t* unknown : {u"kophost.no-such-attribute", u""}) {
            const std::string w =
                std::string(" with the ") + (*unknown != 0 ? "unknown" : "empty") + " name";
            // The expected answers differ by message: 0 for the type and for a removal that
            // removed nothing, null for the group, and -1 for length, read and store. The -1 keeps
            // an unknown name apart from an attribute that exists but is empty, where reading
            // answers 0 and the length is 1.
            expectInt(c.caller().call(item, 700, ResultKind::Int, unknown), 0, "message 700" + w);
            expectNull(c.caller().call(item, 710, ResultKind::Str, unknown), "message 710" + w);
            expectInt(c.caller().call(item, 800, ResultKind::Int, unknown), -1, "message 800" + w);
            char16_t buf[16] = {};
            expectInt(c.caller().call(item, 810, ResultKind::Int, unknown, buf, 16), -1,
                      "message 810" + w);
            expectInt(c.caller().call(item, 820, ResultKind::Int, unknown, u"v"), -1,
                      "message 820" + w);
            expectInt(c.caller().call(item, 840, ResultKind::Int, unknown), 0, "message 840" + w);
        }
        // Null names: a host should not send them, but they must not crash.
        const char16_t* nul = nullptr;
        // The answers are not judged; coming back from each call is the test.
        for (int32_t msg : {700, 710, 800, 840})
            c.caller().call(item, msg, ResultKind::Int, nul);
        char16_t small[8] = {};
        c.caller().call(item, 810, ResultKind::Int, nul, small, 8);
        c.caller().call(item, 820, ResultKind::Int, nul, u"v");

        const std::u16string name = u"kophost.args";
        // A null default must be accepted and count as an empty one: the attribute is added, and
        // its length below is 0 plus the terminator, so 1.
        expectInt(c.caller().call(item, 830, ResultKind::Int, name.c_str(), nul), 1,
                  "message 830 with a null default");
        expectInt(c.caller().call(item, 800, ResultKind::Int, name.c_str()), 1,
                  "message 800 of an attribute with a null default");
        expectInt(c.caller().call(item, 810, ResultKind::Int, name.c_str(),
                                  static_cast<char16_t*>(nullptr), 64),
                  0, "message 810 with a null buffer");
        char16_t buf[8];
        // Filled with a marker that is not zero, so even a lone terminator written into the buffer
        // shows. With length 0 or below there is no room for a terminator either, and buf[0] must
        // keep the marker.
        std::fill(std::begin(buf), std::end(buf), char16_t(0x7777));
        expectInt(c.caller().call(item, 810, ResultKind::Int, name.c_str(), buf, -1), 0,
                  "message 810 with a negative length");
        c.expect(buf[0] == 0x7777, "message 810 with a negative length wrote into the buffer");
        expectInt(c.caller().call(item, 810, ResultKind::Int, name.c_str(), buf, 0), 0,
                  "message 810 with length 0");
        c.expect(buf[0] == 0x7777, "message 810 with length 0 wrote into the buffer");
        // Gives the attribute a stored value of known length for the next test, in place of its
        // empty default.
        c.caller().call(item, 820, ResultKind::Int, name.c_str(), u"abc");
        // A huge length with a buffer that is only a little larger than the
        // value: nothing may be written behind the value's terminator.
        char16_t big[256];
        std::fill(std::begin(big), std::end(big), char16_t(0x7777));
        c.caller().call(item, 810, ResultKind::Int, name.c_str(), big, INT_MAX);
        c.expect(std::u16string(big, 3) == u"abc" && big[3] == 0,
                 "message 810 with a huge length did not read the value");
        // "abc" takes units 0 to 2 and its terminator unit 3, so units 4 to 255 must still hold
        // the marker. Padding the rest of the claimed length would show here.
        c.expect(std::all_of(big + 4, big + 256, [](char16_t ch) { return ch == 0x7777; }),
                 "message 810 with a huge length wrote behind the value");
        c.caller().call(item, 820, ResultKind::Int, name.c_str(), nul);
        // Takes the test attribute away again, so the steps below find the item with the
        // attributes it came with.
        c.caller().call(item, 840, ResultKind::Int, name.c_str());
        if (DispatchObject* dep = dependentOf(c, item)) {
            c.expect(c.caller().call(dep, 10, ResultKind::None, nul, 1).handled == 1,
                     "message 10 with a null viewer was not handled");
            // A viewer the dependent part has never been told about. Asking to remove it must be
            // harmless: the message is handled and the stranger hears nothing.
            RecordingViewer& stranger = c.host().services.newViewer("viewer#stranger");
            c.expect(
                c.caller()
                        .call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&stranger), 0)
                        .handled == 1,
                "removing a viewer that was never registered was not handled");
            c.expect(stranger.callbacks().empty(), "a viewer that was never registered was "
                                                   "called");
        }
    }
    c.step(c.bench.create());
    for (const auto& cb : c.host().services.callbacks.callbacks()) {
        expectInt(c.caller().call(cb.callback, 200, ResultKind::Int, 999, 0, nullptr), 0,
                  "callback event 999");
        expectInt(c.caller().call(cb.callback, 200, ResultKind::Int, 600, 7,
                                  static_cast<int32_t*>(nullptr)),
                  0, "callback event 600 with a null answer pointer");
        // A recognisable start value: if the callback leaves the answer alone, the line below
        // reports 23130, which is 0x5A5A. Any other number was written by the callback.
        int32_t answer = 0x5A5A;
        c.caller().call(cb.callback, 200, ResultKind::Int, 600, 7, &answer);
        c.info(cb.label + " event 600 left " + std::to_string(answer) + " in its answer");
    }
    c.step(c.bench.destroy());
    c.step(c.bench.disconnect());
    c.step(c.bench.unload());
    // Reports are information here, because the check provokes the module with values it may well
    // complain about. checkNoAssertions makes them failures in a normal life.
    for (const std::string& t : c.reportTexts())
        c.info("report: " + t);
}

void checkNoAssertions(Ctx& c) {
    c.step(c.bench.standardLife());
    const auto texts = c.reportTexts();
    // The total includes boxes, which have no text in the list below, so a box alone still fails
    // the check.
    c.expect(c.reports() == 0,
             std::to_string(c.reports()) + " assertion report(s) or box(es) during a normal life");
    for (const std::string& t : texts)
        c.fail("report: " + t);
}

void checkLifetime(Ctx& c) {
    ConfigService& cfg = c.host().services.config;
    // Viewers stay on until the module goes, so its own destruction must tell them.
    cfg.removeViewerOnDeregister = false;
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    c.step(c.bench.create());
    c.step(c.bench.notify(0xE303));
    c.step(c.bench.skinEvent(400));
    c.step(c.bench.destroy());
    for (const auto& cb : c.host().services.callbacks.callbacks())
        c.fail("callback " + cb.label + " is still registered after message 410");
    c.step(c.bench.disconnect());
    // Compares the numbers of calls, not the final state: two registrations followed by one
    // deregistration fail, even if the service no longer lists the item.
    for (const auto& rec : cfg.items())
        c.expect(rec.registrations == rec.deregistrations,
                 rec.label + " " + quote(rec.name) + " was registered " +
                     std::to_string(rec.registrations) + " time(s) but deregistered " +
                     std::to_string(rec.deregistrations) + " time(s)");
    c.step(c.bench.unload());
    // Must follow the unload, since the module's own destruction is the last chance to tell the
    // viewers. Each watch has to have ended in one of two ways: the viewer was removed, or it was
    // told at least once that this dependent was deleted.
    for (const auto& v : c.host().services.viewers())
        for (const auto& w : v->watches())
            c.expect(w.removed || v->count(kDependentDeleted, w.dependent) >= 1,
                     v->label() + " was neither told DEPENDENT_DELETED nor removed");
    for (const auto& [id, part] : c.host().services.skin.loadedParts())
        c.info("skin part " + std::to_string(id) +
               " still loaded when the life ended: " + part.path);
}

// Runs an ordinary life with a few attribute calls, so that messages to the component and the item
// are both measured. The measurements are then read from the log and the counters while the module
// is still loaded.
void checkStackPointer(Ctx& c) {
#if defined(__i386__) && defined(_WIN32)
    c.step(c.bench.setPath(std::nullopt));
    c.step(c.bench.connect());
    c.step(c.bench.create());
    c.step(c.bench.notify(0xE303));
    c.step(c.bench.skinEvent(400));
    if (c.bench.currentItem() != nullptr) {
        c.step(c.bench.addAttr("kophost.esp", std::string("x")));
        c.step(c.bench.setAttr("kophost.esp", "y"));
        c.step(c.bench.getAttr("kophost.esp"));
        c.step(c.bench.removeAttr("kophost.esp"));
    }
    c.step(c.bench.destroy());
    c.step(c.bench.disconnect());
    int shown = 0;
    // The counter stands last in the condition, so it moves only for calls that shifted the
    // pointer. The first 8 of them are described; the full number is in the failure further down.
    for (const Event& e : c.host().log.events())
        if (e.espChecked && e.espDelta != 0 && shown++ < 8)
            c.fail(describe(e, c.host().log));
    c.info(std::to_string(c.caller().espChecks()) + " calls into the module measured");
    // The exported functions are counted by the module and the messages by the caller, so both
    // counters have to be zero.
    c.expect(c.host().module()->espMismatches() == 0,
             "an exported function left the stack pointer moved");
    c.expect(c.caller().espMismatches() == 0,
             std::to_string(c.caller().espMismatches()) + " call(s) left the stack pointer moved");
    c.step(c.bench.unload());
#else
    // runCheck replaces the status only when there are failures, so this SKIP survives to the
    // report.
    c.result.status = "SKIP";
    c.info("the stack pointer is measured on i686 only");
#endif
}

struct CheckDef {
    CheckInfo info;
    bool loads; // the check needs the module loaded by the bench first
    std::function<void(Ctx&)> run;
};

// The order here is the order in which checks are listed and selected. Names and titles are string
// literals, so the pointers in copied CheckInfo entries stay valid for the whole run.
const std::vector<CheckDef>& defs() {
    static const std::vector<CheckDef> d = {
        {{"exports", "exports and version"}, false, checkExports},
        {{"identity", "name, GUID, module handle, component path, items"}, true, checkIdentity},
        {{"unknown-messages", "unknown messages answer 0 and leave the result slot"},
         true,
         checkUnknownMessages},
        {{"lifecycle", "the standard life in order"}, true, checkLifecycle},
        {{"repeat", "repeated connect and create"}, true, checkRepeat},
        {{"config-protocol", "config item and viewer protocol"}, true, checkConfigProtocol},
        {{"argument-values", "odd argument values a host may send"}, true, checkArgumentValues},
        {{"no-assertions", "no assertion report during a normal life"}, true, checkNoAssertions},
        {{"lifetime", "lifetime audit at the end of a life"}, true, checkLifetime},
        {{"stack-pointer", "stack pointer unchanged by every call (i686)"},
         true,
         checkStackPointer},
    };
    return d;
}

} // namespace

// Copies the public part of the table once, on first use, which keeps Ctx and the check functions
// out of the header.
const std::vector<CheckInfo>& checkList() {
    static const std::vector<CheckInfo> list = [] {
        std::vector<CheckInfo> l;
        for (const CheckDef& d : defs())
            l.push_back(d.info);
        return l;
    }();
    return list;
}

bool isCheckName(const std::string& name) {
    for (const CheckInfo& c : checkList())
        if (name == c.name)
            return true;
    return false;
}

std::string checkListText() {
    std::string out;
    for (const CheckInfo& c : checkList()) {
        char line[160];
        // The name column is 17 wide and the longest name, unknown-messages, has 16 characters, so
        // at least two spaces precede the title. A longer name would push its title out of line,
        // and a line that outgrew the buffer would be cut short, its line break included.
        std::snprintf(line, sizeof line, "  %-17s %s\n", c.name, c.title);
        out += line;
    }
    return out;
}

// Walks the check list and not the arguments, so the order and number of mentions in `only` do not
// matter, and a skip wins over a choice: only {repeat, exports} with skip {repeat} gives exports.
// A name that is no check is passed over silently, hence the rule that names be checked
// beforehand.
std::vector<std::string> selectChecks(const std::vector<std::string>& only,
                                      const std::vector<std::string>& skip) {
    std::vector<std::string> out;
    for (const CheckInfo& c : checkList()) {
        const bool chosen =
            only.empty() || std::find(only.begin(), only.end(), c.name) != only.end();
        const bool skipped = std::find(skip.begin(), skip.end(), c.name) != skip.end();
        if (chosen && !skipped)
            out.emplace_back(c.name);
    }
    return out;
}

void runCheck(const std::string& name, const ValidateSettings& settings,
              const std::string& tracePath, CheckResult& r) {
    r.name = name;
    const auto start = std::chrono::steady_clock::now();
    const CheckDef* def = nullptr;
    for (const CheckDef& d : defs())
        if (name == d.info.name)
            def = &d;
    // Ends here without a title or a time, as neither a table entry nor a run exists.
    if (def == nullptr) {
        r.status = "FAIL";
        r.failures.push_back("no check is called " + name);
        return;
    }
    r.title = def->info.title;
    BenchSettings bs;
    bs.modulePath = settings.modulePath;
    bs.componentPath = settings.componentPath;
    bs.skin = settings.skin;
    {
        // The block ends the bench before the status is decided and the time taken, so its
        // teardown counts towards the seconds.
        Bench bench(bs);
        std::ofstream trace;
        if (!tracePath.empty()) {
            // Binary mode keeps the line ends as written on every platform. A file that cannot be
            // opened is a failure, but the check still runs; writes to the failed stream do
            // nothing.
            trace.open(pathFromUtf8(tracePath), std::ios::binary);
            if (!trace)
                r.failures.push_back(tracePath + ": cannot write the trace");
            // Marked as a check's trace: compare and coverage read it, replay
            // refuses it (the check's own calls are no script actions).
            TraceHeader h;
            h.tool = std::string("kophost ") + kVersion;
            h.module = settings.modulePath;
            h.componentPath = settings.componentPath;
            h.skin = settings.skin;
            h.source = "validate";
            h.check = name;
            // Written before the sink is attached, so it is the first line of the file. An indent
            // of -1 keeps the object on one line, as JSON Lines needs, and bytes that are not
            // UTF-8 are replaced instead of raising an exception.
            trace << headerJson(h).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
            // Flushed after each event, so that the file holds the events up to the last one even
            // when the module brings the process down.
            bench.host.log.addSink([&trace](const Event& e, const EventLog& log) {
                trace << jsonLine(e, log) << "\n";
                trace.flush();
            });
        }
        Ctx ctx{bench, r, settings.traceSweep};
        std::string loadError;
        // For a check that loads the module itself the error stays empty, and the check runs
        // without a loaded bench.
        if (def->loads)
            loadError = bench.load();
        if (!loadError.empty()) {
            r.loadError = loadError;
            r.failures.push_back("cannot load: " + loadError);
        } else {
            def->run(ctx);
            // The end of the life: the module's threads settle first.
            bench.host.unload();
            if (const int left = bench.host.threadsLeft(); left > 0)
                r.failures.push_back(threadsLeftText(left, bench.host.threadSettleSeconds));
        }
    }
    // Failures alone decide this. Information does not change the status, and a SKIP set by the
    // check stays when nothing failed.
    if (!r.failures.empty())
        r.status = "FAIL";
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Empty single texts become null, so a reader can tell "does not apply" from a value; the lists
// stay arrays even when empty.
nlohmann::json toJson(const CheckResult& r) {
    nlohmann::json j = {{"name", r.name},         {"title", r.title}, {"status", r.status},
                        {"failures", r.failures}, {"info", r.info},   {"seconds", r.seconds}};
    j["ending"] = r.ending.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ending);
    j["inFlight"] = r.inFlight;
    j["loadError"] = r.loadError.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.loadError);
    j["reproduce"] = r.reproduce.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.reproduce);
    return j;
}

namespace {
// A missing key, a null and a value of another type all read as empty, which turns the nulls
// written by toJson back into the empty strings they came from.
std::string stringField(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Entries that are not strings are dropped one by one, so a single odd entry does not cost the
// rest of the list.
std::vector<std::string> stringsField(const nlohmann::json& j, const char* key) {
    std::vector<std::string> out;
    const auto it = j.find(key);
    if (it != j.end() && it->is_array())
        for (const nlohmann::json& v : *it)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}
} // namespace

// Accepts any object without throwing over absent or mistyped fields, since each one falls back to
// an empty value.
CheckResult checkFromJson(const nlohmann::json& j) {
    CheckResult r;
    r.name = stringField(j, "name");
    r.title = stringField(j, "title");
    r.status = stringField(j, "status");
    // A result without a status must not count as passed, which the default of CheckResult would
    // make it.
    if (r.status.empty())
        r.status = "FAIL";
    r.failures = stringsField(j, "failures");
    r.info = stringsField(j, "info");
    r.ending = stringField(j, "ending");
    r.inFlight = stringsField(j, "inFlight");
    r.loadError = stringField(j, "loadError");
    const auto s = j.find("seconds");
    r.seconds = s != j.end() && s->is_number() ? s->get<double>() : 0.0;
    return r;
}

} // namespace kophost
