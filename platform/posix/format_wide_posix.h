// platform/posix/format_wide_posix: the POSIX formatter behind formatWide.
//
// formatWide is this with the digits of the build's own pointers. The
// pointer width is a parameter so that the differential test can hold the
// formatter to the i686 runtime's answers (8 digits) on a 64-bit build.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform::posix {

int32_t formatWideWithPointerDigits(int32_t pointerDigits, char16_t* buf, size_t n,
                                    const char16_t* fmt, va_list ap);

} // namespace platform::posix
