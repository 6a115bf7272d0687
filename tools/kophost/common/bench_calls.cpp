// tools/kophost/bench_calls: the bench's general words, so that any life a
// host can lead stays an ordinary script:
//
//   call TARGET MSG [ARG...]   a message with typed arguments to a module object
//   viewer NAME ON REACTION    what a host viewer does when it is called back
//   answer SERVICE MSG MODE    how a host service answers one of its messages
//   service NAME missing|present
//
// Arguments are what a host can send: integers and pointers that are null or
// point at host storage that lives for the whole call (texts, buffers,
// integers, GUIDs, viewers, the registry), never a made-up address. Buffers
// and integers handed out by pointer have a guard behind them; a module that
// writes into the guard is reported as a host-side fault.
#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/script.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <array>
#include <deque>
#include <map>
#include <set>

namespace kophost {

using namespace hostlib;

namespace {

// Fills the whole buffer and not just the guard, so the module sees no zeros it did not write
// itself. A write of this very value into the guard would go unnoticed.
constexpr char16_t kGuardChar = 0x7777;
constexpr size_t kGuardChars = 8;
constexpr int32_t kGuardInt = 0x5EA1ED;

// Stored only by viewerLine(), which makes sure that what has at least one word and the right
// number of them; the viewer's handler relies on this when it takes front() or the second word.
// event matters only for On::Event.
struct Reaction {
    enum class On { Any, Added, Deleted, Event };
    On on = On::Any;
    int32_t event = 0;
    std::vector<std::string> what; // "none" | "remove" | "add" V | "call" TARGET MSG ARG...
};

// Arguments of one call, kept alive until it returns.
struct CallArgs {
    // Each slot holds the raw bytes of one argument; kinds has one entry per slot, in the same
    // order, for the log.
    std::vector<kop::ArgSlot> slots;
    std::vector<ArgKind> kinds;
    // Deques, because adding to their end never moves earlier elements. In a vector, growth would
    // move short texts stored inside their string objects and leave the pointers already in slots
    // dangling.
    std::deque<std::u16string> texts;
    std::deque<std::vector<char16_t>> buffers; // N characters, then the guard
    std::deque<std::array<int32_t, 4>> ints;   // the value, then the guard
    std::deque<Guid> guids;
};

// Keyed by interface as well as number, since one number can mean different things: 210 stores
// nothing on a component but gives a text on a cfgitem.
const std::map<std::pair<std::string, int32_t>, ResultKind>& knownResults() {
    static const std::map<std::pair<std::string, int32_t>, ResultKind> kinds = {
        {{"component", 100}, ResultKind::Str},   {{"component", 120}, ResultKind::Guid},
        {{"component", 210}, ResultKind::None},  {{"component", 400}, ResultKind::None},
        {{"component", 410}, ResultKind::None},  {{"component", 800}, ResultKind::Ptr},
        {{"component", 900}, ResultKind::None},  {{"component", 910}, ResultKind::Ptr},
        {{"component", 1000}, ResultKind::None}, {{"component", 1100}, ResultKind::None},
        {{"component", 1200}, ResultKind::Str},  {{"cfgitem", 100}, ResultKind::Str},
        {{"cfgitem", 110}, ResultKind::Guid},    {{"cfgitem", 210}, ResultKind::Str},
        {{"cfgitem", 300}, ResultKind::Ptr},     {{"cfgitem", 410}, ResultKind::Ptr},
        {{"cfgitem", 420}, ResultKind::Guid},    {{"cfgitem", 500}, ResultKind::None},
        {{"cfgitem", 510}, ResultKind::None},    {{"cfgitem", 600}, ResultKind::Str},
        {{"cfgitem", 610}, ResultKind::None},    {{"cfgitem", 620}, ResultKind::None},
        {{"cfgitem", 710}, ResultKind::Str},     {{"dependent", 10}, ResultKind::None},
        {{"dependent", 20}, ResultKind::Ptr},
    };
    return kinds;
}

// Result kinds of the messages module objects know; everything else is
// read as an integer (a module that stores anything for it is then seen).
ResultKind resultKindOf(const std::string& iface, int32_t msg) {
    auto it = knownResults().find({iface, msg});
    // For example, cfgitem 800 is not in the table and is read as an integer, which suits the
    // length it gives.
    return it != knownResults().end() ? it->second : ResultKind::Int;
}

// Services whose answer to a message is a text pointer.
bool answersText(const std::string& service, int32_t msg) {
    // answerLine() uses this to keep made-up integers out of answers that the module will read
    // through as pointers.
    return (service == "appService" && msg == 110) || (service == "skinService" && msg == 40);
}

// Takes a row number or a service name and gives the row, or 0 for neither. Anything that parses
// as an integer is treated only as a row, so 99 gives 0 without a search by name.
int serviceRow(const std::string& name) {
    int32_t row = 0;
    if (parseInt(name, row))
        return row >= 1 && row <= kServiceCount ? row : 0;
    for (const ServiceGuid& s : kServiceGuids)
        if (name == s.name)
            return s.row;
    return 0;
}

} // namespace

bool messageHasNoResult(const std::string& iface, int32_t msg) {
    auto it = knownResults().find({iface, msg});
    // A message missing from the table gives false, because it is read as an integer.
    return it != knownResults().end() && it->second == ResultKind::None;
}

// State behind the call, viewer and answer words. It hangs off the bench because the handlers
// installed here run later, from inside calls into the module, and look it up again through
// extras().
struct Bench::Extras {
    // Plain pointers to viewers made by the host's services; nothing here deletes them.
    std::map<std::string, RecordingViewer*> viewers;
    std::map<std::string, Reaction> reactions;
    std::set<std::string> reacting; // viewers whose reaction is running
    // The handler each service message had before the first answer line changed it, kept so that
    // mode normal can put it back.
    std::map<std::pair<std::string, int32_t>, Handler> original;
    std::deque<std::u16string> answerTexts; // live as long as the bench
    // One flag for all services, so a re-entering call that reaches another service in reenter
    // mode does not nest either.
    bool reentering = false;
    std::vector<std::string> faults;
};

Bench::Extras& Bench::extras() {
    if (!extras_)
        extras_ = std::make_shared<Extras>();
    return *extras_;
}

std::vector<std::string> Bench::hostSideFaults() const {
    // Reads extras_ directly, as asking for the faults must not create the state in a const
    // method.
    return extras_ ? extras_->faults : std::vector<std::string>{};
}

// Gives the same viewer for the same name, making it on first use. Its message 10 handler is
// wrapped once: the callback is recorded as usual, then the reaction set for the name is looked
// up. The lookup happens at each callback, so a later viewer line takes effect without wrapping
// again.
RecordingViewer& Bench::viewerNamed(const std::string& name) {
    Extras& x = extras();
    if (auto it = x.viewers.find(name); it != x.viewers.end())
        return *it->second;
    RecordingViewer& v = host.services.newViewer(name);
    x.viewers[name] = &v;
    const Handler record = v.handler(10);
    v.setHandler(10, [this, record, name, &v](HostCall& c) {
        if (record)
            record(c);
        Extras& e = extras();
        auto r = e.reactions.find(name);
        // A callback that arrives while this viewer's own reaction runs is still recorded, but
        // starts no second reaction; otherwise a reaction that triggers the same event would
        // recurse without end. Other viewers may still react.
        if (r == e.reactions.end() || e.reacting.count(name) != 0)
            return;
        const Reaction& re = r->second;
        const int32_t kind = c.intArg(2), event = c.intArg(3);
        // An event number is compared only for kind 1000. So ON 100 means event 100 of a living
        // dependent, not the deletion, whose kind happens to be 100 as well.
        const bool match =
            re.on == Reaction::On::Any || (re.on == Reaction::On::Added && kind == kViewerAdded) ||
            (re.on == Reaction::On::Deleted && kind == kDependentDeleted) ||
            (re.on == Reaction::On::Event && kind == kDependentEvent && event == re.event);
        const std::string& what = re.what.front();
        // A dependent that is being deleted, or a module that is detaching,
        // may only be left, never used.
        const bool dying = kind == kDependentDeleted || host.unloading();
        if (!match || what == "none" || (dying && what != "remove"))
            return;
        auto* dep = c.ptrArg<DispatchObject>(0);
        const std::vector<std::string> whatCopy = re.what;
        // Marked before the call into the module, because that call may bring the next callback to
        // this viewer before it returns.
        e.reacting.insert(name);
        std::string err;
        if (what == "remove" && dep != nullptr) {
            // Message 10 on a dependent takes a viewer and a flag: 0 takes the viewer off, 1 in
            // the branch below puts it on.
            host.caller.call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&v), 0);
        } else if (what == "add" && dep != nullptr) {
            // The other viewer need not exist yet; naming it here creates it.
            RecordingViewer& other = viewerNamed(whatCopy[1]);
            host.caller.call(dep, 10, ResultKind::None, static_cast<DispatchObject*>(&other), 1);
        } else if (what == "call") {
            // Uses callLineImpl() so that no action is recorded. A script made from the trace
            // would otherwise run the call twice, once as its own line and once as the reaction.
            err = callLineImpl({whatCopy.begin() + 1, whatCopy.end()});
        }
        extras().reacting.erase(name);
        // There is no script line to return the error to at this point, so it goes into the trace
        // as a note.
        if (!err.empty())
            say(name + "'s reaction did not run: " + err);
    });
    return v;
}

