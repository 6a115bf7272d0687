// copyBounded, nextChar and isDecimalDigit against tables that hold on both
// builds: on Win32 they run against lstrcpynW, CharNextW and GetStringTypeExW.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fills dst before each call. No source text here contains this value, so a unit the call left
// alone can be told from a written one, even from a written terminator.
constexpr char16_t kSentinel = 0xBEEF;

TEST(CopyBounded, CopiesAtMostNMinusOneAndATerminator) {
    struct Row {
        const char* name;
        const char16_t* src;
        int32_t n;
        // The terminator is spelled out as part of this text, so an empty string (no write at all)
        // stays distinct from a single zero unit (n 1).
        std::u16string written; // what lands in dst; the rest stays sentinel
    };
    // Lengths are passed explicitly because a u16string built from a bare pointer stops at the
    // first zero and would lose the terminator. INT32_MIN has its own row because n - 1 overflows
    // there.
    const std::vector<Row> rows = {
        {"n 0 writes nothing", u"abc", 0, u""},
        {"n negative writes nothing", u"abc", -1, u""},
        {"most negative n writes nothing", u"abc", INT32_MIN, u""},
        {"n 1 writes only the terminator", u"abc", 1, std::u16string(1, u'\0')},
        {"n 2 cuts to one", u"abc", 2, std::u16string(u"a\0", 2)},
        {"n exact (length + 1)", u"abc", 4, std::u16string(u"abc\0", 4)},
        {"n one past", u"abc", 5, std::u16string(u"abc\0", 4)},
        {"n far past", u"abc", 7, std::u16string(u"abc\0", 4)},
        {"empty source", u"", 5, std::u16string(1, u'\0')},
    };
    for (const Row& row : rows) {
        // One unit more than the largest n in the table. With n 7 and "abc", units 0 to 3 are
        // written and 4 to 7 must keep the sentinel, so padding the rest with zeros, as strncpy
        // does, fails the test.
        char16_t dst[8];
        std::fill(std::begin(dst), std::end(dst), kSentinel);
        const char16_t* result = platform::copyBounded(dst, row.src, row.n);
        EXPECT_EQ(result, dst) << row.name;
        for (size_t i = 0; i < std::size(dst); ++i) {
            const char16_t want = i < row.written.size() ? row.written[i] : kSentinel;
            EXPECT_EQ(dst[i], want) << row.name << ": at " << i;
        }
    }
}

TEST(CopyBounded, MissingTextAnswersNullAndWritesNothing) {
    char16_t dst[4];
    std::fill(std::begin(dst), std::end(dst), kSentinel);
    EXPECT_EQ(platform::copyBounded(dst, nullptr, 4), nullptr);
    EXPECT_EQ(dst[0], kSentinel);
    EXPECT_EQ(platform::copyBounded(nullptr, u"abc", 4), nullptr);
}

TEST(NextChar, StepsOneUnitAndStaysOnTheTerminator) {
    struct Row {
        const char* name;
        std::u16string text; // with its terminator
        size_t step;
    };
    // A step counts UTF-16 units, not characters: from a high surrogate it lands on the low half
    // of the same pair, and a combining mark or a line feed after a carriage return is a stop of
    // its own.
    const std::vector<Row> rows = {
        {"letter", std::u16string(u"ab\0", 3), 1},
        {"terminator", std::u16string(1, u'\0'), 0},
        {"high surrogate", std::u16string(u"\xD83D\xDE00x\0", 4), 1},
        {"low surrogate", std::u16string(u"\xDE00\0", 2), 1},
        {"lone high surrogate before the end", std::u16string(u"\xD800\0", 2), 1},
        {"letter before a combining mark", std::u16string(u"e\x0301x\0", 4), 1},
        {"combining mark", std::u16string(u"\x0301x\0", 3), 1},
        {"carriage return before line feed", std::u16string(u"\r\n\0", 3), 1},
    };
    for (const Row& row : rows) {
        const char16_t* p = row.text.c_str();
        EXPECT_EQ(platform::nextChar(p), p + row.step) << row.name;
    }
    // No text: nowhere to step to, and nothing read (CharNextW would fault).
    EXPECT_EQ(platform::nextChar(nullptr), nullptr);
}

// The class is wider than 0-9 yet not every numeral: superscript U+00B2 is in, superscript U+2074
// is out. Several rows sit on a range's edge, such as U+0669 in and U+066A out.
TEST(IsDecimalDigit, MatchesTheCtype1DigitClass) {
    struct Row {
        char16_t ch;
        int32_t digit;
    };
    const std::vector<Row> rows = {
        {u'0', 1},   {u'5', 1},   {u'9', 1},   {u'/', 0},   {u':', 0},   {u'a', 0},   {u'.', 0},
        {u' ', 0},   {0x0000, 0}, {0x00B2, 1}, {0x00B3, 1}, {0x00B9, 1}, {0x00B1, 0}, {0x00B4, 0},
        {0x00BC, 0}, {0x00BD, 0}, {0x00AA, 0}, {0x0660, 1}, {0x0669, 1}, {0x066A, 0}, {0x06F0, 1},
        {0x06F9, 1}, {0x07C0, 1}, {0x0966, 1}, {0x096F, 1}, {0x0970, 0}, {0x09E6, 1}, {0x0BE6, 1},
        {0x0DE6, 1}, {0x0E50, 1}, {0x0F29, 1}, {0x0F2A, 0}, {0x1040, 1}, {0x1369, 0}, {0x17E9, 1},
        {0x1946, 1}, {0x1A99, 1}, {0x1C59, 1}, {0x2070, 0}, {0x2074, 0}, {0x2080, 0}, {0x2460, 0},
        {0x2160, 0}, {0x3007, 0}, {0xA620, 1}, {0xA8D9, 1}, {0xAA59, 1}, {0xABF9, 1}, {0xABFA, 0},
        {0xD800, 0}, {0xDC00, 0}, {0xFF10, 1}, {0xFF19, 1}, {0xFF0F, 0}, {0xFF1A, 0}, {0xFFFF, 0},
    };
    for (const Row& row : rows) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", unsigned(row.ch));
        // Both sides are reduced to zero or nonzero, so an answer other than 1 still counts as a
        // digit.
        EXPECT_EQ(platform::isDecimalDigit(row.ch) != 0, row.digit != 0) << name;
    }
}

} // namespace
