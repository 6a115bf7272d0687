// tools/hostlib/crash_guard: unhandled-exception filter on Windows, signal
// handlers natively.
#include "tools/hostlib/crash_guard.h"

#include "tools/hostlib/event_log.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
// The sanitizer runtime's own entry point (present only in sanitized builds).
extern "C" void __sanitizer_set_death_callback( // NOLINT(bugprone-reserved-identifier)
    void (*callback)(void)) __attribute__((weak));
#endif

namespace hostlib {
namespace {

int theExitCode = kCrashExitCode;
std::function<void(const std::string&)>& hook() {
    static std::function<void(const std::string&)> h;
    return h;
}
std::atomic<bool> dying{false};
std::atomic<int> thePhase{int(ModulePhase::None)};
// The module's own ending of the process is its crash only where the guard
// is installed; elsewhere (a test that lets it end the process) it ends it.
std::atomic<bool> theGuardInstalled{false};
std::mutex thePathLock;
std::string& phasePath() {
    static std::string p;
    return p;
}
std::thread::id theMainThread = std::this_thread::get_id();
// Set when one thread reports for another (1: for the main thread); -1: the
// reporting thread is the one that faulted.
std::atomic<int> theReportIsForMain{-1};
#if !defined(_WIN32)
std::atomic<const void*> theModuleBase{nullptr};
#endif

// What the host was doing when nothing was in flight.
const char* phaseText(ModulePhase p) {
    switch (p) {
    case ModulePhase::Loading:
        return "  no call was in flight: the module was loading (its static constructors ran)\n";
    case ModulePhase::Unloading:
        return "  no call was in flight: the module was being unloaded (its detach and static "
               "destructors ran)\n";
    case ModulePhase::WaitingForThreads:
        return "  no call was in flight: its calls had returned and the host was waiting for "
               "the module's threads to end\n";
    default:
        return "  no call was in flight\n";
    }
}

// onThread: say when the fault is on a thread other than the host's main one
// (for a crash; a time limit or a stop reports from a thread of its own).
std::string inFlightReport(const std::string& headline, bool onThread) {
    std::string out = headline + "\n";
    EventLog* log = activeLog();
    const std::vector<std::string> open =
        log != nullptr ? log->inFlight() : std::vector<std::string>{};
    const int forMain = theReportIsForMain.load();
    if (onThread && (forMain >= 0 ? forMain == 0 : std::this_thread::get_id() != theMainThread))
        out += "  on a thread other than the host's (one the module started, or a time "
               "limit)\n";
    if (open.empty()) {
        out += phaseText(ModulePhase(thePhase.load()));
    } else {
        out += "  in flight (outermost first):\n";
        for (const std::string& s : open)
            out += "    " + s + "\n";
    }
    return out;
}

// Prints the report once, even when a crash and a time limit race.
bool report(const std::string& headline, const std::string& what, bool crash) {
    if (dying.exchange(true))
        return false;
    const std::string text = inFlightReport(headline, crash);
#if defined(_WIN32)
    // Straight to the handle: a thread stuck in the module's detach may
    // hold the C runtime's locks, and the report must still get out.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
    const bool runtimeFree = ModulePhase(thePhase.load()) != ModulePhase::Unloading;
#else
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    const bool runtimeFree = true;
#endif
    if (EventLog* log = activeLog(); log != nullptr && runtimeFree)
        log->flushPending();
    if (hook())
        hook()(what);
    if (runtimeFree)
        std::fflush(nullptr);
    return true;
}

[[noreturn]] void die(std::string what) {
    if (ModulePhase(thePhase.load()) == ModulePhase::Loading) {
        std::string path;
        {
            const std::lock_guard<std::mutex> lock(thePathLock);
            path = phasePath();
        }
        what = crashedWhileLoadingText(path, what);
    }
    report("crash: " + what, what, true);
#if defined(_WIN32)
    ExitProcess(UINT(theExitCode));
#else
    _exit(theExitCode);
#endif
}

constexpr const char* kAbortText =
    "abort (abort() was called; a C++ exception that nothing catches ends this way too)";

#if defined(_WIN32)
// A stack overflow leaves the faulting thread too little stack to report
// on: another thread, started beforehand, reports while it waits.
HANDLE theOverflowEvent = nullptr;
std::string theOverflowText;
std::atomic<bool> theOverflowReporterRuns{false};

DWORD WINAPI overflowReporter(LPVOID) {
    theOverflowReporterRuns.store(true);
    WaitForSingleObject(theOverflowEvent, INFINITE);
    die(theOverflowText);
}

LONG CALLBACK overflowHandler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (rec->ExceptionCode != EXCEPTION_STACK_OVERFLOW || theOverflowEvent == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    theReportIsForMain.store(std::this_thread::get_id() == theMainThread ? 1 : 0);
    // The text was made when the guard was installed: no allocation here.
    SetEvent(theOverflowEvent);
    for (;;)
        Sleep(INFINITE);
}

void onAbortSignal(int) {
    die(kAbortText);
}

[[noreturn]] void __cdecl moduleExit(int code) {
    if (!theGuardInstalled.load())
        std::exit(code);
    moduleEndedProcess("exit(" + std::to_string(code) + ")");
}
[[noreturn]] void __cdecl moduleUnderscoreExit(int code) {
    if (!theGuardInstalled.load())
        _exit(code);
    moduleEndedProcess("_exit(" + std::to_string(code) + ")");
}
[[noreturn]] void __cdecl moduleUnderscoreBigExit(int code) {
    if (!theGuardInstalled.load())
        _Exit(code);
    moduleEndedProcess("_Exit(" + std::to_string(code) + ")");
}
// The module's C++ runtime has a copy of its own, which cannot unwind
// through the host: an exception the module lets out makes it print
// "terminate called after throwing an instance of 'T'" and "  what():  W"
// to standard error and call abort(). That text is kept for the report,
// which then says what the native host says for the same module.
std::string theTerminateText;
bool theTerminating = false;

bool takeTerminateText(FILE* f, const char* text, size_t n) {
    if (f != stderr || text == nullptr || !theGuardInstalled.load())
        return false;
    static const char kHead[] = "terminate called";
    if (!theTerminating && n >= sizeof kHead - 1 && std::memcmp(text, kHead, sizeof kHead - 1) == 0)
        theTerminating = true;
    if (theTerminating)
        theTerminateText.append(text, n);
    return theTerminating;
}

int __cdecl moduleFputs(const char* text, FILE* f) {
    if (takeTerminateText(f, text, text != nullptr ? std::strlen(text) : 0))
        return 1;
    return std::fputs(text, f);
}

size_t __cdecl moduleFwrite(const void* data, size_t size, size_t count, FILE* f) {
    if (takeTerminateText(f, static_cast<const char*>(data), size * count))
        return count;
    return std::fwrite(data, size, count, f);
}

[[noreturn]] void __cdecl moduleAbort() {
    if (!theGuardInstalled.load())
        std::abort();
    if (theTerminating) {
        const std::string& t = theTerminateText;
        static const char kThrown[] = "terminate called after throwing an instance of '";
        static const char kWhat[] = "  what():  ";
        if (t.rfind(kThrown, 0) == 0) {
            const size_t typeEnd = t.find("'\n", sizeof kThrown - 1);
            std::string what = t.substr(sizeof kThrown - 1, typeEnd == std::string::npos
                                                                ? std::string::npos
                                                                : typeEnd - (sizeof kThrown - 1));
            const size_t at = t.find(kWhat);
            if (at != std::string::npos) {
                std::string w = t.substr(at + sizeof kWhat - 1);
                while (!w.empty() && w.back() == '\n')
                    w.pop_back();
                what += " (\"" + w + "\")";
            }
            moduleThrew(what);
        }
        std::string head = t.substr(0, t.find('\n'));
        die("abort: " + head + " (std::terminate in the module)");
    }
    die(kAbortText);
}
BOOL WINAPI moduleTerminateProcess(HANDLE process, UINT code) {
    const bool self =
        process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
    if (!self || !theGuardInstalled.load())
        return TerminateProcess(process, code);
    char text[48];
    std::snprintf(text, sizeof text, "TerminateProcess(0x%X)", code);
    moduleEndedProcess(text);
}

[[noreturn]] void WINAPI moduleExitProcess(UINT code) {
    if (!theGuardInstalled.load())
        ExitProcess(code);
    moduleEndedProcess("ExitProcess(" + std::to_string(code) + ")");
}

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
uintptr_t theStackLow = 0; // the lowest address of the main thread's stack
constexpr uintptr_t kStackSlack = uintptr_t(256) * 1024;

void onSignal(int sig, siginfo_t* info, void*) {
    char buf[160];
    if (sig == SIGABRT)
        die(kAbortText);
    // A fault just below the main thread's stack is its overflow.
    const auto addr = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    if (sig == SIGSEGV && theStackLow != 0 && addr + kStackSlack >= theStackLow &&
        addr < theStackLow + kStackSlack) {
        std::snprintf(buf, sizeof buf,
                      "stack overflow (segmentation fault at %p, the end of the "
                      "stack)",
                      info->si_addr);
        die(buf);
    }
    const char* name = sig == SIGSEGV  ? "segmentation fault (access violation)"
                       : sig == SIGBUS ? "bus error"
                       : sig == SIGILL ? "illegal instruction"
                                       : "arithmetic fault";
    std::snprintf(buf, sizeof buf, "%s, address %p", name,
                  info != nullptr ? info->si_addr : nullptr);
    die(buf);
}
void onSanitizerDeath() {
    die("a sanitizer stopped the process (its report is above)");
}
#endif

} // namespace

std::string crashReport(const std::string& what) {
    return inFlightReport("crash: " + what, true);
}

void endWithReport(const std::string& headline, int exitCode) {
    if (!report(headline, headline, false)) {
        // A crash is being reported on another thread; it ends the process.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    _exit(exitCode);
}

std::thread startReportingThread(std::function<void()> body) {
    auto runs = std::make_shared<std::atomic<bool>>(false);
    std::thread t([runs, body = std::move(body)] {
        runs->store(true);
        body();
    });
    while (!runs->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t;
}

void setCrashHook(std::function<void(const std::string&)> h) {
    hook() = std::move(h);
}

void installCrashGuard(int exitCode) {
    theExitCode = exitCode;
    theMainThread = std::this_thread::get_id();
    theGuardInstalled.store(true);
#if defined(_WIN32)
    SetUnhandledExceptionFilter(unhandledFilter);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    signal(SIGABRT, onAbortSignal);
    if (theOverflowEvent == nullptr) {
        theOverflowText = "stack overflow (code 0xC00000FD)";
        theOverflowEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (HANDLE t = CreateThread(nullptr, 64 * 1024, overflowReporter, nullptr, 0, nullptr)) {
            CloseHandle(t);
            // Running before any module loads (startReportingThread says why).
            while (!theOverflowReporterRuns.load())
                Sleep(1);
        }
        AddVectoredExceptionHandler(1, overflowHandler);
    }
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0)
            theStackLow = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attr);
    }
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
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

void setModulePhase(ModulePhase phase, const std::string& modulePath) {
    if (!modulePath.empty()) {
        const std::lock_guard<std::mutex> lock(thePathLock);
        phasePath() = modulePath;
    }
    thePhase.store(int(phase));
}

ModulePhase modulePhase() {
    return ModulePhase(thePhase.load());
}

std::string noCallInFlightText() {
    std::string t = phaseText(modulePhase());
    t.erase(0, t.find_first_not_of(' '));
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return t;
}

std::string crashedWhileLoadingText(const std::string& modulePath, const std::string& what) {
    return modulePath + ": cannot be loaded: the module crashed while loading (" + what + ")";
}

void setModuleCode(const void* anyAddressInModule) {
#if defined(_WIN32)
    (void)anyAddressInModule;
#else
    Dl_info info{};
    const void* base = nullptr;
    if (anyAddressInModule != nullptr && dladdr(anyAddressInModule, &info) != 0)
        base = info.dli_fbase;
    theModuleBase.store(base);
#endif
}

void moduleEndedProcess(const std::string& how) {
    die("the module ended the process itself with " + how);
}

void moduleThrew(const std::string& what) {
    die("the module let a C++ exception out of the call: " + what);
}

std::string currentExceptionText() {
    std::string type = "an exception of unknown type";
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
        type = status == 0 && name != nullptr ? name : t->name();
        std::free(name);
    }
    try {
        throw;
    } catch (const std::exception& e) {
        return type + " (\"" + e.what() + "\")";
    } catch (...) {
    }
    return type;
}

