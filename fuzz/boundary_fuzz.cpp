// fuzz/boundary_fuzz: everything the module hands to a host, driven the way
// a host may drive it.
//
// The objects: the component, its config item, the item's dependent part,
// the skin callback and the dependents of the item's attributes. Each gets
// random message numbers, the ones its table knows and others, with argument
// words a host could send: integers of every range, text pointers (null, or
// zero-terminated text of any length), buffers with a length that fits them,
// GUID pointers, and objects the host really has (its own services and
// viewers, or the component's parts). Messages come in any lifecycle order.
//
// The host records what the module sends it, and answers each service
// message in a way the input chooses: not handled, handled without storing,
// or stored (a value of the message's type: any integer, null or text, a
// service or none); the configuration service may fill the buffer it is
// given. Inside any service call or viewer callback the host may call back
// into the module.
//
// What must hold, besides no memory error, leak or undefined behaviour:
//   - dispatch answers 0 and leaves the result slot alone for a message its
//     table does not know, answers 1 for one it knows, stores nothing for
//     messages without a result and never more than the result's size;
//   - a buffer is not written past the length it was sent with;
//   - the module sends each service only messages of that service, and every
//     viewer callback has its seven arguments;
//   - no report asks to end the process;
//   - afterwards the component is destroyed (410: only it deletes the
//     resources) and deleted without leaving a block behind, and
//     a fresh component lives a whole life as a correct host expects.
#include "api/config/items/cfgitemi.h"
#include "api/kop/component.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "fuzz/support/report_watch.h"
#include "fuzz/support/step_trace.h"
#include "hueworkshop/hueworkshop.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 2;
constexpr int kMaxActions = 64;
constexpr size_t kBufChars = 64;
constexpr unsigned char kSentinel = 0xA5;
constexpr size_t kRetBytes = 32;

// ---- argument kinds of the module's message tables
enum class A : uint8_t {
    Int,    // 32-bit integer
    Word,   // an opaque pointer-sized value (a module handle)
    Text,   // zero-terminated 16-bit text, or null
    Obj,    // a DispatchObject the host has, or null
    GuidP,  // pointer to 16 bytes, or null
    Buf,    // a buffer of kBufChars characters, or null; the next Int is its length
    IntPtr, // pointer to a 32-bit integer, or null
};
enum class R : uint8_t { None, Word, Guid };

struct Msg {
    int32_t number;
    R result;
    std::vector<A> args;
};

StepTrace stepTrace; // every input's, cleared as each starts

const std::vector<Msg> kComponent = {
    {100, R::Word, {}},
    {120, R::Guid, {}},
    {210, R::None, {A::Obj}},
    {400, R::None, {}},
    {410, R::None, {}},
    {420, R::Word, {A::Int, A::Int}},
    {500, R::Word, {A::Int, A::Int, A::Int, A::Int, A::Int}},
    {600, R::Word, {A::Int, A::Int, A::Int, A::Int, A::Int}},
    {800, R::Word, {A::Int}},
    {900, R::None, {A::Word}},
    {910, R::Word, {}},
    {1000, R::None, {}},
    {1100, R::None, {A::Text}},
    {1200, R::Word, {}},
};
const std::vector<Msg> kItem = {
    {100, R::Word, {}},
    {110, R::Guid, {}},
    {200, R::Word, {}},
    {210, R::Word, {A::Int}},
    {300, R::Word, {}},
    {400, R::Word, {}},
    {410, R::Word, {A::Int}},
    {420, R::Guid, {}},
    {500, R::None, {}},
    {510, R::None, {}},
    {600, R::Word, {}},
    {610, R::None, {A::Int, A::Int}},
    {620, R::None, {A::Int}},
    {700, R::Word, {A::Text}},
    {710, R::Word, {A::Text}},
    {800, R::Word, {A::Text}},
    {810, R::Word, {A::Text, A::Buf, A::Int}},
    {820, R::Word, {A::Text, A::Text}},
    {830, R::Word, {A::Text, A::Text}},
    {840, R::Word, {A::Text}},
};
const std::vector<Msg> kDependent = {
    {10, R::None, {A::Obj, A::Int}},
    {20, R::Word, {A::GuidP}},
};
const std::vector<Msg> kSkinCallback = {
    {101, R::Word, {}},
    {200, R::Word, {A::Int, A::Int, A::IntPtr}},
};

