// tools/kophost/report/report: `kophost report INPUT... --html FILE`, and the
// page that the --html option of validate, explore, run, replay and compare
// writes.
//
// Inputs are told apart by their content: a validate --json report, an
// explore --json summary (the traces its failures name come along when they
// can be read), or a JSON Lines trace. --compare A B adds two traces aligned
// as `kophost compare` aligns them. Every trace brings its message coverage.
// An input that cannot be read or parsed is reported as the other commands
// report it (the file and line named, exit status 2), and no page is
// written; a page is written whole or not at all (a temporary file beside
// it, then renamed over FILE).
#pragma once

#include "tools/kophost/report/report_data.h"

#include <string>
#include <vector>

namespace kophost {

struct ReportOptions {
    std::vector<std::string> inputs;
    std::string compareFirst, compareSecond; // both or neither
    std::string htmlPath;                    // "-": standard output
};

// Answers the exit status (exit_codes.h): kExitOk, kExitCannotUse.
int reportCommand(const ReportOptions& options);

// Reads a trace file; "" or the error as the other commands print it after
// "kophost: " ("PATH: no such file", "PATH: line 6: not a trace record").
// warning receives the note about a cut last line.
std::string loadTrace(const std::string& path, TraceInput& out);

// A file name in the temporary folder for a trace that only a page needs.
std::string temporaryTracePath();

// Why the page cannot be written at path ("" when nothing speaks against it
// before trying); "-" is always fine.
std::string reportPathProblem(const std::string& path);

// Writes the page of data to path ("-": standard output), whole or not at
// all. "" or why not.
std::string writeReportPage(const ReportData& data, const std::string& path);

} // namespace kophost