// The script's entry: it records the line as an action and leaves the work to callLineImpl(),
// which reactions and re-entering services use without an action.
std::string Bench::callLine(const std::vector<std::string>& args) {
    std::string text = "call";
    for (const std::string& a : args)
        text += " " + scriptArgText(a);
    action(text);
    return callLineImpl(args);
}

// Resolves the target, turns each word into a slot with its storage, sends the message and then
// checks the guards. A malformed word returns an error before the message is sent. An overrun does
// not make the call fail; it is added to the faults that hostSideFaults() gives.
std::string Bench::callLineImpl(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return "call needs a target and a message";
    const std::string& target = args[0];
    int32_t msg = 0;
    if (!parseInt(args[1], msg))
        return "'" + args[1] + "' is not a message number";
    if (auto e = needComponent(); !e.empty())
        return e;
    DispatchObject* obj = nullptr;
    if (target == "component") {
        obj = host.component();
    } else if (target == "item" || target == "dependent") {
        obj = currentItem();
        if (obj == nullptr)
            return "no config item is registered with the configuration service (connect first)";
        if (target == "dependent") {
            // The dependent is reached through the item, so a call to it puts a message 300 into
            // the trace first.
            const CallOutcome d = host.caller.call(obj, 300, ResultKind::Ptr);
            if (d.handled == 0 || d.untouched() || d.asPtr() == nullptr)
                return "the config item gave no dependent part (message 300)";
            obj = static_cast<DispatchObject*>(d.asPtr());
            // Named only once, so that the log can show a label for the object and resultKindOf()
            // can find its messages under "dependent".
            if (!host.log.known(obj))
                host.log.name(obj, "dependent(" + host.log.labelOf(currentItem()) + ")",
                              "dependent");
        }
    } else if (target == "callback") {
        const auto& cbs = host.services.callbacks.callbacks();
        if (cbs.empty())
            return "no callback is registered with the callback service (create first)";
        // Only the first registered callback can be addressed.
        obj = cbs.front().callback;
    } else {
        return "unknown target '" + target + "' (component, item, dependent or callback)";
    }

    CallArgs ca;
    // The words after target and message: "call component 500 1 2" has n = 2.
    const size_t n = args.size() - 2;
    if (n > 7)
        return "at most 7 arguments";
    ca.slots.reserve(n);
    for (size_t i = 2; i < args.size(); i++) {
        const std::string& a = args[i];
        int32_t v = 0;
        // Integers are tried first, so a text made of digits has to be written as str:5.
        if (parseInt(a, v)) {
            ca.slots.emplace_back(v);
            ca.kinds.push_back(ArgKind::Int);
        } else if (a == "null") {
            ca.slots.emplace_back(nullptr);
            ca.kinds.push_back(ArgKind::Ptr);
        } else if (a.rfind("str:", 0) == 0) {
            // A bare "str:" passes a pointer to an empty text, which is not the same as null.
            ca.texts.push_back(fromUtf8(a.substr(4)));
            ca.slots.emplace_back(ca.texts.back().c_str());
            ca.kinds.push_back(ArgKind::Str);
        } else if (a.rfind("buf:", 0) == 0) {
            int32_t len = 0;
            if (!parseInt(a.substr(4), len) || len < 0 || len > 65536)
                return "'" + a + "': a buffer of 0 to 65536 characters";
            // The asked length comes first and the guard behind it: buf:10 makes 18 characters,
            // with the guard at 10 to 17. The module is not told the size by this; the script
            // passes it as an argument of its own. buf:0 is all guard, so a write of even one
            // character shows.
            ca.buffers.emplace_back(size_t(len) + kGuardChars, kGuardChar);
            ca.slots.emplace_back(ca.buffers.back().data());
            ca.kinds.push_back(ArgKind::Ptr);
        } else if (a.rfind("int:", 0) == 0) {
            int32_t iv = 0;
            if (!parseInt(a.substr(4), iv))
                return "'" + a + "': int: takes a 32-bit integer";
            // The module gets the address of the first element; the three behind it are the guard.
            ca.ints.push_back({iv, kGuardInt, kGuardInt, kGuardInt});
            ca.slots.emplace_back(ca.ints.back().data());
            ca.kinds.push_back(ArgKind::Ptr);
        } else if (a.rfind("guid:", 0) == 0) {
            const auto g = parseGuid(a.substr(5));
            if (!g)
                return "'" + a + "': guid: takes {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
            ca.guids.push_back(*g);
            ca.slots.emplace_back(static_cast<const Guid*>(&ca.guids.back()));
            ca.kinds.push_back(ArgKind::GuidPtr);
        } else if (a.rfind("viewer:", 0) == 0 && a.size() > 7) {
            // The cast matters because the slot keeps raw bytes: the module reads them as a
            // DispatchObject pointer, whose address may differ from that of the viewer object.
            ca.slots.emplace_back(static_cast<DispatchObject*>(&viewerNamed(a.substr(7))));
            ca.kinds.push_back(ArgKind::Ptr);
        } else if (a == "registry") {
            ca.slots.emplace_back(host.registry());
            ca.kinds.push_back(ArgKind::Ptr);
        } else {
            return "'" + a + "' is not an argument (an integer, null, str:, buf:, int:, guid:, " +
                   "viewer:NAME or registry)";
        }
    }
    std::vector<void*> params(n > 0 ? n : 1, nullptr);
    // Taken only once all slots exist, since the addresses point into the vector's own storage.
    for (size_t i = 0; i < n; i++)
        params[i] = ca.slots[i].bytes;
    const std::string iface = host.log.ifaceOf(obj);
    host.caller.raw(obj, msg, resultKindOf(iface, msg), true, n > 0 ? params.data() : nullptr,
                    int32_t(n), ca.kinds);
    Extras& x = extras();
    // "IFACE MSG: ..." so the explorer can tell one overrun from another.
    const std::string what = iface + " " + std::to_string(msg) + ": message " +
                             std::to_string(msg) + " to " + host.log.labelOf(obj);
    // Looks only at the last eight characters and reports a buffer once, however many of them
    // changed. For buf:10, writing ten characters and a terminating zero already changes index 10
    // and is a fault.
    for (const auto& b : ca.buffers)
        for (size_t i = b.size() - kGuardChars; i < b.size(); i++)
            if (b[i] != kGuardChar) {
                x.faults.push_back(what + " wrote past the " +
                                   std::to_string(b.size() - kGuardChars) +
                                   "-character buffer the host gave it");
                break;
            }
    // Catches a module that treats the pointer as one to something wider, such as a 64-bit value,
    // which would overwrite the second element.
    for (const auto& iv : ca.ints)
        if (iv[1] != kGuardInt || iv[2] != kGuardInt || iv[3] != kGuardInt)
            x.faults.push_back(what + " wrote past the 32-bit integer the host gave it");
    return "";
}

