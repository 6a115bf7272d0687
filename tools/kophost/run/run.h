// tools/kophost/run/run: `kophost run` and `kophost replay`: one life of a
// component, from a script or the standard one, traced.
#pragma once

#include "tools/kophost/common/bench.h"

#include <optional>
#include <string>
#include <vector>

namespace kophost {

struct RunOptions {
    BenchSettings bench;
    std::string scriptPath; // "" -> the standard life; "-" -> standard input
    // When set, the script itself (replay's); scriptPath then only names it
    // in messages.
    std::optional<std::string> scriptText;
    // For each script line, the line of the file that messages name
    // (replay: the trace's line); empty: the script's own numbers.
    std::vector<int> scriptLines;
    std::string tracePath; // JSON Lines
    std::string htmlPath;  // the trace as a report page; "-" standard output
    bool quiet = false;    // no readable trace on standard output
    bool coverage = false;
    // The whole run's time limit; 0: none (a debugger session must not be
    // cut short).
    double timeoutSeconds = 0;
    // Judge the life as explore does (overruns, result slots, leaks, use
    // after gone, stack pointer, assertion reports): explore's reproduce
    // lines use it. The time limit is then the life's (default 10 s).
    bool judge = false;
};

// Answers the exit status (exit_codes.h): kExitOk, kExitCannotUse for a
// script that cannot be read or parsed and a module that cannot be loaded,
// kExitScriptFailed, kExitStore, kExitCrash (from the crash guard),
// kExitTimeout (the time limit; the calls in flight are reported as for a
// crash); with judge, kExitNegative when the judge found another failure.
int runLife(const RunOptions& options);

} // namespace kophost
