// platform/win32 narrow formatting through wvsprintfA.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace platform {

int32_t formatNarrow(char* buf, size_t n, const char* fmt, ...) {
    if (buf == nullptr || n == 0)
        return 0;
    buf[0] = '\0';
    if (fmt == nullptr)
        return 0;
    // wvsprintfA writes up to 1024 bytes with its terminator whatever the
    // caller's size, so it writes into a block of its own first.
    char local[1025];
    local[0] = '\0';
    va_list ap;
    va_start(ap, fmt);
    wvsprintfA(local, fmt, ap);
    va_end(ap);
    local[sizeof local - 1] = '\0';
    size_t len = std::strlen(local);
    if (len > n - 1)
        len = n - 1;
    std::memcpy(buf, local, len);
    buf[len] = '\0';
    return int32_t(len);
}

} // namespace platform
