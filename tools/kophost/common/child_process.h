// tools/kophost/common/child_process: running a program with a time limit and
// collecting what it printed, so one validation check cannot end the run.
//
// The child's standard output and error go to temporary files that are read
// and removed afterwards (no pipe can fill up and stall it). A child still
// running at the limit, or at the command's bound (command_bound.h), is
// killed. A child ends with its parent, and the
// temporary files go when the parent is stopped (stop_cleanup.h). Natively
// the child leads a process group of its own, and whatever is left in it
// when the child ends (processes a module forked) is killed.
#pragma once

#include <string>
#include <vector>

namespace kophost {

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    bool stoppedAtBound = false; // killed at the command's --time bound, not its own limit
    int exitCode = -1;           // natively a signal shows as 128 + its number
    std::string out, err;        // what it printed
    double seconds = 0;
    std::string error; // why it did not start
};

// stdinPath, when not empty, is the file the child reads as standard input
// (otherwise it shares the caller's).
ChildResult runChild(const std::vector<std::string>& argv, double timeoutSeconds,
                     const std::string& stdinPath = "");

// What a child's exit status says: "exit code 3", and what it means where it
// has a meaning of its own ("exit code 134 (SIGABRT, abort)", "exit code
// 0xC0000005 (access violation)").
std::string exitCodeText(int exitCode);

// The path of the running executable.
std::string selfPath();

} // namespace kophost
