// tests/unit/platform/debug_monitor: the host side of the debug output.
#include "debug_monitor.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <cstring>
#include <unistd.h>
#endif

namespace {
// The living monitor, or null. It is not owned: the constructor sets it and the destructor clears
// it, because the callbacks below receive no context through which to find it.
DebugMonitor* current = nullptr;
}

#ifdef _WIN32

namespace {
constexpr DWORD kDebugPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C
PVOID handler = nullptr;

// Runs for exceptions of the whole process, so those that are not debug text are passed on.
// Parameter 1 holds the address of the text, hence the check for two parameters. Continuing
// execution lets OutputDebugStringA return normally.
LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (rec->ExceptionCode != kDebugPrintException || rec->NumberParameters < 2 ||
        current == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    current->texts.emplace_back(reinterpret_cast<const char*>(rec->ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_EXECUTION;
}
} // namespace

DebugMonitor::DebugMonitor() {
    // Set before the handler is registered, and cleared only after its removal. The argument 1
    // puts the handler first in the chain.
    current = this;
    handler = AddVectoredExceptionHandler(1, onException);
}

DebugMonitor::~DebugMonitor() {
    RemoveVectoredExceptionHandler(handler);
    handler = nullptr;
    current = nullptr;
}

#else

namespace {
int outputFd = -1;
}

DebugMonitor::DebugMonitor() {
    current = this;
}
DebugMonitor::~DebugMonitor() {
    current = nullptr;
}

HostBox& hostBox() {
    // One box for the whole process, so an answer or call count stays until a test resets it.
    static HostBox box;
    return box;
}

void setHostOutputFd(int fd) {
    outputFd = fd;
}

// Found by the platform layer with dlsym, so they must be exported from the
// test executable (ENABLE_EXPORTS).
extern "C" __attribute__((visibility("default"))) void kop_host_debug_output(const char* text) {
    if (current != nullptr) {
        current->texts.emplace_back(text);
        return;
    }
    const int fd = outputFd >= 0 ? outputFd : STDERR_FILENO;
    size_t left = std::strlen(text);
    // write may take only part of the text, so the rest is sent again from where it stopped. An
    // error or a zero result ends the loop and drops what is left.
    while (left > 0) {
        const ssize_t put = write(fd, text, left);
        if (put <= 0)
            break;
        text += put;
        left -= size_t(put);
    }
}

extern "C" __attribute__((visibility("default"))) int32_t
kop_host_message_box(const char* text, const char* caption, uint32_t flags) {
    HostBox& box = hostBox();
    box.calls++;
    box.text = text;
    box.caption = caption;
    box.flags = flags;
    return box.answer;
}

#endif
