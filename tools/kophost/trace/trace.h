// tools/kophost/trace/trace: writing the log as a readable trace and as JSON
// Lines, reading JSON Lines back, and what is done with a read trace:
// message coverage, the script that replays it, comparing two traces.
//
// JSON Lines: one object per event, in call order:
//   {"seq":12,"depth":1,"dir":"module>host","from":"module","to":"skinService",
//    "iface":"skinService","msg":200,"op":"loadSkinPart",
//    "args":[{"str":"/samples/hueworkshop/xml/hueworkshop.xml"}],
//    "done":true,"handled":true,"stored":true,"result":{"int":1}}
// Values are {"int":N}, {"ptr":"0x..","label":"component"}, {"str":"text"}
// (null text: {"str":null}), {"guid":"{...}"}, {"word":"0x.."}. Debug output,
// boxes, notes and actions carry "text" (boxes also "caption" and "answer").
// Texts are stored losslessly: a text that is valid UTF-8 is the JSON
// string itself; one that is not (debug output of the module, a script's
// bytes) has each stray byte written as \xHH in "text", for people, and its
// exact bytes as hexadecimal in "textBytes" ("captionBytes"), which readers
// prefer. Text from the module's 16-bit strings is always valid (unpaired
// surrogates become U+FFFD). Calls into the module on i686 carry
// "espDelta", the stack pointer's change across the call.
//
// A trace written by run or replay starts with a header line that holds the
// run's options, so replay can apply them:
//   {"dir":"header","format":"kophost-trace","version":2,"tool":"kophost 1.1.0",
//    "module":"hueworkshop.dll","componentPath":"","skin":"Basalt","theme":0,
//    "appDir":"","store":"file" | "memory","storePath":"...",
//    "storeValues":{"key":"value",...}}
// ("componentPath" "" is the module's own folder; "storeValues" are the
// values the store held when the run began). validate --trace writes
// "source":"validate" and "check":NAME: that check made its calls itself,
// not through script actions, so such a trace compares but does not replay.
// Every record follows the header: a file without one, an empty file, a
// header of another format or a newer version, a second header and a
// record of an unknown "dir" are refused.
#pragma once

#include "tools/hostlib/event_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace kophost {

// A readable line, indented by call depth.
std::string traceLine(const hostlib::Event& e, const hostlib::EventLog& log);

nlohmann::json toJson(const hostlib::Event& e, const hostlib::EventLog& log);
// One JSON Lines line (without its LF); never throws on odd text.
std::string jsonLine(const hostlib::Event& e, const hostlib::EventLog& log);

// One event of a read trace: the fields comparison and coverage need, with
// pointers already turned into their labels.
struct TraceRecord {
    int line = 0; // in the file it was read from (0: not read from one)
    uint64_t seq = 0;
    int depth = 0;
    std::string dir, from, to, iface, op, text;
    int32_t msg = 0;
    bool handled = false, done = false;
    std::vector<std::string> args; // normalised values
    std::string result;            // normalised value, "" when nothing stored
    bool espChecked = false;
    int32_t espDelta = 0;
};

// The version of the trace format this kophost writes and the newest it reads.
constexpr int kTraceVersion = 2;

// The options of the run that wrote a trace (its header line).
struct TraceHeader {
    bool present = false;
    int line = 0;
    std::string tool, module, componentPath, skin, appDir;
    std::string source; // "validate" for a check's trace; "" for a life (run, replay, explore)
    std::string check;  // source "validate": the check
    int32_t theme = 0;
    bool storeFile = false; // the run used a store file (storePath)
    std::string storePath;
    std::map<std::string, std::string> storeValues; // UTF-8
};
nlohmann::json headerJson(const TraceHeader& h);

// Reads JSON Lines; false with error ("line N: ...") on a bad line or a
// field of the wrong type. A last line cut off in the middle (no line end,
// not JSON) is left out with a warning instead, so the trace of a run that
// was stopped still reads up to there. The header, when there is one, goes
// to header, not to out.
bool readTrace(std::istream& in, std::vector<TraceRecord>& out, std::string& error,
               TraceHeader* header = nullptr, std::string* warning = nullptr);

// Reads JSON Lines one record at a time, so a trace of any length needs the
// memory of one line (readTrace keeps them all). Errors and the warning as
// for readTrace; header() is filled once the first record was read.
class TraceReader {
public:
    explicit TraceReader(std::istream& in);
    // The next record; false at the end of the trace or on an error.
    bool next(TraceRecord& out);
    const TraceHeader& header() const { return header_; }
    const std::string& error() const { return error_; }
    const std::string& warning() const { return warning_; }

private:
    bool fail(const std::string& why);

    std::istream& in_;
    TraceHeader header_;
    std::string error_, warning_;
    int line_ = 0;
    size_t records_ = 0;
    bool ended_ = false;
};

// Message coverage, counted as records come (coverageReport in pieces).
class CoverageCounter {
public:
    void add(const TraceRecord& r);
    void add(const hostlib::Event& e);
    std::string report() const;

private:
    // key: direction and interface; value: message -> handled at least once
    std::map<std::pair<std::string, std::string>, std::map<int32_t, bool>> seen_;
    void count(const std::string& dir, const std::string& iface, int32_t msg, bool handled);
};
std::vector<TraceRecord> recordsOf(const hostlib::EventLog& log);

// Message coverage: per interface and direction, the messages sent and those
// that only ever got the unhandled answer.
std::string coverageReport(const std::vector<TraceRecord>& trace);

// A recorded action as one script line. Actions are recorded with their
// line ends escaped ("\\n" in quotes), but a trace of an older kophost holds
// them raw: the arguments are then quoted again, so the action is not cut
// in two where it is read as a line.
std::string actionLine(const std::string& text);

// The script whose lines were the trace's actions; lines, when given,
// receives the trace line of each script line.
std::string scriptOf(const std::vector<TraceRecord>& trace, std::vector<int>* lines = nullptr);

// Compares what crossed the boundary in two traces: calls both ways with
// their arguments, answers and stack-pointer changes, debug output, boxes
// and the host's actions. The bench's own notes, sequence numbers,
// addresses (the load address included) and each trace's component folder
// (two builds at two paths) are not compared. The traces are aligned, so an
// event only one of them has shows as that, not as a shift of everything
// after it. Answers "" when they agree, otherwise a report of the first
// difference with some context and how many events differ.
std::string compareTraces(const std::vector<TraceRecord>& a, const std::vector<TraceRecord>& b);

// The alignment compareTraces reports on, for a side-by-side view: the
// boundary events of each trace (records keep their line in the file) and
// the steps through both. A step holds an event of each side that agree, or
// the event of one side alone (the other is kNoEvent).
struct TraceAlignment {
    static constexpr size_t kNoEvent = SIZE_MAX;
    struct Step {
        size_t a, b;
        bool same;
    };
    std::vector<TraceRecord> a, b;
    std::vector<Step> steps;
};
TraceAlignment alignTraces(const std::vector<TraceRecord>& first,
                           const std::vector<TraceRecord>& second);

} // namespace kophost
