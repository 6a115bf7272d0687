// fuzz/component_fuzz: the Hue Workshop component through its dispatch, in
// any order the input chooses: path (1100/1200), connect (210), create
// (400), destroy (410), notifications (500), disconnect (1000), identity
// messages, skin events through the host's callback service, attributes
// through the config item, now and then a step with the heap failing.
//
// The host is the reliability tests' small host, whose recent messages are
// the record. A model of the component's state (services connected,
// callback registered, resources left, path) says what each step must send;
// after a step whose allocations failed the model takes the state the
// component shows instead of guessing. At the end the component is
// destroyed (410, which alone deletes its resources) and deleted
// and a fresh one must live a whole life without a mismatch: the module
// keeps answering whatever came before.
#include "api/kop/component.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "fuzz/support/report_watch.h"
#include "hueworkshop/hueworkshop.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using minihost::Received;
using minihost::Svc;

// The empty path and the null one are separate cases: after u"" message 1200 must answer a
// non-null empty string, after nullptr a null pointer.
const char16_t* const kPaths[] = {u"C:\\hue\\", u"D:/other/", u"", nullptr};
// Compared byte for byte with what message 120 writes, so the layout in memory counts.
const unsigned char kGuidBytes[16] = {0x36, 0x86, 0x39, 0xEC, 0x36, 0x87, 0xB7, 0x46,
                                      0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1};

// Null and u"" both come out empty, so a caller that must tell them apart tests the pointer as
// well, as the path check in step() does.
std::u16string textOf(const char16_t* s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}

struct Harness {
    FuzzedDataProvider& in;
    minihost::Host host;
    HueWorkshopComponent* comp = nullptr;
    DispatchObject* c = nullptr;
    DispatchObject* skinPart = nullptr;
    // The model.
    bool connected = false;
    // Set by 400 once connected and cleared by 410. While it is false, skin events are still
    // raised, but what they send is not checked.
    bool callbackUp = false;
    // A new component already lists one resource. 410 takes the count to 0 and no modelled step
    // raises it again, so a later 0xE303 must send nothing.
    int resources = 1;
    bool loaded = false;     // the skin file's part is loaded
    bool loadedKnown = true; // false after a load or unload that ran short of memory
    // Kept apart from path, which is empty for a null path and for u"" alike; event 400 loads a
    // file for the second but not for the first.
    bool hasPath = false;
    std::u16string path;
    std::string trace;
    ReportWatch reports;
    size_t twiceReported = 0; // resources registered again, each reported

    // The host's registry is not handed over here: the component starts without services until a
    // step sends 210, so the other messages are also tried unconnected. The path given to
    // theComponent is the one the skin file is later loaded from.
    explicit Harness(FuzzedDataProvider& in) : in(in) {
        kop::resetServices();
        callVoid(theComponent, 1100, life::kComponentPath);
        comp = bfc::newObject<HueWorkshopComponent>();
        c = static_cast<Component*>(comp);
        // Creation may give null; the entry point tests comp before the first step, so the steps
        // use these pointers unchecked.
        skinPart = comp != nullptr ? comp->skinCallbackPart() : nullptr;
    }

    void expect(bool ok, const char* what) {
        // The trace names the operations since the start, with "!" after a failing one, while the
        // sent list covers just the current step.
        if (!ok)
            fuzzFail(what, trace + "\nsent:" + sentText());
    }
    std::string sentText() const {
        std::string out;
        for (const Received& r : host.recent)
            out += std::string(" ") + minihost::svcName(r.svc) + ":" + std::to_string(r.msg);
        return out;
    }

    // Messages of the last step, in order.
    std::vector<Received> sent(size_t from) const {
        // from must not be larger than the number of recent messages. step() clears the record
        // first and passes 0, so the whole record is the step.
        return std::vector<Received>(host.recent.begin() + long(from), host.recent.end());
    }
    // True when the messages match in number, order, service and id; their arguments are not
    // compared. For {Callback 20, Window 280}, a missing message, an extra one or a swapped pair
    // all give false.
    bool onlyThese(size_t from, std::initializer_list<std::pair<Svc, int32_t>> want) const {
        const std::vector<Received> got = sent(from);
        if (got.size() != want.size())
            return false;
        size_t i = 0;
        for (const auto& w : want) {
            if (got[i].svc != w.first || got[i].msg != w.second)
                return false;
            i++;
        }
        return true;
    }

