// tools/kophost/run: `kophost run` and `kophost replay`: one life of a
// component, from a script or the standard one, traced.
#pragma once

#include "tools/kophost/bench.h"

#include <string>

namespace kophost {

struct RunOptions {
    BenchSettings bench;
    std::string scriptPath; // "" -> the standard life
    std::string scriptText; // used instead of a file when scriptPath is "-"
    std::string tracePath;  // JSON Lines
    bool quiet = false;     // no readable trace on standard output
    bool coverage = false;
};

// Exit status: 0 done, 1 a bad script or option, 2 the module cannot be
// loaded, 3 a script line failed, 70 a crash (the crash guard's).
int runLife(const RunOptions& options);

} // namespace kophost
