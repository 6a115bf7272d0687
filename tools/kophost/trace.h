// tools/kophost/trace: writing the log as a readable trace and as JSON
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
// surrogates become U+FFFD).
#pragma once

#include "tools/hostlib/event_log.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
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
    uint64_t seq = 0;
    int depth = 0;
    std::string dir, from, to, iface, op, text;
    int32_t msg = 0;
    bool handled = false, done = false;
    std::vector<std::string> args; // normalised values
    std::string result;            // normalised value, "" when nothing stored
};

// Reads JSON Lines; false with error ("line N: ...") on a bad line.
bool readTrace(std::istream& in, std::vector<TraceRecord>& out, std::string& error);
std::vector<TraceRecord> recordsOf(const hostlib::EventLog& log);

// Message coverage: per interface and direction, the messages sent and those
// that only ever got the unhandled answer.
std::string coverageReport(const std::vector<TraceRecord>& trace);

// The script whose lines were the trace's actions.
std::string scriptOf(const std::vector<TraceRecord>& trace);

// Compares two traces event by event (sequence numbers and addresses are
// not compared). Answers "" when they agree, otherwise a report of the first
// difference with some context.
std::string compareTraces(const std::vector<TraceRecord>& a, const std::vector<TraceRecord>& b);

} // namespace kophost
