// platform/win32 text views: our 16-bit text as the wchar_t that Win32 takes.
//
// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so a cast
// between them reinterprets nothing but the type; this is the only place
// that casts.
#pragma once

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide text is 16-bit");

namespace platform::win32 {

inline const wchar_t* wide(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
inline wchar_t* wide(char16_t* s) {
    return reinterpret_cast<wchar_t*>(s);
}
inline char16_t* ours(wchar_t* s) {
    return reinterpret_cast<char16_t*>(s);
}

} // namespace platform::win32
