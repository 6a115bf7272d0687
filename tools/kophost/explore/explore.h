// tools/kophost/explore/explore: `kophost explore`: seeded random lives of a
// module, judged (explore_judge.h), the first failure shrunk to a short
// ordinary script.
//
// Lives run in child processes, many lives per child (each on a freshly
// loaded module) so a crash or a hang ends only that child; the parent
// starts the next child after the life that failed. A failure is confirmed
// alone in a child of its own and shrunk, each candidate in its own child:
// first the life is cut after the line where the failure showed, then
// delta debugging removes host actions, then argument values are made
// plainer. The result is written as DIR/explore-SEED.kop with its trace.
#pragma once

#include "tools/kophost/common/bench.h"

#include <cstdint>
#include <string>

namespace kophost {

struct ExploreOptions {
    BenchSettings bench;
    uint64_t seed = 1;
    int64_t runs = -1; // -1: not bounded by count
    // The hard bound on the whole command, shrinking and writing included
    // (--time); -1: not bounded by time.
    double seconds = -1;
    double timeout = 10;    // each life's budget
    double callTimeout = 0; // each call's limit; 0: the life's budget
    std::string outDir = ".";
    std::string jsonPath;   // "" none, "-" standard output
    std::string htmlPath;   // "" none, "-" standard output
    bool keepGoing = false; // go on after the first failure
    int maxShrinkCandidates = 400;
    int jobs = 4; // shrinking candidates run at once
};

// Exit status (exit_codes.h): kExitOk no failure, kExitNegative failures
// found, kExitCannotUse the module cannot be loaded or the children of the
// explorer could not run.
int explore(const ExploreOptions& options);

// The children's parts: lives [first, first + count) of the seed, one JSON
// line each into resultsPath; or one script, its verdict into resultsPath.
int exploreBatchChild(const ExploreOptions& options, uint64_t first, uint64_t count,
                      const std::string& resultsPath);
int exploreScriptChild(const ExploreOptions& options, const std::string& scriptPath,
                       const std::string& resultsPath, const std::string& tracePath);

} // namespace kophost
