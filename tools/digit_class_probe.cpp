// tools/digit_class_probe: lists the 16-bit characters that Windows classes as
// decimal digits (GetStringTypeExW, user default locale, CT_CTYPE1, C1_DIGIT),
// as ranges. platform/posix/text_posix.cpp keeps the same ranges, so both
// builds classify alike. Built by hand, not by the project:
//   i686-w64-mingw32-g++-win32 -O1 -static -o digit_class_probe.exe digit_class_probe.cpp
//   WINEDEBUG=-all wine digit_class_probe.exe
#include <windows.h>

#include <cstdio>

int main() {
    long start = -1;
    for (long c = 0; c <= 0x10000; ++c) {
        bool digit = false;
        if (c < 0x10000) {
            const wchar_t ch = wchar_t(c);
            WORD type = 0;
            digit = GetStringTypeExW(LOCALE_USER_DEFAULT, CT_CTYPE1, &ch, 1, &type) &&
                    (type & C1_DIGIT) != 0;
        }
        if (digit && start < 0)
            start = c;
        if (!digit && start >= 0) {
            std::printf("{0x%04lX, 0x%04lX},\n", start, c - 1);
            start = -1;
        }
    }
    return 0;
}
