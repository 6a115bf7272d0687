// tools/hostlib/debug_capture: catching the module's debug output and its
// assertion box, so a report is seen in the trace and never stops a run.
//
// Windows: the loaded module's import-table entries for OutputDebugStringA,
// every user32 box (MessageBoxA/W, MessageBoxExA/W, MessageBoxIndirectA/W)
// and GetProcAddress are pointed at host functions (patchModuleImports); the
// host's GetProcAddress answers the same host functions for those names, so
// a box looked up at run time is caught too. A vectored exception handler
// catches debug output that reaches the real OutputDebugStringA anyway (the
// DBG_PRINTEXCEPTION_C it raises), for instance from a static constructor
// that runs before the patch.
// Natively: the module's platform layer looks up kop_host_debug_output and
// kop_host_message_box in the process; this library defines them, so an
// executable that links it must export its symbols (ENABLE_EXPORTS).
//
// Every box is answered with boxAnswer() (Cancel, 2, unless changed) at
// once, and recorded the same way whichever entry point it came through
// (16-bit text as UTF-8; a string resource's number as "(string resource
// N)"). Everything goes to activeLog() when one is set, and to the
// process-wide lists below in any case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostlib {

struct BoxRecord {
    std::string text, caption;
    uint32_t flags = 0;
    int32_t answer = 0;
};

void setBoxAnswer(int32_t answer);
int32_t boxAnswer();

// What the host functions do; callable directly (tests).
void hostDebugOutput(const char* text);
int32_t hostMessageBox(const char* text, const char* caption, uint32_t flags);

const std::vector<std::string>& capturedDebugOutput();
const std::vector<BoxRecord>& capturedBoxes();
void clearCaptured();

// Makes sure the capture is in place for the process (Windows: the vectored
// handler). Safe to call more than once.
void installDebugCapture();

// Windows: redirects the module's imports (also those that end the process,
// crash_guard.h); answers the number of reporting entries patched (0
// natively, where nothing needs patching).
int patchModuleImports(void* moduleHandle);

} // namespace hostlib

extern "C" {
void kop_host_debug_output(const char* text);
int32_t kop_host_message_box(const char* text, const char* caption, uint32_t flags);
}
