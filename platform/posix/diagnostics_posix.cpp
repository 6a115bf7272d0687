// platform/posix diagnostics: debug output, the report box, the debugger test,
// breaks and process exit without a Windows desktop.
//
// A process that hosts the module natively (our test hosts, the kophost bench)
// may define the C functions kop_host_debug_output and kop_host_message_box;
// they play the parts of a debug-output monitor and of the user answering the
// box. They are looked up by name in the whole process, so an executable must
// export its symbols (-rdynamic) for them to be found.
#include "platform/platform.h"
#include "platform/posix/status_probe.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

using HostDebugOutput = void (*)(const char*);
using HostMessageBox = int32_t (*)(const char*, const char*, uint32_t);

// Looked up on every call: a test host may be loaded or unloaded at any time,
// and a report is rare enough that the lookup costs nothing that matters.
template <typename Fn> Fn hostFunction(const char* name) {
    void* sym = dlsym(RTLD_DEFAULT, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof sym);
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

} // namespace

void debugOutput(const char* text) {
    if (text == nullptr)
        return;
    if (auto host = hostFunction<HostDebugOutput>("kop_host_debug_output")) {
        host(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

int32_t messageBox(const char* text, const char* caption, uint32_t flags) {
    if (auto host = hostFunction<HostMessageBox>("kop_host_message_box"))
        return host(text, caption, flags);
    return 0;
}

int32_t tracedByStatus(int fd) {
    // The TracerPid line is near the top; what does not fit is not read.
    char status[4096];
    size_t used = 0;
    for (;;) {
        // One byte stays free for the terminator.
        const ssize_t got = read(fd, status + used, sizeof status - 1 - used);
        if (got <= 0)
            break;
        used += size_t(got);
        if (used == sizeof status - 1)
            break;
    }
    status[used] = '\0';
    const char* field = std::strstr(status, "\nTracerPid:");
    if (field == nullptr)
        return 0;
    return std::strtol(field + std::strlen("\nTracerPid:"), nullptr, 10) != 0 ? 1 : 0;
}

int32_t debuggerPresent() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) // only on a system without /proc
        return 0;
    const int32_t traced = tracedByStatus(fd);
    close(fd);
    return traced;
}

void debugBreak() {
    // SIGTRAP without a tracer would end the process; a break is only a
    // request to a debugger, so without one it does nothing. (The tests run
    // without a tracer, so they never reach the raise.)
    if (debuggerPresent() != 0)
        std::raise(SIGTRAP);
}

void exitProcess(uint32_t code) {
    std::fflush(nullptr);
    std::_Exit(int(code));
}

} // namespace platform
