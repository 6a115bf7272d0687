// platform/win32 wide formatting: the C runtime's own formatter (msvcrt).
//
// The host's runtime decides what a conversion prints, so the module hands
// the format to msvcrt's _vsnwprintf unchanged, bounded by the caller's
// buffer, and asks _vscwprintf for the real length only when the text did
// not fit. Never mingw's C99 printf (__mingw_*): its %s reads 8-bit text and
// it pulls some 26 KB of float and locale code into the DLL.
//
// _vsnwprintf(buf, count, ...) writes at most count characters and answers
// -1 when the text is longer; at exactly count characters it leaves no
// terminator. So it is given n - 1 and the terminator is always ours. Its
// answer is trusted only when it is below count and the runtime terminated
// the text there: wine's msvcrt, when the text is cut inside a %c field,
// answers the characters before that field instead of -1 (it answers 0 for
// "%7c" into 3), so any other answer is checked by measuring.
#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#include <wchar.h>

namespace platform {

int32_t formatWide(char16_t* buf, size_t n, const char16_t* fmt, va_list ap) {
    if (buf == nullptr)
        n = 0;
    if (fmt == nullptr) {
        if (n > 0)
            buf[0] = 0;
        return -1;
    }
    if (n > 1) {
        va_list pass;
        va_copy(pass, ap);
        const int got = _vsnwprintf(win32::wide(buf), n - 1, win32::wide(fmt), pass);
        va_end(pass);
        if (got >= 0 && static_cast<size_t>(got) < n - 1 && buf[got] == 0)
            return got;
    }
    if (n > 0)
        buf[n - 1] = 0; // cut to the buffer, or (just below) exactly full
    va_list measure;
    va_copy(measure, ap);
    const int len = _vscwprintf(win32::wide(fmt), measure);
    va_end(measure);
    if (len >= 0 && static_cast<size_t>(len) < n)
        buf[len] = 0;
    return len;
}

} // namespace platform
