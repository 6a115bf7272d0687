// tools/kophost/common/exit_codes: the exit status of every kophost command, in one
// place, so scripts and CI can tell the outcomes apart the same way for run,
// replay, validate, compare, coverage, script and whatever comes next.
//
// The numbers are part of the tool's interface: never reuse one for another
// meaning. The help text and the README print exitCodeTable().
#pragma once

#include "tools/hostlib/crash_guard.h"

#include <string>

namespace kophost {

// Done: the life ran to its end, every selected check passed or was
// skipped, the traces agree, the report was printed.
constexpr int kExitOk = 0;
// The answer is no: validate found a check that did not pass (FAIL, CRASH
// or TIMEOUT); compare found the traces different; run --judge found a
// failure that is neither a crash nor a hang.
constexpr int kExitNegative = 1;
// An input cannot be used: the module cannot be loaded (missing, a folder,
// not a library this host loads, a missing export, another version), or a
// script or trace is missing, a folder, unreadable or does not parse.
constexpr int kExitCannotUse = 2;
// run, replay: a script line (or a step of the standard life) failed.
constexpr int kExitScriptFailed = 3;
// The command line is wrong: an unknown option, a missing argument, a value
// out of range, options that exclude each other, an output that names an
// input (as sysexits' EX_USAGE).
constexpr int kExitUsage = 64;
// An output cannot be made where it is named (nothing ran): run, replay:
// the configuration store is refused (a folder, read-only, another format
// or a newer version), or a change to it could not be saved; every
// command: a report, trace or page in a folder that does not exist, or on
// Windows under a device name (AUX, COM1, NUL.json).
constexpr int kExitStore = 4;
// run, replay: the life ran out of its time budget (--timeout) with every
// call answered: a slow module, not a hung one.
constexpr int kExitSlow = 5;
// run, replay, validate: the command stopped at its hard bound (--time);
// what was done is reported, the rest did not run.
constexpr int kExitTimeBound = 6;
// run, replay: the module crashed; the message in flight was reported.
constexpr int kExitCrash = hostlib::kCrashExitCode;
// A call into the module did not answer within its time limit (a hang);
// the message in flight was reported (as timeout(1) does).
constexpr int kExitTimeout = 124;
// An output could not be written in full (standard output, a trace, a
// report, explore's script): a full disk, a closed pipe. The message names
// the output; it wins over any other status, since the answer the command
// gave is not all there (as sysexits' EX_IOERR).
constexpr int kExitWriteFailed = 74;

// validate, explore, and run with --judge or --html: kophost cannot make
// its scratch folder (TMPDIR, or TMP and TEMP on Windows, is missing, not a
// folder or not writable); nothing ran (as sysexits' EX_OSERR).
constexpr int kExitNoScratch = 71;

static_assert(kExitCrash == 70, "the crash guard's code is documented as 70");

// "  0  done ..." lines, one per code, for --help.
const char* exitCodeTable();
// The lines of the codes one command can end with, for that command's help.
std::string exitCodeTable(const std::string& command);

} // namespace kophost