std::string Bench::viewerLine(const std::vector<std::string>& args) {
    std::string text = "viewer";
    for (const std::string& a : args)
        text += " " + scriptArgText(a);
    action(text);
    // The viewer's name, ON and at least one word of REACTION; the checks below index the words on
    // the strength of this.
    if (args.size() < 3)
        return "viewer NAME ON REACTION";
    Reaction r;
    const std::string& on = args[1];
    int32_t ev = 0;
    if (on == "any")
        r.on = Reaction::On::Any;
    else if (on == "added")
        r.on = Reaction::On::Added;
    else if (on == "deleted")
        r.on = Reaction::On::Deleted;
    else if (parseInt(on, ev)) {
        r.on = Reaction::On::Event;
        r.event = ev;
    } else
        return "'" + on + "': ON is any, added, deleted or an event number";
    r.what.assign(args.begin() + 2, args.end());
    const std::string& w = r.what.front();
    // The word counts are fixed here because nobody checks them when the reaction runs: add needs
    // its viewer name, and call needs a target and a message. Whether that target exists is found
    // out only then.
    if (!((w == "none" || w == "remove") && r.what.size() == 1) &&
        !(w == "add" && r.what.size() == 2) && !(w == "call" && r.what.size() >= 3))
        return "REACTION is none, remove, add OTHER or call TARGET MSG [ARG...]";
    // Creates the viewer but registers it with no dependent. The script does that itself, for
    // example with "call dependent 10 viewer:v1 1".
    viewerNamed(args[0]);
    // Replaces any earlier reaction of this viewer, so there is one per name, and none switches it
    // off.
    extras().reactions[args[0]] = r;
    return "";
}

