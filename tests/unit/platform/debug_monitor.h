// tests/unit/platform/debug_monitor: reads the process's own debug output.
//
// While a DebugMonitor lives, every text handed to the debug output is kept
// in `texts` instead of (natively) reaching standard error. Natively the test
// executable plays the host that offers kop_host_debug_output and
// kop_host_message_box; under Windows a vectored exception handler sees the
// exception that OutputDebugStringA raises. One monitor at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DebugMonitor {
public:
    DebugMonitor();
    ~DebugMonitor();
    DebugMonitor(const DebugMonitor&) = delete;
    DebugMonitor& operator=(const DebugMonitor&) = delete;

    std::vector<std::string> texts;
};

#ifndef _WIN32
// What the native host box answers, and what it was shown. The box is the
// test host's: 0 (as if no box could be shown) unless a test sets otherwise.
struct HostBox {
    int32_t answer = 0;
    int calls = 0;
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};
HostBox& hostBox();

// A file descriptor that receives the host's debug output when no monitor
// lives (a child process hands its reports to its parent this way); -1 sends
// it to standard error.
void setHostOutputFd(int fd);
#endif
