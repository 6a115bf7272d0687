// tools/hostlib/module_threads: the process's threads from /proc natively,
// from a tool-help snapshot on Windows.
#include "tools/hostlib/module_threads.h"

#include <algorithm>
#include <chrono>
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

std::vector<uint64_t> processThreads() {
    std::vector<uint64_t> out;
#if defined(_WIN32)
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return out;
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == self)
            out.push_back(t.th32ThreadID);
    CloseHandle(snap);
#else
    std::error_code ec;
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
    std::sort(before_.begin(), before_.end());
}

int ModuleThreads::running() const {
    int n = 0;
    for (uint64_t t : processThreads())
        n += std::binary_search(before_.begin(), before_.end(), t) ? 0 : 1;
    return n;
}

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
