// tools/kophost/common/exit_codes: the table --help prints.
#include "tools/kophost/common/exit_codes.h"

#include <cstdio>
#include <string>

namespace kophost {

namespace {
// Builds the exit status text for help from one static table, either whole or narrowed to the rows
// one command can end with. Both functions walk the rows in table order and format them alike, so
// a code's wording is kept in a single place.
struct ExitCodeDoc {
    int code;
    const char* meaning;
    const char* commands = nullptr; // the commands that end with it; nullptr: every one
};
// Rows print in this order, ascending by code, since nothing sorts them. A continuation line
// inside a meaning starts with seven spaces, the width of the printed code column (two spaces plus
// five).
const ExitCodeDoc kExitCodeDocs[] = {
    {kExitOk, "done: the life ended, every check passed or was skipped, the traces agree"},
    {kExitNegative,
     "the answer is no: a check did not pass, the traces differ, explore\n"
     "       found a failing life, or run --judge a failure",
     "compare validate explore run replay"},
    {kExitCannotUse, "an input cannot be used: the module cannot be loaded, or a script or\n"
                     "       trace is missing, a folder, or does not parse"},
    {kExitScriptFailed, "run, replay: a script line failed", "run replay"},
    {kExitStore, "an output cannot be made where it is named (its folder does not exist, a\n"
                 "       device name on Windows; nothing ran), or run, replay: the store is\n"
                 "       refused (nothing ran), or a change to it could not be saved"},
    {kExitSlow,
     "run, replay: the life ran out of its --timeout budget, every call\n"
     "       answered (a slow module, not a hang)",
     "run replay"},
    {kExitTimeBound,
     "the command stopped at its --time bound: what was done is reported,\n"
     "       the rest did not run",
     "run replay validate"},
    {kExitUsage, "usage: a bad option or value, or options that exclude each other"},
    {kExitCrash, "the module crashed (the message in flight is reported)", "run replay"},
    {kExitNoScratch,
     "kophost cannot make its scratch folder: TMPDIR (TMP, TEMP on Windows) is\n"
     "       missing, not a folder or not writable; nothing ran",
     "validate explore run replay"},
    {kExitWriteFailed, "an output (standard output, a trace, a report, a script) could not be\n"
                       "       written in full, as said on standard error"},
    {kExitTimeout, "a call into the module did not answer within its time limit (a hang)",
     "run replay"},
};
} // namespace

std::string exitCodeTable(const std::string& command) {
    std::string t = "Exit status:\n";
    for (const ExitCodeDoc& d : kExitCodeDocs) {
        // The added spaces make this a whole-word search: "run" is looked up as " run " and found
        // in " run replay ", while "compare" is not, so that row is skipped. An empty command
        // searches for two spaces in a row, which no list contains, leaving just the rows with
        // nullptr.
        if (d.commands != nullptr &&
            (" " + std::string(d.commands) + " ").find(" " + command + " ") == std::string::npos)
            continue;
        char code[16];
        std::snprintf(code, sizeof code, "  %-5d", d.code);
        t += code + std::string(d.meaning) + "\n";
    }
    return t;
}

const char* exitCodeTable() {
    // Built once, on the first call, and kept in a static so that the returned pointer stays valid
    // after the function ends.
    static const std::string table = [] {
        std::string t = "Exit status (the same for every command):\n";
        for (const ExitCodeDoc& d : kExitCodeDocs) {
            char code[16];
            std::snprintf(code, sizeof code, "  %-5d", d.code);
            t += code + std::string(d.meaning) + "\n";
        }
        return t;
    }();
    return table.c_str();
}

} // namespace kophost
