// tests/unit/string/wide_text: readable 16-bit text in test failure messages.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// ASCII as is, everything else as \uXXXX; null as <null>.
inline std::string show(const char16_t* text) {
    if (text == nullptr)
        return "<null>";
    std::string out = "\"";
    for (; *text != 0; text++) {
        if (*text >= 0x20 && *text < 0x7F) {
            out += static_cast<char>(*text);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(*text));
            out += esc;
        }
    }
    return out + "\"";
}

inline std::string show(const std::u16string& text) {
    return show(text.c_str());
}

// What a never-written slot of a 16-bit buffer holds.
constexpr char16_t kSentinel = 0xBEEF;

// Joins pieces into one text. (Used where GCC 12 at -O3 misreads operator+ on
// 16-bit strings as an overlapping copy.)
inline std::u16string concat(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (const std::u16string_view part : parts)
        out.append(part.data(), part.size());
    return out;
}