// ---- what the host knows of the services
enum class Role : uint8_t { App, Callback, Config, Window, Skin, Unused };

Role roleOfRow(int32_t row) {
    switch (row) {
    case 1:
        return Role::App;
    case 2:
        return Role::Callback;
    case 4:
        return Role::Config;
    case 11:
        return Role::Window;
    case 13:
        return Role::Skin;
    default:
        return Role::Unused;
    }
}
bool roleKnows(Role r, int32_t msg) {
    switch (r) {
    case Role::App:
        return msg == 110;
    case Role::Callback:
        return msg == 10 || msg == 20;
    case Role::Config:
        return msg == 10 || msg == 20 || msg == 100 || msg == 110 || msg == 120;
    case Role::Window:
        return msg == 280;
    case Role::Skin:
        return msg == 40 || msg == 170 || msg == 180 || msg == 200 || msg == 210;
    case Role::Unused:
        return false;
    }
    return false;
}

const char16_t* const kTexts[] = {
    u"Color",
    u"color",
    u"Theme",
    u"",
    u"x",
    u"C:\\hue\\",
    u"/home/h\u00fce/workshop/",
    u"..",
    u"%s%d%n%S%x",
    u"\u00dcnicode \u65e5\u672c",
    u"\xD800 lone surrogate",
    u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
constexpr size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

size_t length16(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0)
        n++;
    return n;
}

struct Harness;

// Every host object: a service, a factory, the registry or a viewer.
class HostObject final : public DispatchObject {
public:
    enum class Kind : uint8_t { Registry, Factory, Service, Viewer };
    HostObject(Harness* h, Kind kind, Role role, int32_t row)
        : h(h), kind(kind), role(role), row(row) {}
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    Harness* h;
    Kind kind;
    Role role;
    int32_t row;
};

struct Harness {
    FuzzedDataProvider& in;
    ReportWatch reports;
    HueWorkshopComponent* comp = nullptr;
    DispatchObject* component = nullptr;
    DispatchObject* item = nullptr;
    DispatchObject* dependent = nullptr;
    DispatchObject* skinCallback = nullptr;
    HueWorkshopComponent* itemImpl = nullptr;

    std::unique_ptr<HostObject> registry;
    std::vector<std::unique_ptr<HostObject>> factories; // rows 1..13
    std::vector<std::unique_ptr<HostObject>> services;  // rows 1..13
    std::vector<std::unique_ptr<HostObject>> viewers;
    std::vector<DispatchObject*> callbacks; // added through the callback service
    std::deque<std::u16string> texts;       // host-owned text handed out
    std::vector<std::pair<std::u16string, std::u16string>> store;
    int depth = 0;
    bool destroying = false;
    StepTrace& trace = stepTrace;

    explicit Harness(FuzzedDataProvider& in) : in(in) {
        trace.clear();
        registry = std::make_unique<HostObject>(this, HostObject::Kind::Registry, Role::Unused, 0);
        for (int32_t row = 1; row <= kop::SERVICE_ROW_COUNT; row++) {
            factories.push_back(
                std::make_unique<HostObject>(this, HostObject::Kind::Factory, roleOfRow(row), row));
            services.push_back(
                std::make_unique<HostObject>(this, HostObject::Kind::Service, roleOfRow(row), row));
        }
        for (int i = 0; i < 3; i++)
            viewers.push_back(
                std::make_unique<HostObject>(this, HostObject::Kind::Viewer, Role::Unused, i));
    }