#if defined(_WIN32)
const void* processEndRedirect(const char* name) {
    struct Row {
        const char* name;
        const void* replacement;
    };
    static const Row rows[] = {
        {"exit", reinterpret_cast<const void*>(&moduleExit)},
        {"_exit", reinterpret_cast<const void*>(&moduleUnderscoreExit)},
        {"_Exit", reinterpret_cast<const void*>(&moduleUnderscoreBigExit)},
        {"abort", reinterpret_cast<const void*>(&moduleAbort)},
        {"fputs", reinterpret_cast<const void*>(&moduleFputs)},
        {"fwrite", reinterpret_cast<const void*>(&moduleFwrite)},
        {"ExitProcess", reinterpret_cast<const void*>(&moduleExitProcess)},
        {"TerminateProcess", reinterpret_cast<const void*>(&moduleTerminateProcess)},
    };
    for (const Row& r : rows)
        if (std::strcmp(name, r.name) == 0)
            return r.replacement;
    return nullptr;
}
#endif

} // namespace hostlib

#if !defined(_WIN32)
namespace {
using ExitFn = void (*)(int);

ExitFn nextExit(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    ExitFn fn = nullptr;
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

// The functions this executable's own definitions stand in for, found
// before any module can call them (a crash handler of the module may call
// them from a signal handler, where a lookup is not safe).
const ExitFn theExit = nextExit("exit");
const ExitFn theUnderscoreExit = nextExit("_exit");
const ExitFn theUnderscoreBigExit = nextExit("_Exit");

// The module's own call: a crash of the module, reported as one.
void checkCaller(const char* name, int code, const void* caller) {
    const void* base = hostlib::theModuleBase.load();
    Dl_info info{};
    if (base != nullptr && hostlib::theGuardInstalled.load() && !hostlib::dying.load() &&
        dladdr(caller, &info) != 0 && info.dli_fbase == base)
        hostlib::moduleEndedProcess(std::string(name) + "(" + std::to_string(code) + ")");
}

[[noreturn]] void endNow(ExitFn fn, int code) {
    if (fn != nullptr)
        fn(code);
    std::abort();
}
} // namespace

// Definitions in the executable come before the C library's for every
// library loaded later, the module among them.
extern "C" {
void exit(int code) noexcept {
    checkCaller("exit", code, __builtin_return_address(0));
    endNow(theExit, code);
}
void _exit(int code) { // NOLINT(bugprone-reserved-identifier)
    checkCaller("_exit", code, __builtin_return_address(0));
    endNow(theUnderscoreExit, code);
}
void _Exit(int code) noexcept { // NOLINT(bugprone-reserved-identifier)
    checkCaller("_Exit", code, __builtin_return_address(0));
    endNow(theUnderscoreBigExit, code);
}
}
#endif
