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
    // The life's time budget (--timeout) and the limit of each call into
    // the module (--call-timeout; default: the budget); 0: none (a debugger
    // session must not be cut short).
    double timeoutSeconds = 0;
    double callTimeoutSeconds = 0;
    // The hard bound on the whole command (--time); 0: none.
    double timeSeconds = 0;
    // Judge the life as explore does (overruns, result slots, leaks, use
    // after gone, stack pointer, assertion reports): explore's reproduce
    // lines use it. The budget is then the life's (default 10 s).
    bool judge = false;
};

// Answers the exit status (exit_codes.h): kExitOk, kExitCannotUse for a
// script that cannot be read or parsed and a module that cannot be loaded,
// kExitScriptFailed, kExitStore, kExitCrash (from the crash guard),
// kExitTimeout (a call did not answer within its limit; the calls in flight
// are reported as for a crash), kExitSlow (the budget ran out, every call
// answered), kExitTimeBound (stopped at --time, with the calls in flight);
// with judge, kExitNegative when the judge found another failure.
int runLife(const RunOptions& options);

} // namespace kophost
