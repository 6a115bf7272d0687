// platform/posix text: bounded copy, character stepping and digit class.
#include "platform/platform.h"

namespace platform {

char16_t* copyBounded(char16_t* dst, const char16_t* src, int32_t n) {
    if (dst == nullptr || src == nullptr || n <= 0)
        return dst;
    int32_t i = 0;
    for (; i < n - 1 && src[i] != u'\0'; ++i)
        dst[i] = src[i];
    dst[i] = u'\0';
    return dst;
}

const char16_t* nextChar(const char16_t* p) {
    if (p == nullptr)
        return p;
    return *p != u'\0' ? p + 1 : p;
}

int32_t isDecimalDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9' ? 1 : 0;
}

} // namespace platform
