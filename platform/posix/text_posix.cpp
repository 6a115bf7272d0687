// platform/posix text: bounded copy, character stepping and the digit class.
#include "platform/platform.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// The characters that Windows' ctype-1 classification marks C1_DIGIT for the
// user's default locale, as wine answers (tools/digit_class_probe.cpp lists
// them): ASCII digits, the Latin-1 superscripts two, three and one, and the
// decimal-digit blocks of the other scripts and of the full-width forms. Other
// numeric characters (superscripts above U+2070, circled or Ethiopic digits)
// are not digits there. Sorted, for a binary search.
constexpr CharRange kDigitRanges[] = {
    {0x0030, 0x0039}, {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x0660, 0x0669}, {0x06F0, 0x06F9},
    {0x07C0, 0x07C9}, {0x0966, 0x096F}, {0x09E6, 0x09EF}, {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF},
    {0x0B66, 0x0B6F}, {0x0BE6, 0x0BEF}, {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F},
    {0x0DE6, 0x0DEF}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29}, {0x1040, 0x1049},
    {0x1090, 0x1099}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19D9},
    {0x1A80, 0x1A89}, {0x1A90, 0x1A99}, {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49},
    {0x1C50, 0x1C59}, {0xA620, 0xA629}, {0xA8D0, 0xA8D9}, {0xA900, 0xA909}, {0xA9D0, 0xA9D9},
    {0xA9F0, 0xA9F9}, {0xAA50, 0xAA59}, {0xABF0, 0xABF9}, {0xFF10, 0xFF19},
};

} // namespace

char16_t* copyBounded(char16_t* dst, const char16_t* src, int32_t n) {
    // lstrcpynW answers null, writing nothing, when either text is missing.
    if (dst == nullptr || src == nullptr)
        return nullptr;
    if (n <= 0)
        return dst;
    int32_t i = 0;
    for (; i < n - 1 && src[i] != u'\0'; ++i)
        dst[i] = src[i];
    dst[i] = u'\0';
    return dst;
}

// Steps one 16-bit unit, as CharNextW does: a surrogate pair takes two steps
// and a combining mark is a position of its own.
const char16_t* nextChar(const char16_t* p) {
    if (p == nullptr)
        return p;
    return *p != u'\0' ? p + 1 : p;
}

int32_t isDecimalDigit(char16_t ch) {
    // Below the first superscript only the ASCII digits are in the table;
    // format parsing asks mostly about ASCII, so it skips the search.
    if (ch < kDigitRanges[1].first)
        return ch >= u'0' && ch <= u'9' ? 1 : 0;
    const auto* end = std::end(kDigitRanges);
    const auto* it = std::lower_bound(std::begin(kDigitRanges), end, ch,
                                      [](const CharRange& r, char16_t c) { return r.last < c; });
    return it != end && it->first <= ch ? 1 : 0;
}

} // namespace platform