std::string Bench::answerLine(const std::vector<std::string>& args) {
    std::string text = "answer";
    for (const std::string& a : args)
        text += " " + scriptArgText(a);
    action(text);
    const int row = serviceRow(args[0]);
    if (row == 0)
        return "'" + args[0] + "' is not a service (a row 1-13 or a service's name)";
    int32_t msg = 0;
    if (!parseInt(args[1], msg))
        return "'" + args[1] + "' is not a message number";
    HostObject& svc = host.services.service(row);
    Extras& x = extras();
    // Uses the service's label rather than the word typed, so a row number and a name for the same
    // service share one saved handler.
    const auto key = std::make_pair(svc.label(), msg);
    // Saved only the first time. A second answer line would otherwise save the replacement, and
    // normal could no longer bring back the real handler.
    if (x.original.count(key) == 0)
        x.original[key] = svc.handler(msg);
    const Handler normal = x.original[key];
    const std::string& mode = args[2];
    const bool text16 = answersText(svc.label(), msg);
    const size_t extra = args.size() - 3;
    if (mode == "normal" && extra == 0) {
        svc.setHandler(msg, normal);
    } else if (mode == "unhandled" && extra == 0) {
        // An empty handler leaves the message without one, whereas no-store below installs a
        // handler that runs but sets no result.
        svc.setHandler(msg, Handler());
    } else if (mode == "no-store" && extra == 0) {
        svc.setHandler(msg, [](HostCall&) {});
    } else if (mode == "null" && extra == 0) {
        svc.setHandler(msg, [](HostCall& c) { c.answerPtr(nullptr); });
    } else if (mode == "value" && extra == 1) {
        int32_t v = 0;
        if (!parseInt(args[3], v))
            return "'" + args[3] + "' is not a 32-bit integer";
        if (text16)
            return "message " + args[1] + " of " + svc.label() +
                   " answers a text: use null or text, never a made-up pointer";
        svc.setHandler(msg, [v](HostCall& c) { c.answerInt(v); });
    } else if (mode == "text" && extra == 1) {
        if (!text16)
            return "message " + args[1] + " of " + svc.label() + " does not answer a text";
        // The handler keeps a plain pointer to this text. Texts are added and never replaced, so a
        // pointer the module got from an earlier answer line stays valid too.
        x.answerTexts.push_back(fromUtf8(args[3]));
        const char16_t* p = x.answerTexts.back().c_str();
        svc.setHandler(msg, [p](HostCall& c) { c.answerStr(p); });
    } else if (mode == "reenter" && extra >= 2) {
        const std::vector<std::string> call(args.begin() + 3, args.end());
        // The normal answer is given first and the call back into the module follows while the
        // service call is still open. During unloading only the normal answer is given.
        svc.setHandler(msg, [this, normal, call](HostCall& c) {
            if (normal)
                normal(c);
            Extras& e = extras();
            if (e.reentering || host.unloading())
                return; // one level: a re-entry does not re-enter again
            e.reentering = true;
            // The words were not checked when the mode was set, so a bad target or argument shows
            // up here, as a note in the trace.
            const std::string err = callLineImpl(call);
            extras().reentering = false;
            if (!err.empty())
                say("the re-entering call did not run: " + err);
        });
    } else {
        return "MODE is normal, unhandled, no-store, null, value N, text TEXT or reenter TARGET "
               "MSG [ARG...]";
    }
    return "";
}

std::string Bench::serviceLine(const std::vector<std::string>& args) {
    action("service " + scriptArgText(args[0]) + " " + scriptArgText(args[1]));
    const int row = serviceRow(args[0]);
    if (row == 0)
        return "'" + args[0] + "' is not a service (a row 1-13 or a service's name)";
    // Checked word for word, since the comparison below would take a misspelled word for missing.
    if (args[1] != "missing" && args[1] != "present")
        return "'" + args[1] + "': missing or present";
    host.services.setAvailable(row, args[1] == "present");
    return "";
}

} // namespace kophost