    // After a step that ran short of memory: take the state as it shows.
    void resync() {
        // The host's own list decides, since a 400 or 410 that ran short of memory may have left
        // the registration either way.
        callbackUp = std::find(host.callbacks.begin(), host.callbacks.end(), skinPart) !=
                     host.callbacks.end();
        resources = comp->getResources().getNumItems();
        const char16_t* p = callWithDefault(c, 1200, static_cast<const char16_t*>(nullptr));
        hasPath = p != nullptr;
        path = textOf(p);
        // With no resource listed there is no part to unload, the same state 410 leaves. Otherwise
        // loaded stays as it was, and loadedKnown tells whether it can be relied on.
        if (resources == 0) {
            loaded = false;
            loadedKnown = true;
        }
    }

    // One step: arm the heap failure if drawn, run one operation and check it, disarm, then resync
    // if needed. A case must leave by break and not by return, or the heap would go on failing in
    // the steps after it.
    void step() {
        // Modes 0 and 1 of twelve fail, so about one step in six; they differ in the second
        // argument given to allocFailAfter.
        const int mode = in.ConsumeIntegralInRange<int>(0, 11);
        const bool failing = mode < 2;
        // Cleared before the operation so that the exact comparisons see this step's messages
        // alone.
        host.recent.clear();
        const size_t from = 0;
        if (failing)
            bfc::allocFailAfter(in.ConsumeIntegralInRange<int>(0, 16), mode == 1);
        const int op = in.ConsumeIntegralInRange<int>(0, 13);
        trace += " op" + std::to_string(op) + (failing ? "!" : "");
        switch (op) {
        case 0: { // path
            const char16_t* p = kPaths[in.ConsumeIntegralInRange<size_t>(0, 3)];
            callVoid(c, 1100, p);
            // The default of 1 keeps an unanswered 1200 from passing as a null answer.
            const char16_t* got = callWithDefault(c, 1200, reinterpret_cast<const char16_t*>(1));
            if (!failing) {
                hasPath = p != nullptr;
                path = textOf(p);
                // got != p demands a copy of the component's own: the caller's string need not
                // outlive the call.
                expect(hasPath ? (got != nullptr && got != p && textOf(got) == path)
                               : got == nullptr,
                       "1200 does not give back the path");
            }
            break;
        }
        case 1: { // connect
            // Counted as a difference because 210 may come several times, and each one must
            // register the item once more.
            const long registered = host.count(Svc::Config, 10);
            // Connecting is not excused when the heap fails: connected becomes true and both
            // checks below run in a failing step too.
            callVoid(c, 210, host.registry());
            connected = true;
            expect(host.count(Svc::Config, 10) == registered + 1, "210 registers the item once");
            expect(std::find(host.items.begin(), host.items.end(),
                             static_cast<DispatchObject*>(static_cast<CfgItem*>(comp))) !=
                       host.items.end(),
                   "the host lists the item");
            break;
        }
        case 2: // create
            callVoid(c, 400);
            // Also checked in a failing step. A repeated 400 must send both messages again,
            // whether or not the callback is already up.
            if (connected) {
                expect(onlyThese(from, {{Svc::Callback, 20}, {Svc::Window, 280}}),
                       "400 sends callback 20, then window 280");
                callbackUp = true;
            } else {
                expect(host.recent.empty(), "400 without services sends nothing");
            }
            break;
        case 3: // destroy
            callVoid(c, 410);
            if (connected) {
                expect(onlyThese(from, {{Svc::Callback, 10}}), "410 sends callback 10 only");
                callbackUp = false;
            } else {
                expect(host.recent.empty(), "410 without services sends nothing");
            }
            // Checked with or without services, and under memory shortage as well.
            expect(comp->getResources().getNumItems() == 0, "410 leaves resources listed");
            resources = 0;
            // The loaded part goes without a Skin 210, so a 1000 sent afterwards must deregister
            // the item and send no unload.
            loaded = false;
            loadedKnown = true;
            break;
        case 4: { // notifications
            // Of these, 0xE303 is the one that loads the skin file; the other two must send
            // nothing in any state.
            static const int32_t kNotes[] = {0xE303, 0xE305, 7};
            const int32_t note = kNotes[in.ConsumeIntegralInRange<size_t>(0, 2)];
            const int32_t got = callWithDefault(c, 500, int32_t(-7), note, 1, 2, 3, 4);
            expect(got == 0, "500 answers onNotify's 0");
            if (failing) {
                // The load may have happened or not, so the next 1000 is not compared with the
                // model, unless resync finds no resource left and settles the matter.
                if (note == 0xE303)
                    loadedKnown = false;
                break;
            }
            // Both conditions count: after 400 and 410 the component is still connected but
            // resources is 0, so the notification must stay silent.
            if (note == 0xE303 && connected && resources > 0) {
                expect(onlyThese(from, {{Svc::Skin, 200}}), "0xE303 loads the skin file");
                // The skin file hangs on the path given to theComponent, not on the one case 0
                // sets, which serves the data file of event 400.
                expect(host.lastLoadedPath ==
                           std::u16string(life::kComponentPath) + u"xml/hueworkshop.xml",
                       "the skin file's path");
                loaded = true;
                loadedKnown = true;
            } else {
                expect(host.recent.empty(), "this notification sends nothing");
                // Without a skin service a load still takes the default part
                // identifier 0, which a later unload sends.
                if (note == 0xE303 && resources > 0) {
                    // For example, 0xE303 before any 210, then 210, then 1000: the disconnect must
                    // send Skin 210 and then Config 20.
                    loaded = true;
                    loadedKnown = true;
                }
            }
            break;
        }
        case 5: // disconnect
            // connected is left true: after a 1000 the model still expects 400 and 410 to reach
            // the services.
            callVoid(c, 1000);
            if (connected && !failing && loadedKnown) {
                if (loaded)
                    expect(onlyThese(from, {{Svc::Skin, 210}, {Svc::Config, 20}}),
                           "1000 unloads the skin part, then deregisters");
                else
                    expect(onlyThese(from, {{Svc::Config, 20}}), "1000 deregisters the item");
            }
            // The part is unloaded once, so a second 1000 in a row must send Config 20 alone. If
            // this one ran short of memory, that next check is skipped.
            loaded = false;
            loadedKnown = !failing;
            break;
        case 6:
        case 7: { // skin events through the callback service
            // 400 and 700 are the events that send something; the rest must be silent even with
            // the callback up.
            static const int32_t kEvents[] = {100, 200, 300, 350, 400, 500, 600, 700, 710, 999};
            const int32_t event = kEvents[in.ConsumeIntegralInRange<size_t>(0, 9)];
            host.answerSkinName = in.ConsumeIntegralInRange<int>(0, 3) != 0;
            host.colorTheme = in.ConsumeBool() ? 3 : 0;
            int32_t out = 0x5EED;
            host.skinEvent(event, 1, &out);
            // The marker must survive for each event, also when no callback is registered or the
            // heap fails.
            expect(out == 0x5EED, "event 600 wrote although its handler answered 0");
            if (!callbackUp || failing)
                break;
            if (event == 400) {
                // An empty path still counts as a path. With "D:/other/" the file is
                // "D:/other/data/" plus the skin name and ".xml"; with u"" it starts at "data/".
                const bool load = hasPath && host.answerSkinName;
                if (load) {
                    expect(host.lastLoadedPath == path + u"data/" + host.skinName + u".xml",
                           "the data file's path");
                }
                // 180 is sent either way. A theme of 3 makes 170 follow it, a theme of 0 ends the
                // sequence there.
                const bool apply = host.colorTheme != 0;
                if (load && apply)
                    expect(onlyThese(from, {{Svc::Skin, 40},
                                            {Svc::Skin, 200},
                                            {Svc::Skin, 180},
                                            {Svc::Skin, 170}}),
                           "event 400: 40, 200, 180, 170");
                else if (load)
                    expect(onlyThese(from, {{Svc::Skin, 40}, {Svc::Skin, 200}, {Svc::Skin, 180}}),
                           "event 400: 40, 200, 180");
                else if (apply)
                    expect(onlyThese(from, {{Svc::Skin, 40}, {Svc::Skin, 180}, {Svc::Skin, 170}}),
                           "event 400 without a file: 40, 180, 170");
                else
                    expect(onlyThese(from, {{Svc::Skin, 40}, {Svc::Skin, 180}}),
                           "event 400 without a file: 40, 180");
            } else if (event == 700) {
                // Here 170 must not follow, whatever the colour theme.
                expect(onlyThese(from, {{Svc::Skin, 180}}), "event 700 asks 180 only");
            } else {
                expect(host.recent.empty(), "this skin event sends nothing");
            }
            break;
        }
        case 8: { // identity
            expect(textOf(callWithDefault(c, 100, static_cast<const char16_t*>(nullptr))) ==
                       u"Hue Workshop",
                   "100 name");
            unsigned char g[16];
            // The fill makes bytes that the component did not write show up in the comparison.
            std::memset(g, 0xA5, sizeof g);
            expect(c->dispatch(120, g, nullptr, 0) == 1 && std::memcmp(g, kGuidBytes, 16) == 0,
                   "120 GUID bytes");
            // A module handle is an opaque number to the component.
            void* handle = reinterpret_cast<void*>( // NOLINT(performance-no-int-to-ptr)
                uintptr_t(in.ConsumeIntegral<uint32_t>()));
            callVoid(c, 900, handle);
            expect(callWithDefault(c, 910, static_cast<void*>(nullptr)) == handle, "910 handle");
            expect(callWithDefault(c, 420, int32_t(-7), 1, 2) == 0, "420");
            expect(callWithDefault(c, 600, int32_t(-7), 1, 2, 3, 4, 5) == 0, "600");
            // The component is its own single config item: index 0 gives it, while -1, 1 and 2
            // must store null over the default of 1.
            const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, 2);
            DispatchObject* item =
                callWithDefault(c, 800, reinterpret_cast<DispatchObject*>(1), index);
            expect(item == (index == 0 ? static_cast<DispatchObject*>(static_cast<CfgItem*>(comp))
                                       : nullptr),
                   "800 config item");
            // An unknown message must return 0 and leave the slot alone, and it must not read the
            // null parameter array.
            int32_t slot = 0x5EED;
            expect(c->dispatch(in.ConsumeBool() ? 101 : 1300, &slot, nullptr, 0) == 0 &&
                       slot == 0x5EED,
                   "an unknown message was answered");
            break;
        }
        case 9:
        case 10: { // attributes through the config item
            // The cast goes through CfgItem to reach the item's dispatch; c goes through Component
            // and takes the component's messages.
            DispatchObject* item = static_cast<CfgItem*>(comp);
            // The two spellings differ in case alone, so an attribute added under one may be
            // stored, read or removed under the other.
            const char16_t* name = in.ConsumeBool() ? u"Color" : u"color";
            // The answers are not compared. These steps change the item's state between the
            // others, with the heap failing at times.
            const int which = in.ConsumeIntegralInRange<int>(0, 3);
            char16_t buf[16];
            if (which == 0)
                callWithDefault(item, 830, int32_t(0), name, u"red");
            else if (which == 1)
                callWithDefault(item, 820, int32_t(0), name, u"blue");
            else if (which == 2)
                callWithDefault(item, 810, int32_t(0), name, buf, 16);
            else
                callWithDefault(item, 840, int32_t(0), name);
            break;
        }
        case 12: { // module code registers a resource it already listed: reported, kept once
            // After a 410 nothing is listed, so there is nothing to register again.
            if (comp->getResources().getNumItems() == 0)
                break;
            ComponentResource* res = comp->getResources().getItem(0);
            const int32_t before = comp->getResources().getNumItems();
            expect(!comp->registerResource(res), "a resource registered twice was accepted");
            expect(comp->getResources().getNumItems() == before,
                   "a resource registered twice is listed twice");
            // Raises the number of reports expected at the end of the step by exactly one.
            twiceReported++;
            break;
        }
        // Draws 11 and 13 land here. The part is called directly, so it must answer even while it
        // is not registered with the host.
        default: // the skin callback's own messages, as the callback service sends them
            expect(callWithDefault(skinPart, 101, int32_t(0)) == 0x736B696E, "101 event type");
            break;
        }
        // Disarmed before resync, whose own calls must be able to succeed for the state to be read
        // truly.
        bfc::allocFailAfter(-1);
        if (failing)
            resync();
        // Both numbers run over the harness's whole life, so a step of another kind that raised
        // this report would fail here too.
        expect(reports.count(
                   "Expression: !resources.haveItem(res)\nFile: api/kop/kopclient\nLine: 331\n") ==
                   twiceReported,
               "a resource registered twice was not reported once");
    }

    ~Harness() {
        // A host lets go of the callback before the component goes; with no
        // service connected it hears nothing of the last 410.
        host.callbacks.clear();
        kop::resetServices();
        if (comp != nullptr)
            callVoid(static_cast<Component*>(comp), 410);
        delete comp;
    }
};

} // namespace

