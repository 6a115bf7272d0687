// platform/posix narrow formatting with the wsprintfA limit of 1024 bytes.
//
// The C library's formatter stands in for wsprintfA; the reporter uses only
// %s and %d, which both print alike (a null text as "(null)"). The answer is
// the length of the text left in buf, cut or not, as on the Win32 build.
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {
constexpr size_t kNarrowFormatLimit = 1024; // bytes, terminator included
}

int32_t formatNarrow(char* buf, size_t n, const char* fmt, ...) {
    if (buf == nullptr || n == 0)
        return 0;
    buf[0] = '\0';
    if (fmt == nullptr)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    const int full = std::vsnprintf(buf, n < kNarrowFormatLimit ? n : kNarrowFormatLimit, fmt, ap);
    va_end(ap);
    if (full < 0) {
        buf[0] = '\0';
        return 0;
    }
    return int32_t(std::strlen(buf));
}

} // namespace platform
