// tools/hostlib/crash_guard: a crash in the module becomes a report, not a
// silent death.
//
// Once installed, a fatal fault (access violation, illegal instruction,
// division by zero, stack overflow; natively also a sanitizer's death) prints
// "crash: WHAT" and the calls that were in flight, outermost first, to
// standard error, lets the active log's sinks write what they still hold,
// calls the optional last-words hook, and ends the process with exitCode.
#pragma once

#include <functional>
#include <string>

namespace hostlib {

constexpr int kCrashExitCode = 70;

void installCrashGuard(int exitCode = kCrashExitCode);
// Called with the crash description before the process ends (for a JSON
// report, say). Runs in a dying process: keep it short.
void setCrashHook(std::function<void(const std::string& what)> hook);

// What the guard prints for a crash described by `what` (exposed for tests).
std::string crashReport(const std::string& what);

// Ends the process at once the way the guard does for a crash, for another
// reason (a time limit): prints headline and the calls in flight to
// standard error, lets the active log's sinks write what they hold, calls
// the last-words hook with headline, and exits with exitCode without
// running any module code (no library detach: the module may be stuck
// holding the loader's lock). Callable from any thread.
[[noreturn]] void endWithReport(const std::string& headline, int exitCode);

} // namespace hostlib
