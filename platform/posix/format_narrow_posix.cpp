// platform/posix narrow formatting with the wsprintfA limit of 1024 bytes.
#include "platform/platform.h"

#include <cstdio>

namespace platform {
namespace {
constexpr size_t kNarrowFormatLimit = 1024;
}

int32_t formatNarrow(char* buf, size_t n, const char* fmt, ...) {
    if (buf == nullptr || n == 0 || fmt == nullptr)
        return 0;
    const size_t cap = n < kNarrowFormatLimit ? n : kNarrowFormatLimit;
    va_list ap;
    va_start(ap, fmt);
    const int full = std::vsnprintf(buf, cap, fmt, ap);
    va_end(ap);
    if (full < 0) {
        buf[0] = '\0';
        return 0;
    }
    return size_t(full) < cap ? int32_t(full) : int32_t(cap - 1);
}

} // namespace platform
