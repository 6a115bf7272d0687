// tools/hostlib/utf: converting the module's 16-bit text to and from UTF-8.
//
// The host side prints and stores text as UTF-8; the boundary carries
// zero-terminated char16_t. Unpaired surrogates and invalid UTF-8 become
// U+FFFD rather than failing, because a trace must show whatever arrived.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostlib {

// Reads at most maxChars characters of a zero-terminated text (a module that
// hands over an unterminated buffer must not make the host read forever).
std::string toUtf8(const char16_t* text, size_t maxChars = 65536);
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Length of a zero-terminated 16-bit text, at most maxChars.
size_t length16(const char16_t* text, size_t maxChars = 65536);

} // namespace hostlib
