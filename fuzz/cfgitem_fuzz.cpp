// fuzz/cfgitem_fuzz: a config item driven through its dispatch, messages 100
// to 840 with names, values, indexes and buffer lengths from the input (null
// pointers included), with a configuration service of our own and viewers
// that, inside their callbacks, register and remove viewers and add, store
// and remove attributes.
//
// The target keeps a model: the attributes in registration order, the
// viewers in registration order, the service's store. Every action that must
// send events pushes the rounds it must cause (event, name, and the viewers
// registered when it starts, each to be told once, in order); every callback
// must be the next one of the innermost open round. After every step the
// item must list exactly the model's attributes, with names unique ignoring
// case, and answer each message as the model says. Deleting the item at the
// end must tell event 200 for each attribute left, then kind 100, to every
// viewer still registered.
//
// Module code may add callbacks to an attribute, the same one twice too: a
// stored value must call each as often as it is listed, in order, and every
// callback must be destroyed exactly once, whether its attribute is removed
// or the item goes.
//
// Now and then an add, store or removal runs short of memory at any of its
// allocations. What it then tells and answers is not modelled: the item must
// stay consistent (names unique, every listed attribute readable), and the
// model takes the attributes the item lists afterwards.
#include "api/config/items/cfgitemi.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "fuzz/support/report_watch.h"
#include "fuzz/support/step_trace.h"
#include "tests/reliability/support/mini_host.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const Guid kItemGuid = {0x0F0F0F0F, 0x1111, 0x2222, {3, 3, 3, 3, 4, 4, 4, 4}};
const char16_t* const kNames[] = {u"Color", u"COLOR", u"color",        u"Theme",  u"theme2",
                                  u"x",     u"",      u"\u00dcnicode", u"Colour", nullptr};
// The names as the trace shows them.
const char* const kNameLabels[] = {"Color", "COLOR", "color",         "Theme",  "theme2",
                                   "x",     "",      "\\u00dcnicode", "Colour", "(null)"};
const char* labelOf(const char16_t* name) {
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; i++)
        if (kNames[i] == name)
            return kNameLabels[i];
    return "?";
}
StepTrace stepTrace; // every input's, cleared as each starts
const char16_t* const kValues[] = {
    u"red", u"", u"a much longer value than the rest", u"0", u"\u00e9t\u00e9", nullptr};
constexpr int kViewers = 5;
constexpr int kMaxDepth = 3;

char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}
bool sameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}
std::u16string textOf(const char16_t* s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}
std::string show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

struct Harness;

class FuzzCallback : public AttrCallback {
public:
    FuzzCallback(Harness* h, int id) : h(h), id(id) {}
    ~FuzzCallback() override;
    void onValueChanged(Attribute* attr) override;
    Harness* h;
    int id;
};

class FuzzViewer : public DispatchObject {
public:
    int id = 0;
    Harness* h = nullptr;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
};

struct Round {
    int32_t kind;
    int32_t event;
    bool hasName;
    std::u16string name;
    std::vector<FuzzViewer*> recipients;
    size_t told = 0;
};
using Frame = std::vector<Round>;

struct ModelAttr {
    std::u16string name;
    std::u16string def;
    std::vector<FuzzCallback*> callbacks; // as listed, duplicates included
    bool callbacksKnown = true;           // false after an add that may have failed
};

struct Harness {
    FuzzedDataProvider& in;
    minihost::Host host;
    CfgItemI* item = nullptr;
    DispatchObject* itemObj = nullptr;
    DispatchObject* dep = nullptr;
    FuzzViewer viewers[kViewers];
    std::vector<FuzzViewer*> registered;
    std::vector<ModelAttr> attrs;
    std::vector<Frame> frames;
    int depth = 0;
    long stores = 0;
    bool destroying = false;
    StepTrace& trace = stepTrace;
    ReportWatch reports;
    // Callbacks: calls heard (id), destructions per id, and nested actions
    // (a store is checked call by call only when none ran inside it).
    std::vector<int> callbackCalls;
    std::vector<int> callbackDestroyed;
    long nestedActs = 0;
    bool shortOfMemory = false; // events and answers are not checked

