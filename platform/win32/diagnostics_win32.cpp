// platform/win32 diagnostics: debug output, the report box, the debugger test,
// breaks and process exit through kernel32 and user32.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

void debugOutput(const char* text) {
    if (text != nullptr)
        OutputDebugStringA(text);
}

int32_t messageBox(const char* text, const char* caption, uint32_t flags) {
    return MessageBoxA(nullptr, text, caption, flags);
}

int32_t debuggerPresent() {
    // Looked up by name on every call rather than imported, and the library
    // reference is given back on every path.
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (kernel == nullptr)
        return 0;
    using IsDebuggerPresentFn = BOOL(WINAPI*)();
    const FARPROC proc = GetProcAddress(kernel, "IsDebuggerPresent");
    int32_t present = 0;
    if (proc != nullptr) {
        // Through the generic function type, which GCC lets any function
        // pointer cast to and from without a warning.
        const auto fn = reinterpret_cast<IsDebuggerPresentFn>(reinterpret_cast<void (*)()>(proc));
        present = fn() != FALSE ? 1 : 0;
    }
    FreeLibrary(kernel);
    return present;
}

void debugBreak() {
    // Without a debugger the breakpoint exception would end the process; a
    // break is only a request to a debugger, so then it does nothing.
    if (debuggerPresent() != 0)
        DebugBreak();
}

void exitProcess(uint32_t code) {
    ExitProcess(code);
}

} // namespace platform
