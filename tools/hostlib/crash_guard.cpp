// tools/hostlib/crash_guard: unhandled-exception filter on Windows, signal
// handlers natively.
#include "tools/hostlib/crash_guard.h"

#include "tools/hostlib/event_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <cstring>
#include <unistd.h>
// The sanitizer runtime's own entry point (present only in sanitized builds).
extern "C" void __sanitizer_set_death_callback( // NOLINT(bugprone-reserved-identifier)
    void (*callback)(void)) __attribute__((weak));
#endif

namespace hostlib {
namespace {

// Used by die for crashes; endWithReport takes its own code and leaves this one alone.
int theExitCode = kCrashExitCode;
// Built on the first call, so it can be used whatever the order in which static objects of other
// files are constructed.
std::function<void(const std::string&)>& hook() {
    static std::function<void(const std::string&)> h;
    return h;
}
// Set by the first report to begin and not cleared again, as the process is about to end.
std::atomic<bool> dying{false};

// Works without an active log too: the list is then empty and the text says that no call was in
// flight.
std::string inFlightReport(const std::string& headline) {
    std::string out = headline + "\n";
    EventLog* log = activeLog();
    const std::vector<std::string> open =
        log != nullptr ? log->inFlight() : std::vector<std::string>{};
    if (open.empty()) {
        out += "  no call was in flight\n";
    } else {
        out += "  in flight (outermost first):\n";
        for (const std::string& s : open)
            out += "    " + s + "\n";
    }
    return out;
}

// Prints the report once, even when a crash and a time limit race.
bool report(const std::string& headline, const std::string& what) {
    // exchange answers the old value, so the first caller sees false and goes on while later ones
    // see true and leave. As the flag is set before anything is printed, a fault inside the sinks
    // or the hook cannot start a second report.
    if (dying.exchange(true))
        return false;
    // The report goes to standard error first. The log's sinks and the hook run after it, so a
    // failure in them cannot lose it.
    const std::string text = inFlightReport(headline);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    if (EventLog* log = activeLog())
        log->flushPending();
    if (hook())
        hook()(what);
    // Flushes all open output streams, including those the hook wrote to, because _exit does not
    // do so.
    std::fflush(nullptr);
    return true;
}

// The result of report is ignored: the process ends here whether or not this call was the one that
// printed.
[[noreturn]] void die(const std::string& what) {
    report("crash: " + what, what);
#if defined(_WIN32)
    ExitProcess(UINT(theExitCode));
#else
    _exit(theExitCode);
#endif
}

#if defined(_WIN32)
LONG WINAPI unhandledFilter(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    char buf[160];
    const char* name = "exception";
    switch (rec->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
        name = "access violation";
        break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        name = "illegal instruction";
        break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        name = "integer division by zero";
        break;
    case EXCEPTION_STACK_OVERFLOW:
        name = "stack overflow";
        break;
    case EXCEPTION_BREAKPOINT:
        name = "breakpoint without a debugger";
        break;
    case EXCEPTION_PRIV_INSTRUCTION:
        name = "privileged instruction";
        break;
    default:
        break;
    }
    // For an access violation the system passes two parameters: the kind of access (0 read, 1
    // write) and the address touched. They are valid only if NumberParameters says so; otherwise
    // the general form with the code is printed.
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
        std::snprintf(
            buf, sizeof buf, "%s (%s address 0x%lx) at 0x%lx", name,
            rec->ExceptionInformation[0] == 0   ? "reading"
            : rec->ExceptionInformation[0] == 1 ? "writing"
                                                : "executing",
            static_cast<unsigned long>(rec->ExceptionInformation[1]),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    else
        std::snprintf(
            buf, sizeof buf, "%s (code 0x%08lX) at 0x%lx", name,
            static_cast<unsigned long>(rec->ExceptionCode),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    die(buf);
}
#else
// installCrashGuard registers this for five signals. Four are named here, so the last choice,
// "abort", stands for SIGABRT.
void onSignal(int sig, siginfo_t* info, void*) {
    char buf[160];
    const char* name = sig == SIGSEGV  ? "segmentation fault (access violation)"
                       : sig == SIGBUS ? "bus error"
                       : sig == SIGILL ? "illegal instruction"
                       : sig == SIGFPE ? "arithmetic fault"
                                       : "abort";
    std::snprintf(buf, sizeof buf, "%s, address %p", name,
                  info != nullptr ? info->si_addr : nullptr);
    die(buf);
}
void onSanitizerDeath() {
    die("a sanitizer stopped the process (its report is above)");
}
#endif

} // namespace

// Only builds the text: it neither prints nor sets the dying flag, so it can be called without
// ending anything.
std::string crashReport(const std::string& what) {
    return inFlightReport("crash: " + what);
}

void endWithReport(const std::string& headline, int exitCode) {
    // The loser of the race waits rather than exits, since exiting would cut the other thread's
    // report short.
    if (!report(headline, headline)) {
        // A crash is being reported on another thread; it ends the process.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
#if defined(_WIN32)
    // Unlike ExitProcess, this runs no library detach code, which could block on the loader's
    // lock.
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    _exit(exitCode);
}

void setCrashHook(std::function<void(const std::string&)> h) {
    hook() = std::move(h);
}

void installCrashGuard(int exitCode) {
    theExitCode = exitCode;
#if defined(_WIN32)
    SetUnhandledExceptionFilter(unhandledFilter);
    // Keeps the system's own error boxes from appearing, as they would wait for someone to close
    // them.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    // After a stack overflow the normal stack has no room for a handler. SA_ONSTACK makes onSignal
    // run on this block instead, which is static because it must stay valid after this function
    // returns.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &sa, nullptr);
    // The symbol is weak, so its address is null in a build without a sanitizer and must be tested
    // before the call.
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

} // namespace hostlib
