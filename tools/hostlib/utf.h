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

// Length in bytes of the well-formed UTF-8 sequence at text[i] (1 to 4), or
// 0 when the byte there starts none (a stray byte, a cut or overlong
// sequence, a surrogate, a code point beyond U+10FFFF).
size_t utf8SequenceAt(std::string_view text, size_t i);
bool isValidUtf8(std::string_view text);
// The text with every byte that is not part of well-formed UTF-8 written as
// \xHH (for readable output; not reversible when the text holds "\x").
std::string escapeInvalidUtf8(std::string_view text);
// The same, and control bytes (NUL, escape sequences, CR, tab, DEL) too:
// text for a terminal, which a script's or a module's bytes must not drive.
std::string printableText(std::string_view text);

// Length of a zero-terminated 16-bit text, at most maxChars.
size_t length16(const char16_t* text, size_t maxChars = 65536);

} // namespace hostlib