    [[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
        fuzzFail(what, trace.render() + "\n" + detail + "\n" + reports.dump());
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

    bool start() {
        kop::resetServices();
        callVoid(theComponent, 1100, pickText());
        comp = bfc::newObject<HueWorkshopComponent>();
        if (comp == nullptr)
            return false;
        component = static_cast<Component*>(comp);
        itemImpl = comp;
        item = static_cast<CfgItem*>(comp);
        dependent = static_cast<Dependent*>(comp);
        skinCallback = comp->skinCallbackPart();
        return true;
    }

    // ---- values a host could send or answer
    int32_t pickInt() {
        static const int32_t kNotable[] = {
            0,     1,   -1,      2,       3,   100,        200,        300, 350,
            400,   500, 600,     700,     710, 0xE303,     0xE305,     128, 8192,
            65535, -2,  INT_MAX, INT_MIN, 999, 0x736B696E, INT_MAX - 1};
        if (in.ConsumeBool())
            return kNotable[in.ConsumeIntegralInRange<size_t>(
                0, sizeof kNotable / sizeof kNotable[0] - 1)];
        return in.ConsumeIntegral<int32_t>();
    }
    const char16_t* pickText() {
        const int k = in.ConsumeIntegralInRange<int>(0, 15);
        if (k == 0)
            return nullptr;
        if (k < 12)
            return kTexts[size_t(k) % kTextCount];
        // Text made from the input, code unit by code unit.
        const std::string bytes = in.ConsumeRandomLengthString(64);
        std::u16string t;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t c = char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
            if (c != 0)
                t += c;
        }
        texts.push_back(t);
        return texts.back().c_str();
    }
    // The services themselves are handed out only by their factories, so
    // that every message a service gets was meant for it. The item's
    // dependent is not handed out as a viewer or registry: to a dependent,
    // message 10 means registration, so a dependent told of an event by
    // another would register that one as its viewer, which no host does.
    DispatchObject* pickObject() {
        const int k = in.ConsumeIntegralInRange<int>(0, 11);
        switch (k) {
        case 0:
            return nullptr;
        case 1:
        case 2:
        case 3:
            return registry.get();
        case 4: // a factory where a registry or viewer belongs
            return factories[in.ConsumeIntegralInRange<size_t>(0, factories.size() - 1)].get();
        case 5:
        case 6:
        case 7:
            return viewers[in.ConsumeIntegralInRange<size_t>(0, viewers.size() - 1)].get();
        case 8:
            return component;
        case 9:
        case 10:
            return item;
        default:
            return skinCallback;
        }
    }

    // ---- host -> module
    // One message to one object, checked against the object's table.
    void send(DispatchObject* obj, const std::vector<Msg>& table, const char* name) {
        const bool known = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        // The message, read from its table entry, or made up (its arguments
        // then in unknownArgs): no copy of a table entry per message.
        int32_t number = 0;
        R result = R::None;
        A unknownArgs[8];
        const A* args = unknownArgs;
        size_t nargs = 0;
        if (known) {
            const Msg& entry = table[in.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
            number = entry.number;
            result = entry.result;
            args = entry.args.data();
            nargs = entry.args.size();
        } else {
            number = in.ConsumeBool()
                         ? table[in.ConsumeIntegralInRange<size_t>(0, table.size() - 1)].number +
                               in.ConsumeIntegralInRange<int32_t>(-2, 2)
                         : pickInt();
            const bool inTable = std::any_of(table.begin(), table.end(),
                                             [&](const Msg& m) { return m.number == number; });
            if (inTable)
                return;
            const int n = in.ConsumeIntegralInRange<int>(0, 7);
            for (int i = 0; i < n; i++)
                unknownArgs[i] = in.ConsumeBool() ? A::Int : A::Text;
            nargs = size_t(n);
        }
        trace.add(" ", StepTrace::kNone, name);
        trace.add(":", number);

        // Argument storage, the pointer array, buffers and the result slot.
        kop::ArgSlot slots[8];
        void* params[8];
        char16_t buf[kBufChars];
        std::fill(std::begin(buf), std::end(buf), char16_t(0xBEEF));
        Guid guid{};
        int32_t intOut[2] = {0x5EED, 0x5EED};
        bool hasBuf = false;
        int32_t bufLen = 0;
        for (size_t i = 0; i < nargs; i++) {
            params[i] = slots[i].bytes;
            std::memset(slots[i].bytes, 0, sizeof slots[i].bytes);
            const A a = args[i];
            const void* p = nullptr;
            int32_t v = 0;
            bool isPtr = true;
            switch (a) {
            case A::Int:
                isPtr = false;
                v = pickInt();
                if (i > 0 && args[i - 1] == A::Buf) {
                    // The length goes with the buffer: any value up to its size.
                    v = hasBuf ? in.ConsumeIntegralInRange<int32_t>(-3, int32_t(kBufChars))
                               : pickInt();
                    bufLen = v;
                }
                break;
            case A::Word: {
                const Word w = Word(in.ConsumeIntegral<uint64_t>());
                std::memcpy(slots[i].bytes, &w, sizeof w);
                continue;
            }
            case A::Text:
                p = pickText();
                break;
            case A::Obj:
                p = pickObject();
                break;
            case A::GuidP:
                if (in.ConsumeIntegralInRange<int>(0, 5) != 0) {
                    const int g = in.ConsumeIntegralInRange<int>(0, 3);
                    guid = g == 0   ? CfgItem::CLASS_GUID
                           : g == 1 ? Attribute::EVENT_CLASS_GUID
                           : g == 2 ? INVALID_GUID
                                    : Guid{in.ConsumeIntegral<uint32_t>(),
                                           in.ConsumeIntegral<uint16_t>(),
                                           in.ConsumeIntegral<uint16_t>(),
                                           {1, 2, 3, 4, 5, 6, 7, 8}};
                    p = &guid;
                }
                break;
            case A::Buf:
                hasBuf = in.ConsumeIntegralInRange<int>(0, 7) != 0;
                p = hasBuf ? buf : nullptr;
                break;
            case A::IntPtr:
                p = in.ConsumeBool() ? intOut : nullptr;
                break;
            }
            if (isPtr)
                std::memcpy(slots[i].bytes, &p, sizeof p);
            else
                std::memcpy(slots[i].bytes, &v, sizeof v);
        }
        unsigned char ret[kRetBytes];
        std::memset(ret, kSentinel, sizeof ret);
        const bool nullRet = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        const bool nullParams = nargs == 0 && in.ConsumeBool();
        const int32_t got = obj->dispatch(number, nullRet ? nullptr : ret,
                                          nullParams ? nullptr : params, int32_t(nargs));
        const size_t stored = result == R::None   ? 0
                              : result == R::Word ? sizeof(Word)
                                                  : sizeof(Guid);
        expect(got == (known ? 1 : 0), "dispatch answered wrongly", [&] {
            return std::string(name) + " message " + std::to_string(number) + " answered " +
                   std::to_string(got);
        });
        for (size_t i = stored; i < kRetBytes; i++)
            expect(ret[i] == kSentinel, "dispatch wrote past its result", [&] {
                return std::string(name) + " message " + std::to_string(number) + " byte " +
                       std::to_string(i);
            });
        if (hasBuf)
            for (size_t i = size_t(std::max<int32_t>(bufLen, 0)); i < kBufChars; i++)
                expect(buf[i] == 0xBEEF, "a buffer was written past its length",
                       [&] { return std::string(name) + " message " + std::to_string(number); });
        expect(intOut[1] == 0x5EED, "an integer was written past its storage");
    }

    // The dependent of one of the item's attributes, found afresh (an
    // attribute may have gone since).
    DispatchObject* attributeDependent() {
        const int32_t n = itemImpl->attributeCount();
        if (n == 0)
            return nullptr;
        Attribute* a =
            itemImpl->findAttribute(itemImpl->attributeNameAt(in.ConsumeIntegralInRange(0, n - 1)));
        return a != nullptr ? static_cast<Dependent*>(a) : nullptr;
    }

    void act() {
        // Now and then the heap runs out, at any allocation of the action.
        const bool failing = depth == 0 && in.ConsumeIntegralInRange<int>(0, 11) == 0;
        if (failing)
            bfc::allocFailAfter(in.ConsumeIntegralInRange<int>(0, 24), in.ConsumeBool());
        const int target = in.ConsumeIntegralInRange<int>(0, 12);
        switch (target) {
        case 0:
        case 1:
        case 2:
        case 3:
            send(component, kComponent, "component");
            break;
        case 4:
        case 5:
        case 6:
            send(item, kItem, "item");
            break;
        case 7:
        case 8:
            send(dependent, kDependent, "dependent");
            break;
        case 9:
            send(skinCallback, kSkinCallback, "skincb");
            break;
        case 10:
            if (DispatchObject* d = attributeDependent())
                send(d, kDependent, "attribute");
            break;
        case 11: // what the host knows of the item, through the component
            expect(callWithDefault(component, 800, static_cast<DispatchObject*>(nullptr), 0) ==
                       item,
                   "800 does not give the config item");
            expect(callWithDefault(item, 300, static_cast<DispatchObject*>(nullptr)) == dependent,
                   "300 does not give the item's dependent");
            break;
        default: // the callback service delivers a skin event to its callbacks
            if (!callbacks.empty()) {
                DispatchObject* cb =
                    callbacks[in.ConsumeIntegralInRange<size_t>(0, callbacks.size() - 1)];
                if (cb == skinCallback)
                    send(cb, kSkinCallback, "callback");
            }
            break;
        }
        if (failing)
            bfc::allocFailAfter(-1);
    }

    // Inside a call from the module: maybe call back in.
    void maybeReenter() {
        if (destroying || depth >= kMaxDepth || in.remaining_bytes() == 0)
            return;
        if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
            return;
        depth++;
        trace.add(" [");
        act();
        trace.add(" ]");
        depth--;
    }

    // ---- module -> host
    int32_t answerService(HostObject* s, int32_t msg, void* retval, void** params, int32_t nparams);
    int32_t answerViewer(int32_t msg, void* retval, void** params, int32_t nparams);

    void finish() {
        destroying = true;
        callbacks.clear();
        // With no service connected the host hears nothing of the last 410.
        kop::resetServices();
        if (comp != nullptr)
            callVoid(static_cast<Component*>(comp), 410);
        delete comp;
        comp = nullptr;
        callVoid(theComponent, 1100, static_cast<const char16_t*>(nullptr));
    }
};

int32_t HostObject::dispatch(int32_t msg, void* retval, void** params, int32_t nparams) {
    if (kind == Kind::Viewer)
        return h->answerViewer(msg, retval, params, nparams);
    return h->answerService(this, msg, retval, params, nparams);
}

int32_t Harness::answerService(HostObject* s, int32_t msg, void* retval, void** params,
                               int32_t nparams) {
    const char* what = s->kind == HostObject::Kind::Registry  ? "registry"
                       : s->kind == HostObject::Kind::Factory ? "factory"
                                                              : "service";
    trace.add(" >", StepTrace::kNone, what);
    trace.add("", s->row, ":");
    trace.add("", msg);
    // A host may register any of its objects as a viewer; one that is not a
    // viewer does not know the callback.
    if (msg == 10 && nparams == 7)
        return 0;
    // The registry and the factories may be handed to the module as other
    // things (a registry, a viewer); what they do not know they do not
    // answer. A service is reached only through its factory.
    if (s->kind == HostObject::Kind::Registry && msg != 50)
        return 0;
    if (s->kind == HostObject::Kind::Factory && msg != 300)
        return 0;
    if (s->kind == HostObject::Kind::Service)
        expect(roleKnows(s->role, msg), "the module sent a service a message it does not have");
    expect(nparams == 0 || params != nullptr, "arguments without their pointers");
    maybeReenter();
    if (in.remaining_bytes() == 0)
        return 0;
    // 0: not handled; 1: handled, nothing stored; 2: answered in full.
    const int mode = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0 : (in.ConsumeBool() ? 2 : 1);
    if (mode == 0)
        return 0;
    const bool full = mode == 2;
    auto storeWord = [&](const void* p) { kop::storePtr(retval, p); };
    switch (s->kind) {
    case HostObject::Kind::Registry: {
        Guid g;
        std::memcpy(&g, params[0], sizeof g);
        HostObject* f = nullptr;
        for (int32_t row = 1; row <= kop::SERVICE_ROW_COUNT; row++)
            if (guidEquals(g, kop::serviceRowGuid(row)))
                f = factories[size_t(row - 1)].get();
        if (full)
            storeWord(in.ConsumeIntegralInRange<int>(0, 5) == 0 ? nullptr
                                                                : static_cast<DispatchObject*>(f));
        return 1;
    }
    case HostObject::Kind::Factory:
        if (full)
            storeWord(in.ConsumeIntegralInRange<int>(0, 5) == 0
                          ? nullptr
                          : static_cast<DispatchObject*>(services[size_t(s->row - 1)].get()));
        return 1;
    default:
        break;
    }
    switch (s->role) {
    case Role::App: // 110: the application directory
        if (full)
            storeWord(pickText());
        return 1;
    case Role::Callback: {
        DispatchObject* cb = kop::argPtr<DispatchObject>(params, 0);
        if (msg == 20 && std::find(callbacks.begin(), callbacks.end(), cb) == callbacks.end())
            callbacks.push_back(cb);
        if (msg == 10)
            callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), cb), callbacks.end());
        if (full)
            kop::storeInt(retval, pickInt());
        return 1;
    }
    case Role::Config:
        if (msg == 100) {
            const char16_t* key = kop::argPtr<const char16_t>(params, 0);
            const char16_t* value = kop::argPtr<const char16_t>(params, 1);
            expect(key != nullptr, "a private string without a key");
            store.emplace_back(key, value != nullptr ? value : u"");
        } else if (msg == 110) {
            char16_t* buffer = kop::argPtr<char16_t>(params, 1);
            const int32_t length = kop::argInt(params, 2);
            const char16_t* def = kop::argPtr<const char16_t>(params, 3);
            if (full && buffer != nullptr && length > 0) {
                const char16_t* t = in.ConsumeBool() || def == nullptr ? pickText() : def;
                const size_t n = t != nullptr ? std::min(length16(t), size_t(length - 1)) : 0;
                if (t != nullptr)
                    std::memcpy(buffer, t, n * sizeof(char16_t));
                buffer[n] = 0;
            }
        }
        if (full)
            kop::storeInt(retval, pickInt());
        return 1;
    case Role::Skin:
        if (full)
            msg == 40 ? storeWord(pickText()) : kop::storeInt(retval, pickInt());
        return 1;
    default:
        if (full)
            kop::storeInt(retval, pickInt());
        return 1;
    }
}

