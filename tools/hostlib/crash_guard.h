// tools/hostlib/crash_guard: a crash in the module becomes a report, not a
// silent death.
//
// Once installed, a fatal fault (access violation, illegal instruction,
// division by zero, stack overflow, abort; natively also a sanitizer's death)
// prints "crash: WHAT" and the calls that were in flight, outermost first, to
// standard error, lets the active log's sinks write what they still hold,
// calls the optional last-words hook, and ends the process with exitCode.
//
// The module ending the process itself counts as a crash too: its exit(),
// _exit(), _Exit(), abort() or ExitProcess() (on Windows its imports of them
// lead here; natively the executable's own definitions of exit, _exit and
// _Exit take the calls whose caller is the module's code), and a C++
// exception it lets out of a call. When no call is in flight the report says
// what the host was doing instead: loading the module (its static
// constructors run), unloading it, or waiting for its threads to end.
#pragma once

#include <functional>
#include <string>
#include <thread>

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

// Starts a thread of the host's that may have to report (a time limit, a
// stop) and answers once that thread runs. A thread that is still starting
// waits for the system loader's lock (on Windows every new thread attaches to
// the loaded libraries under it), which a module hung in its detach or its
// static destructors holds for ever: only a thread already running can still
// report then. Start such threads before the module loads.
std::thread startReportingThread(std::function<void()> body);

// What the host is doing with the module, for a report with no call in flight.
enum class ModulePhase { None, Loading, Running, Unloading, WaitingForThreads };
void setModulePhase(ModulePhase phase, const std::string& modulePath = "");
ModulePhase modulePhase();
// What a report says when no call is in flight: "no call was in flight: the
// module was loading (...)".
std::string noCallInFlightText();
// The one text for a module that crashed while it was loading.
std::string crashedWhileLoadingText(const std::string& modulePath, const std::string& what);

// Where the loaded module's code lies (natively: any address inside it), so
// that an exit it calls can be told from the host's own; null when unloaded.
void setModuleCode(const void* anyAddressInModule);

// The module ended the process (how: "exit(3)", "abort()"): reported as a
// crash with the calls in flight.
[[noreturn]] void moduleEndedProcess(const std::string& how);
// The module let a C++ exception out of a call: reported as a crash.
[[noreturn]] void moduleThrew(const std::string& what);
// The description of the exception being handled (call inside a catch).
std::string currentExceptionText();

#if defined(_WIN32)
// The host's stand-in for a process-ending function the module imports
// (exit, _exit, _Exit, abort, ExitProcess, TerminateProcess of itself), or
// null for any other name.
const void* processEndRedirect(const char* name);
#endif

} // namespace hostlib
