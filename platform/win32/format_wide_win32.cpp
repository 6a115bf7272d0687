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
// terminator. So it is given n - 1 and the terminator is always ours. Wine's
// msvcrt, when the text is cut inside a %c field, answers the characters
// before that field instead of -1 (0 for "%7c" into 3), and when that field
// is a left-aligned character 0 ("%-7c" of 0) the cut field itself leaves a 0
// where that answer points, which looks like a terminator. A text that really
// has `got` characters writes nothing past its terminator, while the cut
// field fills every slot up to the count with its padding: so an answer is
// trusted only when the runtime terminated the text there and a mark in the
// count's last slot, past that terminator, is still in place. Any other
// answer is checked by measuring.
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
        // The mark goes where only a cut text writes; a trusted answer puts
        // back what the caller had there.
        constexpr char16_t kMark = u'\xFFFF';
        const char16_t kept = n > 2 ? buf[n - 2] : 0;
        if (n > 2)
            buf[n - 2] = kMark;
        va_list pass;
        va_copy(pass, ap);
        const int got = _vsnwprintf(win32::wide(buf), n - 1, win32::wide(fmt), pass);
        va_end(pass);
        if (n > 2 && got >= 0 && static_cast<size_t>(got) < n - 2 && buf[got] == 0 &&
            buf[n - 2] == kMark) {
            buf[n - 2] = kept;
            return got;
        }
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