int32_t Harness::answerViewer(int32_t msg, void* retval, void** params, int32_t nparams) {
    if (msg != 10)
        return 0;
    trace.add(" >viewer");
    expect(nparams == 7 && params != nullptr, "a viewer callback without its seven arguments");
    for (int i = 0; i < 7; i++)
        expect(params[i] != nullptr, "a viewer callback argument without storage");
    expect(kop::argPtr<const Guid>(params, 1) != nullptr, "a viewer callback without a GUID");
    const int32_t kind = kop::argInt(params, 2);
    expect(kind == 0 || kind == 100 || kind == 1000, "a viewer callback of an unknown kind",
           [&] { return std::to_string(kind); });
    // A dependent that is being destroyed is told; the host may still use
    // everything else.
    maybeReenter();
    if (in.remaining_bytes() > 0 && in.ConsumeBool())
        kop::storeInt(retval, pickInt());
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int64_t liveBefore = bfc::allocLiveBlocks();
    {
        auto h = std::make_unique<Harness>(in);
        if (!h->start())
            fuzzFail("no component");
        int actions = 0;
        while (in.remaining_bytes() > 0 && actions++ < kMaxActions)
            h->act();
        h->finish();
        if (bfc::allocLiveBlocks() != liveBefore)
            h->fail("the component left blocks behind",
                    std::to_string(bfc::allocLiveBlocks() - liveBefore) + " blocks");
    }
    // Whatever came before, a fresh component lives a whole life.
    {
        ReportWatch reports;
        minihost::Host host;
        kop::resetServices();
        callVoid(theComponent, 1100, life::kComponentPath);
        auto* fresh = bfc::newObject<HueWorkshopComponent>();
        FUZZ_CHECK(fresh != nullptr, std::string());
        const std::vector<std::string> problems =
            life::runLife(host, static_cast<Component*>(fresh));
        delete fresh;
        FUZZ_CHECK(problems.empty(), life::join(problems));
        FUZZ_CHECK(reports.total() == 0, reports.dump());
    }
    kop::resetServices();
    callVoid(theComponent, 1100, static_cast<const char16_t*>(nullptr));
    FUZZ_CHECK(bfc::allocLiveBlocks() == liveBefore, std::string("blocks left behind"));
    return 0;
}
