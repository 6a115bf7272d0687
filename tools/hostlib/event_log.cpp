// tools/hostlib/event_log: the call-ordered log and its readable form.
#include "tools/hostlib/event_log.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <atomic>
#include <cstdio>

namespace hostlib {

namespace {
EventLog* theActiveLog = nullptr;
std::atomic<CallObserver*> theCallObserver{nullptr};
} // namespace

void setCallObserver(CallObserver* observer) {
    theCallObserver.store(observer);
}

EventLog* activeLog() {
    return theActiveLog;
}
void setActiveLog(EventLog* log) {
    theActiveLog = log;
}

const char* dirName(Dir d) {
    switch (d) {
    case Dir::HostToModule:
        return "host>module";
    case Dir::ModuleToHost:
        return "module>host";
    case Dir::DebugOutput:
        return "debug";
    case Dir::Box:
        return "box";
    case Dir::Note:
        return "note";
    case Dir::Action:
        return "action";
    }
    return "?";
}

Value Value::integer(int32_t v) {
    Value r;
    r.kind = Kind::Int;
    r.i = v;
    return r;
}
Value Value::pointer(const void* v) {
    Value r;
    r.kind = Kind::Ptr;
    r.p = reinterpret_cast<uintptr_t>(v);
    return r;
}
// Copies the text as UTF-8 at once, so the log does not depend on the caller's buffer later. The
// address is kept as well because it tells a null text (p is 0) from an empty one, whose text
// member is just as empty.
Value Value::string(const char16_t* v) {
    Value r;
    r.kind = Kind::Str;
    r.p = reinterpret_cast<uintptr_t>(v);
    if (v != nullptr)
        r.text = toUtf8(v);
    return r;
}
Value Value::guidValue(const Guid& g) {
    Value r;
    r.kind = Kind::Guid;
    r.guid = g;
    return r;
}
Value Value::raw(uintptr_t word) {
    Value r;
    r.kind = Kind::Raw;
    r.p = word;
    return r;
}

size_t EventLog::begin(Event e) {
    if (e.dir == Dir::HostToModule)
        if (CallObserver* o = theCallObserver.load())
            o->callStarting();
    e.seq = nextSeq_++;
    e.depth = depth_;
    e.done = false;
    events_.push_back(std::move(e));
    const size_t index = base_ + events_.size() - 1;
    open_.push_back(index);
    depth_++;
    return index;
}

void EventLog::end(size_t index) {
    if (index >= base_ && index - base_ < events_.size())
        events_[index - base_].done = true;
    // Calls end in the reverse order of their start; a call whose callee
    // never returned normally (a crash) is not ended here.
    while (!open_.empty()) {
        const size_t top = open_.back();
        open_.pop_back();
        depth_--;
        if (events_[top - base_].dir == Dir::HostToModule)
            if (CallObserver* o = theCallObserver.load())
                o->callReturned();
        if (top == index)
            break;
    }
    if (open_.empty() && !hold_)
        deliver();
}

size_t EventLog::record(Event e) {
    e.seq = nextSeq_++;
    e.depth = depth_;
    e.done = true;
    events_.push_back(std::move(e));
    const size_t index = base_ + events_.size() - 1;
    if (open_.empty() && !hold_)
        deliver();
    return index;
}

size_t EventLog::note(const std::string& from, const std::string& text) {
    Event e;
    e.dir = Dir::Note;
    e.from = from;
    e.text = text;
    return record(std::move(e));
}

size_t EventLog::action(const std::string& text) {
    Event e;
    e.dir = Dir::Action;
    e.from = "host";
    e.text = text;
    return record(std::move(e));
}

void EventLog::clear() {
    flushPending();
    events_.clear();
    open_.clear();
    depth_ = 0;
    delivered_ = 0;
    base_ = 0;
}

void EventLog::holdDelivery(bool hold) {
    hold_ = hold;
    if (!hold_ && open_.empty())
        deliver();
}

bool EventLog::forgetFrom(size_t index) {
    if (index < base_ + delivered_ || index >= base_ + events_.size())
        return false;
    for (size_t open : open_)
        if (open >= index)
            return false;
    nextSeq_ = events_[index - base_].seq;
    events_.erase(events_.begin() + long(index - base_), events_.end());
    return true;
}

void EventLog::deliver() {
    while (delivered_ < events_.size()) {
        const Event& e = events_[delivered_++];
        for (const Sink& s : sinks_)
            s(e, *this);
    }
    // Every event has been handed out and none is open: nothing refers to
    // them any more.
    if (!keep_ && open_.empty() && delivered_ == events_.size()) {
        base_ += events_.size();
        events_.clear();
        delivered_ = 0;
    }
}

void EventLog::flushPending() {
    deliver();
}

void EventLog::name(const void* p, const std::string& label, const std::string& iface) {
    if (p == nullptr)
        return;
    // Naming an address again replaces its label, so a new object at a reused address takes over
    // the name.
    labels_[reinterpret_cast<uintptr_t>(p)] = Label{label, iface};
}

std::string EventLog::labelOf(uintptr_t p) const {
    auto it = labels_.find(p);
    return it == labels_.end() ? std::string() : it->second.label;
}
std::string EventLog::labelOf(const void* p) const {
    return labelOf(reinterpret_cast<uintptr_t>(p));
}
std::string EventLog::ifaceOf(const void* p) const {
    auto it = labels_.find(reinterpret_cast<uintptr_t>(p));
    return it == labels_.end() ? std::string() : it->second.iface;
}
bool EventLog::known(const void* p) const {
    return labels_.count(reinterpret_cast<uintptr_t>(p)) != 0;
}

std::vector<std::string> EventLog::inFlight() const {
    std::vector<std::string> out;
    for (size_t i : open_)
        out.push_back(describe(events_[i - base_], *this));
    return out;
}

// Matches calls in both directions by the label of the called object. The events are copied, so
// the result outlives later appends and clear().
std::vector<Event> EventLog::calls(const std::string& to, int32_t msg) const {
    std::vector<Event> out;
    for (const Event& e : events_)
        if ((e.dir == Dir::HostToModule || e.dir == Dir::ModuleToHost) && e.to == to &&
            e.msg == msg)
            out.push_back(e);
    return out;
}

std::vector<Event> EventLog::ofDir(Dir d) const {
    std::vector<Event> out;
    for (const Event& e : events_)
        if (e.dir == d)
            out.push_back(e);
    return out;
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        // The cast matters where char is signed: there a byte such as 0xC3 is negative and would
        // fail the comparison.
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Well-formed characters as they are; any other byte escaped, so
            // the line stays valid UTF-8 and still shows every byte.
            const size_t n = utf8SequenceAt(text, i);
            if (n == 0) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out.append(text, i, n);
                // The loop's own i++ adds the last step: a three-byte character at index 4 moves i
                // to 6 here and to 7 for the next round.
                i += n - 1;
            }
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace {
std::string hexWord(uintptr_t p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(p));
    return buf;
}
} // namespace