    explicit Harness(FuzzedDataProvider& in) : in(in) {
        trace.clear();
        host.keepRecent = 0;
        kop::connectServiceRows(host.registry());
        for (int i = 0; i < kViewers; i++) {
            viewers[i].id = i;
            viewers[i].h = this;
        }
        item = bfc::newObject<CfgItemI>(u"Fuzz item", kItemGuid);
        itemObj = static_cast<CfgItem*>(item);
        dep = callWithDefault(itemObj, 300, static_cast<DispatchObject*>(nullptr));
    }

    [[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
        fuzzFail(what, trace.render() + "\n" + detail);
    }
    void expect(bool ok, const char* what) {
        if (!ok)
            fail(what);
    }
    // The detail (a callable giving text) is made only when the check fails.
    template <class Detail> void expect(bool ok, const char* what, const Detail& detail) {
        if (!ok)
            fail(what, detail());
    }

    int findModel(const char16_t* name) const {
        if (name == nullptr)
            return -1;
        for (size_t i = 0; i < attrs.size(); i++)
            if (sameIgnoringCase(attrs[i].name, name))
                return int(i);
        return -1;
    }

    // Runs action while the rounds it must cause are open, then checks that
    // each of their viewers was told.
    template <class F> void expecting(Frame frame, F action) {
        frames.push_back(std::move(frame));
        action();
        const Frame done = frames.back();
        frames.pop_back();
        for (const Round& r : done)
            expect(r.told == r.recipients.size(), "a viewer was not told an event", [&] {
                return std::string("event " + std::to_string(r.event) + " kind " +
                                   std::to_string(r.kind) + " told " + std::to_string(r.told) +
                                   " of " + std::to_string(r.recipients.size()));
            });
    }
    Round itemRound(int32_t event, const std::u16string& name) const {
        return Round{1000, event, true, name, registered, 0};
    }

    // ---- a callback arrives
    void told(FuzzViewer* v, int32_t kind, const Guid& guid, int32_t event, const char16_t* ptr,
              DispatchObject* sender) {
        trace.add(" cb(v", v->id);
        trace.add(",k", kind);
        trace.add(",e", event, ")");
        if (shortOfMemory) {
            expect(sender == dep, "the sender is not the item's dependent");
            return;
        }
        expect(!frames.empty(), "a viewer was told something nobody caused");
        Frame& frame = frames.back();
        Round* r = nullptr;
        for (Round& candidate : frame)
            if (candidate.told < candidate.recipients.size()) {
                r = &candidate;
                break;
            }
        expect(r != nullptr, "a viewer was told more than the rounds hold");
        expect(sender == dep, "the sender is not the item's dependent");
        expect(r->kind == kind && r->event == event, "an unexpected event", [&] {
            return std::string("want kind " + std::to_string(r->kind) + " event " +
                               std::to_string(r->event));
        });
        expect(r->recipients[r->told] == v, "a viewer was told out of order");
        const Guid want = kind == 1000 ? CfgItem::CLASS_GUID : INVALID_GUID;
        expect(guidEquals(guid, want), "wrong class GUID");
        if (r->hasName)
            // An attribute whose empty name could not get a block of its
            // own (out of memory) holds a null name, which equals "".
            expect((ptr != nullptr || r->name.empty()) && textOf(ptr) == r->name,
                   "wrong attribute name", [&] {
                       return std::string("want " + show(r->name) + " got " + show(textOf(ptr)));
                   });
        else
            expect(ptr == nullptr, "an event without a name carries a pointer");
        r->told++;
        if (!destroying && depth < kMaxDepth && in.remaining_bytes() > 0 &&
            in.ConsumeIntegralInRange<int>(0, 3) == 0) {
            nestedActs++;
            depth++;
            act(true);
            depth--;
        }
    }

    // ---- actions (top level, or inside a callback)
    const char16_t* pickName() { return kNames[in.ConsumeIntegralInRange<size_t>(0, 9)]; }
    const char16_t* pickValue() { return kValues[in.ConsumeIntegralInRange<size_t>(0, 5)]; }
    FuzzViewer* pickViewer() { return &viewers[in.ConsumeIntegralInRange<int>(0, kViewers - 1)]; }

    void registerViewer(FuzzViewer* v, bool add) {
        trace.add(add ? " +v" : " -v", v->id);
        auto at = std::find(registered.begin(), registered.end(), v);
        if (!add) {
            callVoid(dep, 10, static_cast<DispatchObject*>(v), 0);
            if (at != registered.end())
                registered.erase(at);
            return;
        }
        if (at != registered.end()) {
            expecting({}, [&] { callVoid(dep, 10, static_cast<DispatchObject*>(v), 1); });
            return;
        }
        registered.push_back(v);
        expecting({Round{0, 0, false, u"", {v}, 0}},
                  [&] { callVoid(dep, 10, static_cast<DispatchObject*>(v), 1); });
    }

    void addAttribute(const char16_t* name, const char16_t* def) {
        trace.add(" add(", StepTrace::kNone, labelOf(name));
        trace.add(")");
        const bool fresh = name != nullptr && findModel(name) < 0;
        Frame frame;
        if (fresh) {
            attrs.push_back({name, textOf(def), {}, true});
            frame.push_back(itemRound(100, name));
        }
        int32_t got = -7;
        expecting(frame, [&] { got = callWithDefault(itemObj, 830, int32_t(-7), name, def); });
        expect(got == (fresh ? 1 : 0), "830 answered wrongly", [&] { return std::to_string(got); });
    }

    void removeAttribute(const char16_t* name) {
        trace.add(" remove(", StepTrace::kNone, labelOf(name));
        trace.add(")");
        const int at = findModel(name);
        Frame frame;
        if (at >= 0) {
            frame.push_back(itemRound(200, attrs[size_t(at)].name));
            attrs.erase(attrs.begin() + at);
        }
        int32_t got = -7;
        expecting(frame, [&] { got = callWithDefault(itemObj, 840, int32_t(-7), name); });
        expect(got == (at >= 0 ? 1 : 0), "840 answered wrongly",
               [&] { return std::to_string(got); });
    }

    void storeValue(const char16_t* name, const char16_t* value) {
        trace.add(" set(", StepTrace::kNone, labelOf(name));
        trace.add(")");
        const int at = findModel(name);
        Frame frame;
        std::u16string key;
        if (at >= 0) {
            key = attrs[size_t(at)].name;
            frame.push_back(itemRound(300, key));
        }
        int32_t got = -7;
        const long before = ++stores;
        const long actsBefore = nestedActs;
        std::vector<int> wantCalls;
        const bool known = at < 0 || attrs[size_t(at)].callbacksKnown;
        if (at >= 0)
            for (FuzzCallback* cb : attrs[size_t(at)].callbacks)
                wantCalls.push_back(cb->id);
        callbackCalls.clear();
        expecting(frame, [&] { got = callWithDefault(itemObj, 820, int32_t(-7), name, value); });
        if (nestedActs == actsBefore && known)
            expect(callbackCalls == wantCalls, "the callbacks were not called as listed", [&] {
                return std::to_string(callbackCalls.size()) + " calls, want " +
                       std::to_string(wantCalls.size());
            });
        expect(got == (at >= 0 ? 1 : -1), "820 answered wrongly",
               [&] { return std::to_string(got); });
        // A viewer told of this value may have stored another meanwhile.
        if (at >= 0 && stores == before) {
            auto stored = host.store.find(key);
            expect(stored != host.store.end() && stored->second == textOf(value),
                   "the service does not hold the stored value under the attribute's name");
        }
    }

    void readLength(const char16_t* name) {
        const int at = findModel(name);
        const int32_t got = callWithDefault(itemObj, 800, int32_t(-7), name);
        if (at < 0) {
            expect(got == -1, "800 for no attribute");
            return;
        }
        const ModelAttr& a = attrs[size_t(at)];
        auto stored = host.store.find(a.name);
        const int32_t want =
            stored != host.store.end() ? int32_t(stored->second.size()) : int32_t(a.def.size()) + 1;
        expect(got == want, "800 answered wrongly",
               [&] { return std::to_string(got) + " want " + std::to_string(want); });
    }

    void readValue(const char16_t* name) {
        const int at = findModel(name);
        const bool nullBuffer = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        const int32_t length = in.ConsumeIntegralInRange<int32_t>(-2, 40);
        char16_t buf[48];
        for (char16_t& c : buf)
            c = 0xBEEF;
        char16_t* target = nullBuffer ? nullptr : buf;
        const int32_t got = callWithDefault(itemObj, 810, int32_t(-7), name, target, length);
        if (at < 0) {
            expect(got == -1, "810 for no attribute");
            return;
        }
        if (nullBuffer || length < 0) {
            expect(got == 0, "810 with no room answered wrongly",
                   [&] { return std::to_string(got); });
            expect(buf[0] == 0xBEEF, "810 with no room wrote");
            return;
        }
        const ModelAttr& a = attrs[size_t(at)];
        auto stored = host.store.find(a.name);
        const std::u16string text = stored != host.store.end() ? stored->second : a.def;
        const int32_t n = length > 0 ? std::min<int32_t>(int32_t(text.size()), length - 1) : 0;
        expect(got == n, "810 answered wrongly",
               [&] { return std::to_string(got) + " want " + std::to_string(n); });
        expect(std::memcmp(buf, text.data(), size_t(n) * 2) == 0, "810 gave other text");
        if (length > 0)
            expect(buf[n] == 0, "810 left no terminator");
        for (int32_t i = std::max<int32_t>(length, 0); i < 48; i++)
            expect(buf[i] == 0xBEEF, "810 wrote past the length it was given");
    }

    // Module code adds a callback to an attribute: a new one, or one the
    // attribute already lists.
    void addCallback(const char16_t* name) {
        const int at = findModel(name);
        if (at < 0)
            return;
        ModelAttr& a = attrs[size_t(at)];
        Attribute* attr = item->findAttribute(name);
        expect(attr != nullptr, "findAttribute misses an attribute the item lists");
        // A new callback, one this attribute lists, or one another lists.
        FuzzCallback* cb = nullptr;
        const int which = in.ConsumeIntegralInRange<int>(0, 2);
        const ModelAttr& from = attrs[in.ConsumeIntegralInRange<size_t>(0, attrs.size() - 1)];
        if (which == 1 && !a.callbacks.empty())
            cb = a.callbacks[in.ConsumeIntegralInRange<size_t>(0, a.callbacks.size() - 1)];
        else if (which == 2 && !from.callbacks.empty())
            cb = from.callbacks[in.ConsumeIntegralInRange<size_t>(0, from.callbacks.size() - 1)];
        const bool fresh = cb == nullptr;
        if (fresh) {
            cb = new FuzzCallback(this, int(callbackDestroyed.size()));
            callbackDestroyed.push_back(0);
        }
        // Now and then the add runs short of memory (a new key needs a list
        // and a pair); the item keeps the callback or, when it owned it only
        // through this add, deletes it.
        const bool failing = in.ConsumeIntegralInRange<int>(0, 3) == 0;
        trace.add(" cb+", cb->id, failing ? "!" : "");
        if (failing)
            bfc::allocFailAfter(in.ConsumeIntegralInRange<int>(0, 3), in.ConsumeBool());
        const int id = cb->id;
        item->addAttributeCallback(attr, cb);
        bfc::allocFailAfter(-1);
        if (failing && fresh && callbackDestroyed[size_t(id)] == 1)
            return; // not kept, and gone
        if (failing && !fresh) {
            // Listed once more, or not: the calls of this attribute are no
            // longer known, and the callback is not picked through it (it
            // may go with the attribute that surely lists it).
            a.callbacksKnown = false;
            return;
        }
        a.callbacks.push_back(cb);
    }

    // One add, store or removal with the heap failing from some allocation on;
    // then the model takes what the item lists.
    void actShortOfMemory() {
        const int what = in.ConsumeIntegralInRange<int>(0, 2);
        const char16_t* name = pickName();
        const char16_t* value = pickValue();
        trace.add(" oom", what, "(");
        trace.add(labelOf(name), StepTrace::kNone, ")");
        shortOfMemory = true;
        bfc::allocFailAfter(in.ConsumeIntegralInRange<int>(0, 12), in.ConsumeBool());
        int32_t got = -7;
        if (what == 0)
            got = callWithDefault(itemObj, 830, int32_t(-7), name, value);
        else if (what == 1)
            got = callWithDefault(itemObj, 820, int32_t(-7), name, value);
        else
            got = callWithDefault(itemObj, 840, int32_t(-7), name);
        bfc::allocFailAfter(-1);
        shortOfMemory = false;
        expect(got != -7, "a message under memory shortage stored no answer");
        if (what == 1)
            stores++;
        std::vector<ModelAttr> now;
        const int32_t n = callWithDefault(itemObj, 200, int32_t(-1));
        for (int32_t i = 0; i < n; i++) {
            const std::u16string listed =
                textOf(callWithDefault(itemObj, 210, static_cast<const char16_t*>(nullptr), i));
            auto before = std::find_if(attrs.begin(), attrs.end(),
                                       [&](const ModelAttr& a) { return a.name == listed; });
            if (before != attrs.end()) {
                now.push_back(*before);
                continue;
            }
            expect(what == 0 && name != nullptr && listed == name,
                   "an attribute appeared that nothing added");
            now.push_back({listed, textOf(value), {}, true});
        }
        attrs = now;
    }

    void act(bool insideCallback) {
        const int op = in.ConsumeIntegralInRange<int>(0, insideCallback ? 5 : 16);
        switch (op) {
        case 0:
            registerViewer(pickViewer(), true);
            break;
        case 1:
            registerViewer(pickViewer(), false);
            break;
        case 2:
        case 3:
            addAttribute(pickName(), pickValue());
            break;
        case 4:
            removeAttribute(pickName());
            break;
        case 5:
            storeValue(pickName(), pickValue());
            break;
        case 6:
            readLength(pickName());
            break;
        case 7:
            readValue(pickName());
            break;
        case 8: { // type and group
            const char16_t* name = pickName();
            const bool found = findModel(name) >= 0;
            expect(callWithDefault(itemObj, 700, int32_t(-7), name) == (found ? 0x737472 : 0),
                   "700 answered wrongly");
            const char16_t* group =
                callWithDefault(itemObj, 710, reinterpret_cast<const char16_t*>(1), name);
            expect(found ? textOf(group) == u"plexor.configgroup.string" : group == nullptr,
                   "710 answered wrongly");
            break;
        }
        case 9: { // names by index, in range or not
            const int32_t index = in.ConsumeIntegralInRange<int32_t>(-2, int32_t(attrs.size()) + 1);
            const char16_t* got =
                callWithDefault(itemObj, 210, reinterpret_cast<const char16_t*>(1), index);
            if (index >= 0 && index < int32_t(attrs.size()))
                expect((got != nullptr || attrs[size_t(index)].name.empty()) &&
                           textOf(got) == attrs[size_t(index)].name,
                       "210 name");
            else
                expect(got == nullptr, "210 out of range");
            break;
        }
        case 10: { // the item's own messages
            expect(textOf(callWithDefault(itemObj, 100, static_cast<const char16_t*>(nullptr))) ==
                       u"Fuzz item",
                   "100 name");
            expect(callWithDefault(itemObj, 400, int32_t(-7)) == 0, "400 children");
            expect(callWithDefault(itemObj, 410, reinterpret_cast<DispatchObject*>(1), 0) ==
                       nullptr,
                   "410 child");
            expect(callWithDefault(itemObj, 600, reinterpret_cast<const char16_t*>(1)) == nullptr,
                   "600 aux text");
            callVoid(itemObj, 500);
            callVoid(itemObj, 510);
            callVoid(itemObj, 610, 1, 2);
            callVoid(itemObj, 620, 3);
            expect(callWithDefault(itemObj, 300, static_cast<DispatchObject*>(nullptr)) == dep,
                   "300 dependent");
            break;
        }
        case 11: { // GUIDs arrive as 16 bytes
            unsigned char slot[16];
            std::memset(slot, 0xA5, sizeof slot);
            void* none[1] = {nullptr};
            expect(itemObj->dispatch(110, slot, none, 0) == 1 &&
                       std::memcmp(slot, &kItemGuid, 16) == 0,
                   "110 GUID");
            std::memset(slot, 0xA5, sizeof slot);
            expect(itemObj->dispatch(420, slot, none, 0) == 1 &&
                       std::memcmp(slot, &INVALID_GUID, 16) == 0,
                   "420 parent GUID");
            break;
        }
        case 12: { // messages nobody knows leave the slot alone
            const int32_t msg = in.ConsumeIntegralInRange<int32_t>(-5, 1000);
            static const int32_t known[] = {100, 110, 200, 210, 300, 400, 410, 420, 500, 510,
                                            600, 610, 620, 700, 710, 800, 810, 820, 830, 840};
            if (std::find(std::begin(known), std::end(known), msg) != std::end(known))
                break;
            int32_t slot = 0x5EED;
            expect(itemObj->dispatch(msg, &slot, nullptr, 0) == 0 && slot == 0x5EED,
                   "an unknown message was answered");
            break;
        }
        case 14:
            addCallback(pickName());
            break;
        case 15:
            actShortOfMemory();
            break;
        default: { // the dependent's interface query
            Guid g = CfgItem::CLASS_GUID;
            const bool other = in.ConsumeBool();
            if (other)
                g.Data1 ^= 1;
            void* got = callWithDefault(dep, 20, reinterpret_cast<void*>(1), &g);
            expect(got == (other ? nullptr : static_cast<void*>(itemObj)), "20 query");
            break;
        }
        }
    }

    void checkListing() {
        expect(callWithDefault(itemObj, 200, int32_t(-7)) == int32_t(attrs.size()),
               "the attribute count differs");
        for (size_t i = 0; i < attrs.size(); i++) {
            const std::u16string got = textOf(
                callWithDefault(itemObj, 210, static_cast<const char16_t*>(nullptr), int32_t(i)));
            expect(got == attrs[i].name, "attribute names differ");
            for (size_t j = 0; j < i; j++)
                expect(!sameIgnoringCase(attrs[j].name, got), "two names equal ignoring case");
        }
    }

    // Deleting the item: 200 for each attribute left, in order, then kind 100.
    void destroy() {
        destroying = true;
        Frame frame;
        for (const ModelAttr& a : attrs)
            frame.push_back(itemRound(200, a.name));
        frame.push_back(Round{100, 0, false, u"", registered, 0});
        expecting(frame, [&] { delete item; });
        item = nullptr;
        for (size_t id = 0; id < callbackDestroyed.size(); id++)
            expect(callbackDestroyed[id] == 1, "a callback was not destroyed exactly once", [&] {
                return std::string("callback " + std::to_string(id) + " destroyed " +
                                   std::to_string(callbackDestroyed[id]) + " times");
            });
    }

    ~Harness() {
        if (item != nullptr)
            delete item;
        kop::resetServices();
    }
};

FuzzCallback::~FuzzCallback() {
    h->callbackDestroyed[size_t(id)]++;
}
void FuzzCallback::onValueChanged(Attribute*) {
    h->callbackCalls.push_back(id);
}

int32_t FuzzViewer::dispatch(int32_t msg, void* retval, void** params, int32_t nparams) {
    if (msg != 10)
        return 0;
    if (nparams != 7 || params == nullptr)
        fuzzFail("a viewer callback without its seven arguments");
    const Guid* g = kop::argPtr<const Guid>(params, 1);
    if (g == nullptr)
        fuzzFail("a viewer callback without a class GUID");
    h->told(this, kop::argInt(params, 2), *g, kop::argInt(params, 3),
            kop::argPtr<const char16_t>(params, 5), kop::argPtr<DispatchObject>(params, 0));
    kop::storeInt(retval, 0);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int64_t liveBefore = bfc::allocLiveBlocks();
    {
        auto h = std::make_unique<Harness>(in);
        if (h->item == nullptr || h->dep == nullptr)
            fuzzFail("no item");
        int steps = 0;
        while (in.remaining_bytes() > 0 && steps++ < 200) {
            h->act(false);
            h->checkListing();
        }
        h->destroy();
        h->expect(h->reports.total() == 0, "a check reported", [&] { return h->reports.dump(); });
    }
    FUZZ_CHECK(bfc::allocLiveBlocks() == liveBefore, std::string("blocks left behind"));
    return 0;
}
