// tools/kophost/explore/explore_judge: one life on a fresh bench, and its verdict.
//
// A life fails on the first of: a crash, a hang (a call that did not answer
// within its limit), a slow life (the life's budget ran out, every call
// answered: `where` is "life"), an
// assertion report (a box, or debug output that names an expression), a
// call that left the stack pointer moved (i686), a result slot written for
// a message the module did not handle or for one that has no result, a
// viewer called back after the host removed it (outside the deliveries
// that were already under way, which walk their own copy of the list), a
// write past a buffer or integer the host lent, and these leaks: a skin
// callback still registered at unload although message 410 came after the
// last message 400 and never removed it, a config item still registered
// although message 1000 came after the last message 210 and never
// deregistered it. Other leftovers are findings, not failures: skin parts
// still loaded, callbacks or items left by a life that never asked for
// their release, viewers never told that their dependent was deleted,
// other debug output.
//
// Two failures are the same when kind and `where` agree (where: the
// interface and message of the call, the report's expression, the leaked
// kind), which is what shrinking keeps.
#pragma once

#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/life_watch.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kophost {

struct Verdict {
    std::string kind; // "" when the life passed
    std::string where;
    std::string detail;
    int line = -1;                       // executed line during which it showed; -1: at the end
    std::vector<std::string> executed;   // the lines that ran (skipped ones left out)
    std::map<std::string, int> findings; // kind -> count

    // An output of the life (its trace) that did not take all its bytes: why.
    std::string writeError;

    bool failed() const { return !kind.empty(); }
    std::string signature() const { return kind + " " + where; }
    // "crash in component 410", or "crash" alone when where is not known (a
    // process that died without a word).
    std::string named() const { return where.empty() ? kind : kind + " in " + where; }
};

nlohmann::json toJson(const Verdict& v);
Verdict verdictFromJson(const nlohmann::json& j);

// Where a verdict goes when the process cannot go on (a crash, a hang):
// called once, from the crash guard or the time-limit thread.
void setLastVerdictSink(std::function<void(const Verdict&)> sink);

// Installs the crash guard of this process (once).
void armExploreGuards();

// Runs the lines on a fresh bench (loaded first, unloaded at the end) in
// this process, within the limits (life_watch.h). A line that cannot apply (no module,
// no item, no callback yet) is skipped before it calls anything; a line that
// fails after calling ends the life, as it ends a script run.
// readable, when set, sees every event as the log hands it out (run
// --judge prints the readable trace through it).
Verdict judgeLife(const BenchSettings& settings, const std::vector<std::string>& lines,
                  const TimeLimits& limits, const std::string& tracePath = "",
                  const hostlib::EventLog::Sink& readable = nullptr);

// The verdict as people read it: named() and the detail, indented.
std::string verdictText(const Verdict& v);

} // namespace kophost
