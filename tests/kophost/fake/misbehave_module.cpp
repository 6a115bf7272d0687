// Component modules that fail the way real ones were seen to fail, one way
// each, chosen at build time. Each answers the messages of a life (name,
// GUID, connect, create, destroy, notify, items, handle, path) and
// misbehaves on message 400 (create) unless said otherwise:
//
//   MISBEHAVE_EXIT=N         ends the process with exit(N)
//   MISBEHAVE_EXIT_HANDLER   installs its own crash handler (on KOP_init) that
//                            ends the process with status 0, then faults
//   MISBEHAVE_THROW          throws a C++ exception out of dispatch
//   MISBEHAVE_STACK_OVERFLOW recurses until the stack is gone
//   MISBEHAVE_ABORT          calls abort()
//   MISBEHAVE_LATE_CRASH     starts a thread that faults 300 ms later, after
//                            the call returned
//   MISBEHAVE_SPIN           starts a thread that never ends (it spins, also
//                            through the unload)
//   MISBEHAVE_STATIC_CRASH   faults in a static constructor, while it loads
//   MISBEHAVE_NULL_COMPONENT KOP_enumComponent answers null
//   MISBEHAVE_NO_RESULT_SLOT writes 0 into the result slot of 210, 400, 410,
//                            900, 1000 and 1100, which have no result
//   MISBEHAVE_FORK           (POSIX) starts a process of its own that sleeps
//                            for a minute and is never waited for
//   MISBEHAVE_KILL_SELF      ends its process from outside the C runtime:
//                            SIGKILL natively, TerminateProcess on Windows
//   MISBEHAVE_SLOW=MS        answers every component message MS ms late, or
//                            as many as the environment's MISBEHAVE_SLOW_MS
//                            says when it is set (a test's short times)
//   MISBEHAVE_NEEDS_DEP      (Windows) imports misbehave_dep.dll, which a test
//                            leaves out
//   MISBEHAVE_HANG_AT_UNLOAD a static destructor that never returns, so the
//                            unload hangs with no call in flight
//   MISBEHAVE_BAND           faults on every component message from 2000 to
//                            2999 (a table indexed without a bound check),
//                            none of which is a component message
//   MISBEHAVE_LATER_LOAD     faults on message 400 from its third load in one
//                            process on (it counts its loads where an unload
//                            leaves the count: in the process's environment)
#include "tests/kophost/fake/test_module.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

using test_module::fault;
using test_module::spin;
using test_module::spinForever;

[[maybe_unused]] void sleepMs(unsigned ms) {
#if defined(_WIN32)
    Sleep(ms);
#else
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0)
        continue;
#endif
}

#if defined(MISBEHAVE_STACK_OVERFLOW)
// Each frame keeps a page the optimiser cannot drop.
volatile int deeper = 1;
[[gnu::noinline]] int recurse(int depth) {
    volatile char page[4096];
    page[0] = char(depth);
    page[sizeof page - 1] = char(depth);
    if (deeper == 0)
        return 0;
    return recurse(depth + 1) + page[0] + page[sizeof page - 1];
}
#endif

#if defined(_WIN32)
DWORD WINAPI threadBody(LPVOID p) {
    reinterpret_cast<void (*)()>(p)();
    return 0;
}
#endif

[[maybe_unused]] void startThread(void (*body)()) {
#if defined(_WIN32)
    CreateThread(nullptr, 0, threadBody, reinterpret_cast<LPVOID>(body), 0, nullptr);
#else
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void* p) -> void* {
            void (*fn)() = nullptr;
            std::memcpy(&fn, &p, sizeof fn);
            fn();
            return nullptr;
        },
        reinterpret_cast<void*>(body));
    pthread_detach(t);
#endif
}

#if defined(MISBEHAVE_EXIT_HANDLER)
#if defined(_WIN32)
LONG WINAPI exitQuietly(EXCEPTION_POINTERS*) {
    ExitProcess(0);
}
#else
void exitQuietly(int) {
    _exit(0);
}
#endif
void installOwnCrashHandler() {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(exitQuietly);
#else
    struct sigaction sa {};
    sa.sa_handler = exitQuietly;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
#endif
}
#endif