// Runs the random steps, then the fresh life. Empty input takes no step at all and goes straight
// to the second part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    {
        // The block ends the harness, and with it the component and its host, before the fresh
        // component is made.
        auto h = std::make_unique<Harness>(in);
        if (h->comp == nullptr)
            fuzzFail("no component");
        int steps = 0;
        // At most 100 steps, however long the input is.
        while (in.remaining_bytes() > 0 && steps++ < 100)
            h->step();
    }
    // Whatever came before, a fresh component lives a whole life.
    {
        // A new watch, because the random steps may have caused reports on purpose while this life
        // must cause none.
        ReportWatch reports;
        minihost::Host host;
        kop::resetServices();
        callVoid(theComponent, 1100, life::kComponentPath);
        auto* fresh = bfc::newObject<HueWorkshopComponent>();
        FUZZ_CHECK(fresh != nullptr, std::string());
        const std::vector<std::string> problems =
            life::runLife(host, static_cast<Component*>(fresh));
        // Deleted before the reports are counted, so that one raised by the destructor fails the
        // run as well.
        delete fresh;
        FUZZ_CHECK(problems.empty(), life::join(problems));
        FUZZ_CHECK(reports.total() == 0, reports.dump());
    }
    // Service state is not held by any object here, so it is reset before the next input runs in
    // the same process.
    kop::resetServices();
    return 0;
}
