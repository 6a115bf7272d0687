// tools/hostlib/event_log: one log of everything that crosses the boundary,
// in call order, in both directions.
//
// The host's calls into the module and the module's calls into host objects
// are appended when they start, so a nested call stands after the call that
// caused it, with a depth one greater; the answer is filled in when the call
// returns. Debug output and the assertion box are logged where they happen.
// The log also knows a label for every pointer the host has met ("component",
// "configService", "viewer#1"), so traces show names instead of addresses and
// two runs can be compared.
//
// Sinks (the readable trace, the JSON Lines file) see each event exactly
// once, in call order, as soon as no call is open any more: then every event
// already has its answer. flushPending() hands out what is left, answered or
// not, when a run ends abnormally.
#pragma once

#include "api/kop/guid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hostlib {

enum class Dir {
    HostToModule, // the host calls a module object (or an exported function)
    ModuleToHost, // the module calls a host object
    DebugOutput,  // the module wrote debug output (assertion reports)
    Box,          // the module asked for a box; it was answered without a screen
    Note,         // something the host wants in the trace (a file not found, ...)
    Action,       // a host action starts (a script line, a step of a life)
};
const char* dirName(Dir d);

// One decoded argument or result.
struct Value {
    enum class Kind { None, Int, Ptr, Str, Guid, Raw };
    Kind kind = Kind::None;
    int32_t i = 0;    // Int
    uintptr_t p = 0;  // Ptr, Raw; for Str the address of the text (0: a null text)
    std::string text; // Str, as UTF-8
    Guid guid{};      // Guid

    static Value none() { return {}; }
    static Value integer(int32_t v);
    static Value pointer(const void* v);
    static Value string(const char16_t* v);
    static Value guidValue(const Guid& g);
    static Value raw(uintptr_t word);
};

struct Event {
    uint64_t seq = 0;
    int depth = 0;
    Dir dir = Dir::Note;
    std::string from;  // label of the caller ("host", "module")
    std::string to;    // label of the called object
    std::string iface; // interface of the called object (coverage groups by it)
    int32_t msg = 0;
    std::string op; // operation name, when the message is known
    std::vector<Value> args;
    int32_t nparams = 0;
    bool done = false;
    bool handled = false;
    bool stored = false; // a result was stored (host calls: the sentinel was overwritten)
    Value result;
    std::string text;    // debug text, box text, note, action line
    std::string caption; // box caption
    int32_t answer = 0;  // box answer
    bool espChecked = false;
    int32_t espDelta = 0; // stack pointer after the call minus before (i686)
};

class EventLog {
public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends a call; answers its index for end(). Calls nest.
    size_t begin(Event e);
    void end(size_t index);
    // Appends an event that has no answer (debug output, box, note, action).
    size_t record(Event e);
    size_t note(const std::string& from, const std::string& text);
    size_t action(const std::string& text);

    // index: as begin() or record() answered it.
    Event& at(size_t index) { return events_[index - base_]; }
    const std::vector<Event>& events() const { return events_; }
    // Every event recorded since the last clear(), forgotten ones included.
    size_t size() const { return base_ + events_.size(); }
    void keepHistory(bool keep) { keep_ = keep; }
    bool keepsHistory() const { return keep_; }
    int depth() const { return depth_; }
    // Forgets the events (labels stay); sinks see nothing of them.
    void clear();
    // While held, end() and record() hand nothing to the sinks, so a caller
    // can still forget what it logged (validate's sweep of unknown message
    // numbers keeps only the calls that say something). flushPending()
    // delivers all the same: a run that ends abnormally shows everything.
    // Releasing delivers what was held.
    void holdDelivery(bool hold);
    // Forgets the events from index on (as begin() or record() answered it)
    // when no sink has seen them and none is open; the next event takes the
    // first one's sequence number, so the numbering has no gap. Answers
    // whether it forgot them.
    bool forgetFrom(size_t index);

    // Pointer labels.
    void name(const void* p, const std::string& label, const std::string& iface);
    std::string labelOf(const void* p) const;
    std::string labelOf(uintptr_t p) const;
    std::string ifaceOf(const void* p) const;
    bool known(const void* p) const;

    using Sink = std::function<void(const Event&, const EventLog&)>;
    void addSink(Sink s) { sinks_.push_back(std::move(s)); }
    void flushPending();

    // The calls that are open, outermost first, as readable text.
    std::vector<std::string> inFlight() const;

    // Counts and filters for checks and tests.
    std::vector<Event> calls(const std::string& to, int32_t msg) const;
    std::vector<Event> ofDir(Dir d) const;

private:
    void deliver();

    struct Label {
        std::string label, iface;
    };
    std::vector<Event> events_;
    std::vector<size_t> open_;
    std::map<uintptr_t, Label> labels_;
    std::vector<Sink> sinks_;
    size_t delivered_ = 0;
    size_t base_ = 0; // index of events_[0]: the events forgotten before it
    bool keep_ = true;
    bool hold_ = false;
    uint64_t nextSeq_ = 1;
    int depth_ = 0;
};

// Told, on the calling thread, as each host call into the module is about to
// start (before it is logged) and as it returns, whichever log records it:
// the time limits per call and per life watch them. One per process; null
// for none.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void callStarting() = 0;
    virtual void callReturned() = 0;
};
void setCallObserver(CallObserver* observer);

// The log that process-wide hooks (debug output, box, crash guard) write to;
// null when none is active.
EventLog* activeLog();
void setActiveLog(EventLog* log);

// Readable forms, as the trace prints them.
std::string describe(const Value& v, const EventLog& log);
std::string describe(const Event& e, const EventLog& log);
// "text" with C escapes; bytes that are not well-formed UTF-8 show as \xHH.
std::string quote(const std::string& text);

} // namespace hostlib
