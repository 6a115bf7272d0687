// platform/posix/status_probe: the debugger test's reading of a process
// status file (the text of /proc/PID/status), apart from the file itself so
// that a test can hand it any text.
#pragma once

#include <cstdint>

namespace platform {

// 1 when the "TracerPid:" line in the first 4095 bytes read from fd names a
// process other than 0, else 0. Reads into a fixed buffer and never past it.
int32_t tracedByStatus(int fd);

} // namespace platform
