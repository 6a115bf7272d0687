// tools/kophost/trace/trace_commands: `kophost script`, `compare` and
// `coverage`, and reading the trace `replay` drives.
//
// Each reads its traces from files ("-": standard input, for one of them)
// and answers the exit status (exit_codes.h). script and coverage read
// record by record, so a trace of any length costs the memory of one line;
// compare keeps both traces (it aligns them). A trace that cannot be used
// (missing, a folder, empty, without a header, a bad line) is kExitCannotUse
// with a message naming the file and the line; script has then printed the
// actions before the bad line.
#pragma once

#include "tools/kophost/trace/trace.h"

#include <string>
#include <vector>

namespace kophost {

int scriptCommand(const std::string& tracePath);
int compareCommand(const std::string& first, const std::string& second);
int coverageCommand(const std::string& tracePath);

// Reads a whole trace for replay or compare; prints why not and answers
// kExitCannotUse, else kExitOk (a cut-off last line is a warning).
int readTraceFile(const std::string& path, std::vector<TraceRecord>& out,
                  TraceHeader* header = nullptr);

// Why a trace cannot be driven again ("" when it can): a check's trace
// (validate --trace) holds calls no script action made.
std::string notReplayable(const std::string& path, const TraceHeader& header);

} // namespace kophost