std::string describe(const Value& v, const EventLog& log) {
    switch (v.kind) {
    case Value::Kind::None:
        return "-";
    case Value::Kind::Int: {
        std::string s = std::to_string(v.i);
        // Small numbers stay decimal only; 4097 becomes "4097 (0x1001)" and -5000 becomes "-5000
        // (0xFFFFEC78)". The longest suffix is 13 characters plus the terminator, which fits the
        // buffer.
        if (v.i > 4096 || v.i < -4096) {
            char buf[16];
            std::snprintf(buf, sizeof buf, " (0x%X)", unsigned(v.i));
            s += buf;
        }
        return s;
    }
    case Value::Kind::Ptr: {
        if (v.p == 0)
            return "null";
        // The label is looked up when the text is made, not when the event was logged, so a
        // pointer named in between already shows its name.
        const std::string l = log.labelOf(v.p);
        return l.empty() ? hexWord(v.p) : l;
    }
    case Value::Kind::Str:
        // The prefix and quotes keep a null text (null) apart from a text that reads "null"
        // (u"null").
        return v.p == 0 ? std::string("null") : "u" + quote(v.text);
    case Value::Kind::Guid:
        return formatGuid(v.guid);
    case Value::Kind::Raw:
        return "word " + hexWord(v.p);
    }
    return "?";
}

std::string describe(const Event& e, const EventLog& log) {
    std::string s;
    switch (e.dir) {
    case Dir::HostToModule:
    case Dir::ModuleToHost: {
        s = e.from + " -> " + e.to;
        if (e.iface != "exports")
            s += " " + std::to_string(e.msg);
        if (!e.op.empty())
            s += " " + e.op;
        s += "(";
        for (size_t i = 0; i < e.args.size(); i++) {
            if (i != 0)
                s += ", ";
            s += describe(e.args[i], log);
        }
        s += ")";
        if (!e.done) {
            s += " ... (no answer)";
        } else if (!e.handled) {
            s += " => unhandled";
        } else if (e.result.kind != Value::Kind::None) {
            s += " => " + describe(e.result, log);
        } else {
            s += " => handled";
        }
        if (e.espChecked && e.espDelta != 0)
            s += " [stack pointer moved by " + std::to_string(e.espDelta) + "]";
        return s;
    }
    case Dir::DebugOutput:
        return "debug output: " + quote(e.text);
    case Dir::Box:
        return "box " + quote(e.caption) + ": " + quote(e.text) + " answered " +
               std::to_string(e.answer) + (e.answer == 2 ? " (Cancel)" : "");
    case Dir::Note:
        return "note (" + e.from + "): " + printableText(e.text);
    case Dir::Action:
        return "== " + printableText(e.text);
    }
    return "?";
}

} // namespace hostlib
