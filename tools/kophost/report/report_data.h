// tools/kophost/report/report_data: what one report page shows, gathered
// from the inputs as one JSON document that the page embeds and its script
// renders.
//
// The document: {"format": "kophost-report-data", "tool", "made" (UTC time
// the page was made), "sources": [{"path", "kind"}], "validate": the
// validate report as written (null when none), "explore": the explore
// summary as written (null when none), "traces": [trace table], "compare":
// null or the alignment of two of the traces}. Report inputs are embedded
// as they were read, plus links the page needs ("traceIndex" of a check or
// a failure).
//
// A trace table keeps 10^5 calls small: object and operation names are
// indexes into the table's "strings", and each row is an array
//   [seq, depth, kind, from, to, msg, op, text, answer, marks, espDelta, line]
// (kind: kRowKinds; text: the decoded arguments of a call, or the text of a
// note, an action, debug output or a box; answer: the stored result,
// "handled", "unhandled" or "" for a call without an answer, a box's caption
// for a box). Texts that are not UTF-8 show their stray bytes as \xHH.
#pragma once

#include "tools/kophost/trace/trace.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kophost {

// Row kinds, in the order the rows' kind numbers use.
enum class RowKind { CallIn, CallOut, Debug, Box, Note, Action, Other };
// Row marks, as bits.
enum RowMark : int {
    kMarkStack = 1,     // the stack pointer moved across the call
    kMarkUnhandled = 2, // the callee did not know the message
    kMarkNoAnswer = 4,  // in flight when the life ended: a crash or a hang
    kMarkBox = 8,       // a box the module asked for
    kMarkFailure = 16,  // debug output or a note that reports a fault
};

// One trace as read: its records, its header, and the file's text (boxes
// take their caption from it).
struct TraceInput {
    std::string name; // the file name the page shows
    std::string path;
    std::string text;
    std::vector<TraceRecord> records;
    TraceHeader header;
    std::string warning; // a cut last line
};

class ReportData {
public:
    ReportData();

    // Each answers the index its part has in the document.
    // written: when the input was written (UTC, ISO 8601), "" when the
    // page is made with it.
    void addValidate(const nlohmann::json& report, const std::string& path,
                     const std::string& written = "");
    void addExplore(const nlohmann::json& summary, const std::string& path,
                    const std::string& written = "");
    size_t addTrace(const TraceInput& trace);
    void addComparison(const TraceInput& first, const TraceInput& second);

    // The module a trace's life ran on, hashed now (a trace names only its
    // path).
    void setModuleFile(size_t trace, const std::string& modulePath);

    // Links checks to the traces named after them (validate's --trace
    // NAME.jsonl) and explore's failures to their traces; call after every
    // input was added.
    void link();

    bool hasValidate() const { return !doc_["validate"].is_null(); }
    bool hasExplore() const { return !doc_["explore"].is_null(); }
    size_t traceCount() const { return doc_["traces"].size(); }
    // The page's title: what it reports on.
    std::string title() const;
    const nlohmann::json& document() const { return doc_; }

private:
    nlohmann::json doc_;
    std::vector<std::string> traceNames_, tracePaths_;
    std::vector<std::vector<int>> traceLines_; // per trace: the file line of each row
};

// The time a file was last written, UTC, ISO 8601 ("" when unknown).
std::string fileWrittenTime(const std::string& path);

// The trace table of one trace (exposed for tests).
nlohmann::json traceTable(const TraceInput& trace);
// Per direction and interface, each message: times sent, times handled.
nlohmann::json coverageTable(const std::vector<TraceRecord>& records);

} // namespace kophost
