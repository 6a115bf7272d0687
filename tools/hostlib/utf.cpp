// tools/hostlib/utf: UTF-16 <-> UTF-8 without locale dependence.
#include "tools/hostlib/utf.h"

namespace hostlib {
namespace {

// Appends one code point as one to four bytes, the lead byte first and then six bits per
// continuation byte: U+20AC becomes E2 82 AC. It checks nothing, so callers must pass no surrogate
// and nothing above U+10FFFF.
void putUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Above U+FFFF the value less 0x10000 has 20 bits, split into two halves of ten: U+1F600 leaves
// 0xF600, which gives D83D DE00.
void putUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

// Answers the length in bytes of the valid sequence that starts at i, or 0 when there is none. The
// caller must keep i below text.size(), since the first byte is read unchecked.
size_t utf8SequenceAt(std::string_view text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    // least is the smallest code point that needs a sequence of this length; a lower result is an
    // overlong form.
    char32_t cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // within bounds.
    if (i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // For example, C0 AF decodes to 0x2F, below the least of 0x80, and is refused. Surrogates are
    // refused too, as they are no characters of their own.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Steps from sequence to sequence and stops at the first bad one; empty text is valid.
bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceAt(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {
// Copies valid sequences unchanged and writes other bytes as \x and two hex digits; with controls
// set, ASCII control characters, newline and tab included, are written that way too.
std::string escaped(std::string_view text, bool controls) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceAt(text, i);
        const unsigned char first = static_cast<unsigned char>(text[i]);
        if (n == 0 || (controls && (first < 0x20 || first == 0x7f))) {
            static const char kHex[] = "0123456789abcdef";
            const unsigned char c = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            // Only one byte is consumed, so the next one is judged afresh: E2 82 followed by A
            // comes out as \xe2\x82A.
            i++;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}
} // namespace

std::string escapeInvalidUtf8(std::string_view text) {
    return escaped(text, false);
}

// Unlike escapeInvalidUtf8(), this also escapes control characters, so the result stays on one
// line.
std::string printableText(std::string_view text) {
    return escaped(text, true);
}

// Stops at the terminator or at maxChars, whichever comes first, so a buffer without a terminator
// is not read past that bound. The bound is tested before the character is read.
size_t length16(const char16_t* text, size_t maxChars) {
    if (text == nullptr)
        return 0;
    size_t n = 0;
    while (n < maxChars && text[n] != 0)
        n++;
    return n;
}

std::string toUtf8(const char16_t* text, size_t maxChars) {
    if (text == nullptr)
        return {};
    return toUtf8(std::u16string_view(text, length16(text, maxChars)));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char16_t c = text[i];
        // A high surrogate counts as half of a pair only when a low one follows directly.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the split in putUtf16(): D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
            // U+1F600.
            putUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Skips the low half, which the loop would otherwise take for a lone surrogate.
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so it becomes U+FFFD and the text
            // after it is still converted.
            putUtf8(out, kReplacement);
        } else {
            putUtf8(out, c);
        }
    }
    return out;
}

// Decodes by lead byte, where extra is the number of continuation bytes expected. Bad input never
// fails the call; it leaves U+FFFD in the result.
std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            putUtf16(out, kReplacement);
            i++;
            continue;
        }
        if (i + size_t(extra) >= text.size() && extra > 0) {
            putUtf16(out, kReplacement);
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            putUtf16(out, kReplacement);
            // Moves on by one byte, not by the whole expected length, so that characters after a
            // bad lead byte survive: E2 41 42 gives U+FFFD, A, B.
            i++;
            continue;
        }
        putUtf16(out, cp);
        i += size_t(extra) + 1;
    }
    return out;
}

} // namespace hostlib
