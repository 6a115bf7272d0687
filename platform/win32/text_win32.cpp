// platform/win32 text: bounded copy, character stepping and the digit class.
#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

using win32::ours;
using win32::wide;

char16_t* copyBounded(char16_t* dst, const char16_t* src, int32_t n) {
    if (dst == nullptr || src == nullptr)
        return nullptr;
    // lstrcpynW takes a negative n as a huge one and copies without bound.
    if (n <= 0)
        return dst;
    return ours(lstrcpynW(wide(dst), wide(src), n));
}

const char16_t* nextChar(const char16_t* p) {
    if (p == nullptr)
        return p;
    return ours(CharNextW(wide(p)));
}

int32_t isDecimalDigit(char16_t ch) {
    const wchar_t one[1] = {wchar_t(ch)};
    WORD type = 0;
    if (!GetStringTypeExW(LOCALE_USER_DEFAULT, CT_CTYPE1, one, 1, &type))
        return 0;
    return (type & C1_DIGIT) != 0 ? 1 : 0;
}

} // namespace platform