#if defined(MISBEHAVE_HANG_AT_UNLOAD)
struct HangWhileUnloading {
    ~HangWhileUnloading() { spinForever(); }
} hangWhileUnloading;
#endif

#if defined(MISBEHAVE_STATIC_CRASH)
struct CrashWhileLoading {
    CrashWhileLoading() { fault(); }
} crashWhileLoading;
#endif

constexpr Guid kOwnGuid = {
    0x0FA017ED, 0x5678, 0x8765, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

#if defined(MISBEHAVE_NEEDS_DEP)
extern "C" __declspec(dllimport) int misbehaveDep();
#endif

#if defined(MISBEHAVE_LATER_LOAD)
int loads = 0;

// This load's number in the process.
int countLoad() {
    char text[16] = {};
#if defined(_WIN32)
    GetEnvironmentVariableA("MISBEHAVE_LOADS", text, sizeof text);
#else
    if (const char* v = getenv("MISBEHAVE_LOADS"))
        std::strncpy(text, v, sizeof text - 1);
#endif
    const int n = std::atoi(text) + 1;
    std::snprintf(text, sizeof text, "%d", n);
#if defined(_WIN32)
    SetEnvironmentVariableA("MISBEHAVE_LOADS", text);
#else
    setenv("MISBEHAVE_LOADS", text, 1);
#endif
    return n;
}
#endif

// What message 400 does in this build.
void misbehave() {
#if defined(MISBEHAVE_EXIT)
    std::exit(MISBEHAVE_EXIT);
#elif defined(MISBEHAVE_EXIT_HANDLER)
    fault();
#elif defined(MISBEHAVE_THROW)
    throw std::runtime_error("the module gave up");
#elif defined(MISBEHAVE_STACK_OVERFLOW)
    spin = unsigned(recurse(0));
#elif defined(MISBEHAVE_ABORT)
    std::abort();
#elif defined(MISBEHAVE_LATE_CRASH)
    startThread([] {
        sleepMs(300);
        fault();
    });
#elif defined(MISBEHAVE_SPIN)
    startThread([] { spinForever(); });
#elif defined(MISBEHAVE_KILL_SELF)
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
#else
    raise(SIGKILL);
#endif
#elif defined(MISBEHAVE_NEEDS_DEP)
    spin = unsigned(misbehaveDep());
#elif defined(MISBEHAVE_LATER_LOAD)
    if (loads >= 3)
        fault();
#elif defined(MISBEHAVE_FORK) && !defined(_WIN32)
    if (fork() == 0) {
        sleep(60);
        _exit(0);
    }
#endif
}

class Component : public DispatchObject {
public:
    test_module::LifeAnswers life{u"Misbehave", kOwnGuid};

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
#if defined(MISBEHAVE_SLOW)
        const char* ms = std::getenv("MISBEHAVE_SLOW_MS");
        sleepMs(ms != nullptr ? unsigned(std::strtoul(ms, nullptr, 10)) : MISBEHAVE_SLOW);
#endif
#if defined(MISBEHAVE_BAND)
        if (msg >= 2000 && msg <= 2999)
            fault();
#endif
#if defined(MISBEHAVE_NO_RESULT_SLOT)
        for (int32_t m : {210, 400, 410, 900, 1000, 1100})
            if (msg == m)
                kop::storeInt(retval, 0);
#endif
        if (msg == 400)
            misbehave();
        return life.answer(msg, retval, params) ? 1 : 0;
    }
};

Component theComponent;

} // namespace

TEST_MODULE_EXPORT int32_t KOP_getVersion() {
    return 8;
}

TEST_MODULE_EXPORT int32_t KOP_init(void* instance) {
    theComponent.life.handle = instance;
#if defined(MISBEHAVE_LATER_LOAD)
    loads = countLoad();
#endif
#if defined(MISBEHAVE_EXIT_HANDLER)
    installOwnCrashHandler();
#endif
    return 1;
}

TEST_MODULE_EXPORT DispatchObject* KOP_enumComponent() {
#if defined(MISBEHAVE_NULL_COMPONENT)
    return nullptr;
#else
    return &theComponent;
#endif
}
