// tools/hostlib/module_threads: the process's threads from /proc natively; on
// Windows by walking the process's own threads (NtGetNextThread), since a
// system-wide tool-help snapshot takes hundreds of milliseconds under wine
// when many processes run; the snapshot stays as the fallback.
#include "tools/hostlib/module_threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <filesystem>
#include <string>
#endif

namespace hostlib {

#if defined(_WIN32)
namespace {
using NextThreadFn = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access,
                                  ULONG attributes, ULONG flags, HANDLE* next);

// Looks the function up by name in ntdll at run time, so that its absence gives null instead of a
// failed load, and processThreads() then takes the snapshot. The static local does the lookup
// once, on the first call.
NextThreadFn nextThreadFn() {
    static const NextThreadFn fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        FARPROC p = ntdll != nullptr ? GetProcAddress(ntdll, "NtGetNextThread") : nullptr;
        NextThreadFn f = nullptr;
        static_assert(sizeof f == sizeof p, "a function pointer");
        // The two function pointer types are unrelated, so the bits are copied; a null p gives a
        // null f.
        std::memcpy(&f, &p, sizeof f);
        return f;
    }();
    return fn;
}
} // namespace
#endif

std::vector<uint64_t> processThreads() {
    std::vector<uint64_t> out;
#if defined(_WIN32)
    if (NextThreadFn next = nextThreadFn()) {
        HANDLE h = nullptr;
        // The previous handle h marks the position in the walk, so it may be closed only after the
        // call that continues from it. Any non-zero status ends the loop, the normal end of the
        // list included.
        for (HANDLE n = nullptr;
             next(GetCurrentProcess(), h, THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &n) == 0;) {
            if (h != nullptr)
                CloseHandle(h);
            h = n;
            DWORD code = 0;
            // A thread that ended but whose object is still held is not running.
            if (GetExitCodeThread(h, &code) && code == STILL_ACTIVE)
                out.push_back(GetThreadId(h));
        }
        // The call that ended the loop replaced nothing, so the last handle is still open here.
        if (h != nullptr)
            CloseHandle(h);
        // The calling thread itself runs, so an empty list means that the walk failed, not that
        // there are no threads.
        if (!out.empty())
            return out;
    }
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return out;
    THREADENTRY32 t{};
    // Thread32First fails unless the size is set beforehand.
    t.dwSize = sizeof t;
    const DWORD self = GetCurrentProcessId();
    // The snapshot holds the threads of the whole system, hence the filter by owner.
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == self)
            out.push_back(t.th32ThreadID);
    CloseHandle(snap);
#else
    std::error_code ec;
    // With the error_code forms a failure ends the loop instead of throwing, and the ids gathered
    // so far are answered.
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            out.push_back(std::stoull(name));
    }
#endif
    return out;
}

void ModuleThreads::snapshot() {
    before_ = processThreads();
    // running() searches this list with binary_search, which needs it sorted.
    std::sort(before_.begin(), before_.end());
}

// Counts ids that are absent from before_: with 10 and 12 recorded and 10, 12 and 15 present now,
// the answer is 1. Recorded threads that have ended change nothing, and without a snapshot every
// thread counts.
int ModuleThreads::running() const {
    int n = 0;
    for (uint64_t t : processThreads())
        n += std::binary_search(before_.begin(), before_.end(), t) ? 0 : 1;
    return n;
}

// Polls running() every 10 ms. The count comes before the time check, so even a bound of 0 gets
// one real count.
int ModuleThreads::settle(double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const int n = running();
        if (n == 0 || std::chrono::steady_clock::now() >= until)
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace hostlib
