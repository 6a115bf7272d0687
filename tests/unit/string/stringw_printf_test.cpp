// Tests of StringW::printf: the length estimate, its reports and the text.
//
// The estimate is observable: from a null value the block is sized for it
// (capacity round4(2 * estimate + 2)), and an estimate below the real length
// is reported as an overflow.
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "tests/support/report_capture.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

const std::string kUndefined =
    ReportCapture::text("undefined format passed to stringprintf!", "0", "bfc/string/StringW", 263);
const std::string kOverflow =
    ReportCapture::text("String.printf overflow", "real_len <= length", "bfc/string/StringW", 278);

uint32_t round4(uint32_t v) {
    return (v + 3) & ~3u;
}
// Capacity of a block made for `chars` characters and a terminator.
uint32_t blockFor(uint32_t chars) {
    return round4(2 * chars + 2);
}

struct PrintfRow {
    const char* name;
    std::function<int32_t(StringW&)> call;
    const char16_t* text; // null: the value stays null
    uint32_t capacity;    // of the block made from a null value
    int undefinedReports; // "undefined format" reports, each before any overflow
    bool overflow;
};

TEST(StringWPrintf, EstimateReportsAndText) {
    const PrintfRow rows[] = {
        {"plain text", [](StringW& s) { return s.printf(u"abc"); }, u"abc", blockFor(3), 0, false},
        {"empty format", [](StringW& s) { return s.printf(u""); }, u"", blockFor(0), 0, false},
        {"%%", [](StringW& s) { return s.printf(u"100%%"); }, u"100%", blockFor(4), 0, false},
        {"%c counts 1", [](StringW& s) { return s.printf(u"%c", u'x'); }, u"x", blockFor(1), 0,
         false},
        {"%i counts 16", [](StringW& s) { return s.printf(u"%i", -7); }, u"-7", blockFor(16), 0,
         false},
        {"%u counts 16", [](StringW& s) { return s.printf(u"%u", 4000000000u); }, u"4000000000",
         blockFor(16), 0, false},
        {"%x counts 32", [](StringW& s) { return s.printf(u"%x", 255); }, u"ff", blockFor(32), 0,
         false},
        {"%X counts 32", [](StringW& s) { return s.printf(u"%X", 255); }, u"FF", blockFor(32), 0,
         false},
        {"%d counts 64", [](StringW& s) { return s.printf(u"%d", INT32_MIN); }, u"-2147483648",
         blockFor(64), 0, false},
        {"%f counts 64", [](StringW& s) { return s.printf(u"%f", 1.5); }, u"1.500000", blockFor(64),
         0, false},
        {"%s counts its length", [](StringW& s) { return s.printf(u"<%s>", u"hello"); }, u"<hello>",
         blockFor(7), 0, false},
        {"%s of null counts 6",
         [](StringW& s) { return s.printf(u"%s%s", static_cast<const char16_t*>(nullptr), u"b"); },
         u"(null)b", blockFor(7), 0, false},
        {"%S counts its bytes", [](StringW& s) { return s.printf(u"%S", "abc"); }, u"abc",
         blockFor(3), 0, false},
        {"%S of null counts 6",
         [](StringW& s) { return s.printf(u"%S", static_cast<const char*>(nullptr)); }, u"(null)",
         blockFor(6), 0, false},
        // A full-width digit is a decimal digit to the platform: skipped like
        // an ASCII one, so no undefined conversion and %d counts 64. (The
        // runtime prints it and "d" as text.)
        {"non-ASCII digit skipped", [](StringW& s) { return s.printf(u"%\uFF15d", 7); }, u"\uFF15d",
         blockFor(64), 0, false},
        {"digits and '.' are skipped", [](StringW& s) { return s.printf(u"%.3s", u"hello"); },
         u"hel", blockFor(5), 0, false},
        {"arguments in step", [](StringW& s) { return s.printf(u"%d%s", 1, u"xy"); }, u"1xy",
         blockFor(66), 0, false},
        // A width the estimate does not see: overflow, and the whole text.
        {"%5s", [](StringW& s) { return s.printf(u"%5s", u"ab"); }, u"   ab", blockFor(5), 0, true},
        // '-' is undefined: it takes the pointer, "5s" is text (2), real 5.
        {"%-5s", [](StringW& s) { return s.printf(u"%-5s", u"ab"); }, u"ab   ", blockFor(5), 1,
         true},
        // 'l' is undefined; the real conversion is the wide text.
        {"%ls", [](StringW& s) { return s.printf(u"%ls", u"wide"); }, u"wide", blockFor(4), 1,
         true},
        {"%ld", [](StringW& s) { return s.printf(u"%ld", 5L); }, u"5", blockFor(1), 1, false},
        {"%f beyond 64", [](StringW& s) { return s.printf(u"%f", 1e100); },
         u"1000000000000000015902891109759918046836080856394528138978132755774783877217038106081"
         u"3469985856815104.000000",
         blockFor(108), 0, true},
        // Undefined once per occurrence; the runtime prints a letter that is
        // no conversion as itself, which the estimate did not count.
        {"%y%y", [](StringW& s) { return s.printf(u"%y%y", 0, 0); }, u"yy", blockFor(2), 2, true},
        // A format that ends inside a conversion: the text before it.
        {"ends in %", [](StringW& s) { return s.printf(u"abc%"); }, u"abc", blockFor(3), 1, false},
        {"ends in % and digits", [](StringW& s) { return s.printf(u"ab%12"); }, u"ab", blockFor(2),
         1, false},
        {"a lone %", [](StringW& s) { return s.printf(u"%"); }, u"", blockFor(0), 1, false},
        // The runtime's rules, not C99's: the 0 flag pads text with zeros.
        {"%05s", [](StringW& s) { return s.printf(u"%05s", u"ab"); }, u"000ab", blockFor(5), 0,
         true},
        {"%.0f of 2.5 rounds away from zero", [](StringW& s) { return s.printf(u"%.0f", 2.5); },
         u"3", blockFor(64), 0, false},
    };
    for (const PrintfRow& r : rows) {
        ReportCapture reports;
        StringW s;
        const int32_t got = r.call(s);
        const std::u16string want = r.text != nullptr ? r.text : u"";
        EXPECT_EQ(got, int32_t(want.size())) << r.name << ": answer";
        if (r.text == nullptr) {
            EXPECT_EQ(s.isempty(), 1) << r.name;
        } else {
            ASSERT_NE(s.getValue(), nullptr) << r.name;
            EXPECT_EQ(std::u16string(s.getValue()), want)
                << r.name << ": got " << show(s.getValue());
        }
        EXPECT_EQ(memCapacity(s.getValue()), r.capacity) << r.name << ": block size";
        std::vector<std::string> expected(size_t(r.undefinedReports), kUndefined);
        if (r.overflow)
            expected.push_back(kOverflow);
        EXPECT_EQ(reports.texts, expected) << r.name << ": reports";
        EXPECT_EQ(reports.boxes, int(expected.size())) << r.name;
    }
}

TEST(StringWPrintf, NullFormatChangesNothing) {
    ReportCapture reports;
    StringW s(u"keep");
    const char16_t* block = s.getValue();
    EXPECT_EQ(s.printf(nullptr), 0);
    EXPECT_EQ(s.getValue(), block);
    EXPECT_EQ(std::u16string(s.getValue()), u"keep");
    StringW none;
    EXPECT_EQ(none.printf(nullptr), 0);
    EXPECT_EQ(none.getValue(), nullptr);
    EXPECT_EQ(reports.count(), 0u);
}

TEST(StringWPrintf, ALongerPresentTextKeepsItsBlock) {
    ReportCapture reports;
    StringW s(std::u16string(70, u'z').c_str());
    const char16_t* block = s.getValue();
    const uint32_t capacity = memCapacity(block);

    EXPECT_EQ(s.printf(u"%d", 5), 1);
    EXPECT_EQ(s.getValue(), block);
    EXPECT_EQ(memCapacity(s.getValue()), capacity) << "not shrunk";
    EXPECT_EQ(std::u16string(s.getValue()), u"5");
    EXPECT_EQ(reports.count(), 0u);

    // The text is now short: an estimate above it resizes the block.
    EXPECT_EQ(s.printf(u"%d", 6), 1);
    EXPECT_EQ(memCapacity(s.getValue()), blockFor(64));
    EXPECT_EQ(reports.count(), 0u);
}

TEST(StringWPrintf, OverflowIsReportedEvenWhenTheBlockIsLargeEnough) {
    ReportCapture reports;
    StringW s(std::u16string(40, u'z').c_str());
    const char16_t* block = s.getValue();
    EXPECT_EQ(s.printf(u"%5s", u"ab"), 5);
    EXPECT_EQ(s.getValue(), block);
    EXPECT_EQ(std::u16string(s.getValue()), u"   ab");
    EXPECT_EQ(reports.texts, std::vector<std::string>{kOverflow});
}

TEST(StringWPrintf, OverflowGrowsAShortBlockForTheWholeText) {
    ReportCapture reports;
    StringW s(u"xy");
    EXPECT_EQ(s.printf(u"[%20s]", u"ab"), 22);
    EXPECT_EQ(std::u16string(s.getValue()), u"[" + std::u16string(18, u' ') + u"ab]");
    EXPECT_GE(memCapacity(s.getValue()), 2u * 22 + 2);
    EXPECT_EQ(reports.texts, std::vector<std::string>{kOverflow});
}

TEST(StringWPrintf, ALetterThatIsNoConversionPrintsItself) {
    // The estimate reports %q and counts nothing for it; the runtime prints
    // "q" and takes no argument, so the text is one longer than the block the
    // estimate sized: it is formatted again into a block that holds it.
    ReportCapture reports;
    StringW s(u"previous");
    EXPECT_EQ(s.printf(u"bad %q here"), 10);
    EXPECT_EQ(std::u16string(s.getValue()), u"bad q here");
    EXPECT_EQ(memCapacity(s.getValue()), blockFor(10));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{kUndefined, kOverflow}));
}

TEST(StringWPrintf, VprintfLeavesTheCallersArgumentsUsable) {
    // Each pass walks its own copy, so the caller can walk the list again.
    struct Twice {
        static void run(StringW& a, StringW& b, const char16_t* fmt, ...) {
            va_list args;
            va_start(args, fmt);
            a.vprintf(fmt, args);
            b.vprintf(fmt, args);
            va_end(args);
        }
    };
    ReportCapture reports;
    StringW a, b;
    Twice::run(a, b, u"%s-%d-%S-%f", u"w", 7, "n", 0.5);
    EXPECT_EQ(std::u16string(a.getValue()), u"w-7-n-0.500000");
    EXPECT_EQ(std::u16string(b.getValue()), u"w-7-n-0.500000");
    EXPECT_EQ(reports.count(), 0u);
}

} // namespace

// Text arguments taken from the string's own block: the block the formatting
// pass writes into (or a resize frees) must not be the one it reads from.
TEST(StringWPrintf, ArgumentsFromTheStringsOwnBlock) {
    struct Row {
        const char* name;
        const char16_t* start;
        std::function<int32_t(StringW&)> call;
        const char16_t* expected;
    };
    const Row rows[] = {
        {"grows, all four from the block", u"abcd",
         [](StringW& s) {
             const char16_t* v = s.getValue();
             return s.printf(u"%s%s%s%s", v, v, v, v);
         },
         u"abcdabcdabcdabcd"},
        {"fits, written over while read", u"0123456789",
         [](StringW& s) { return s.printf(u"<%s>", s.getValue() + 6); }, u"<6789>"},
        {"the tail of its own text", u"head/tail",
         [](StringW& s) { return s.printf(u"%s", s.getValue() + 5); }, u"tail"},
        // The format is a text too: a resize would free it while it is read.
        {"the format is its own text", u"ab%d",
         [](StringW& s) { return s.printf(s.getValue(), 7); }, u"ab7"},
        // Long enough to keep its block: each %5c writes five characters over
        // the three of the format it was read from.
        {"the format in a block that is kept", u"%5c%5c%5c",
         [](StringW& s) { return s.printf(s.getValue(), u'a', u'b', u'c'); }, u"    a    b    c"},
        // A text the estimate does not see (after '-') is read by the
        // formatter all the same.
        {"a text behind a flag", u"0123456789",
         [](StringW& s) { return s.printf(u"%-12s|", s.getValue() + 2); }, u"23456789    |"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture reports;
        StringW s(row.start);
        const std::u16string expected(row.expected);
        EXPECT_EQ(row.call(s), int32_t(expected.size()));
        EXPECT_EQ(std::u16string(s.getValue()), expected);
    }
}

// The estimate's value for each conversion, to the character: a width the
// estimate does not see makes the real text exactly as long as the estimate
// (no report) or one longer (the overflow report). A capacity check cannot
// tell an estimate of L from L + 1 (both round to one block); this can.
TEST(StringWPrintf, EstimateIsExactPerConversion) {
    struct Row {
        const char* name;
        std::function<int32_t(StringW&)> atEstimate; // real length == estimate
        std::function<int32_t(StringW&)> pastIt;     // real length == estimate + 1
    };
    const char16_t* const kNullWide = nullptr;
    const char* const kNullNarrow = nullptr;
    const Row rows[] = {
        {"%c counts 1", [](StringW& s) { return s.printf(u"%1c", u'x'); },
         [](StringW& s) { return s.printf(u"%2c", u'x'); }},
        {"%i counts 16", [](StringW& s) { return s.printf(u"%16i", 5); },
         [](StringW& s) { return s.printf(u"%17i", 5); }},
        {"%u counts 16", [](StringW& s) { return s.printf(u"%16u", 5u); },
         [](StringW& s) { return s.printf(u"%17u", 5u); }},
        {"%x counts 32", [](StringW& s) { return s.printf(u"%32x", 5u); },
         [](StringW& s) { return s.printf(u"%33x", 5u); }},
        {"%X counts 32", [](StringW& s) { return s.printf(u"%32X", 5u); },
         [](StringW& s) { return s.printf(u"%33X", 5u); }},
        {"%d counts 64", [](StringW& s) { return s.printf(u"%64d", 5); },
         [](StringW& s) { return s.printf(u"%65d", 5); }},
        {"%f counts 64", [](StringW& s) { return s.printf(u"%64f", 1.5); },
         [](StringW& s) { return s.printf(u"%65f", 1.5); }},
        {"null %s counts 6", [=](StringW& s) { return s.printf(u"%6s", kNullWide); },
         [=](StringW& s) { return s.printf(u"%7s", kNullWide); }},
        {"null %S counts 6", [=](StringW& s) { return s.printf(u"%6S", kNullNarrow); },
         [=](StringW& s) { return s.printf(u"%7S", kNullNarrow); }},
        {"%s counts its length", [](StringW& s) { return s.printf(u"%3s", u"abc"); },
         [](StringW& s) { return s.printf(u"%4s", u"abc"); }},
        {"%S counts its bytes", [](StringW& s) { return s.printf(u"%3S", "abc"); },
         [](StringW& s) { return s.printf(u"%4S", "abc"); }},
    };
    for (const Row& r : rows) {
        for (const bool past : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (past ? ", one past" : ", at the estimate"));
            ReportCapture reports;
            StringW s;
            const int32_t got = (past ? r.pastIt : r.atEstimate)(s);
            EXPECT_EQ(got, s.getLength());
            EXPECT_EQ(reports.texts,
                      past ? std::vector<std::string>{kOverflow} : std::vector<std::string>{});
        }
    }
}

TEST(StringWPrintf, AnUndefinedConversionTakesWhatTheFormatterReads) {
    // '-' is undefined to the estimate, but the formatter reads a text for
    // "%-s": the estimate steps over it, "s" counts 1, and the %s after it
    // reads the second text: 1 + 3. The runtime prints both texts: 3. Had the
    // undefined conversion taken no argument, the %s would have counted the
    // empty text: an estimate of 1, an overflow report and a block grown for 3.
    ReportCapture reports;
    StringW s;
    EXPECT_EQ(s.printf(u"%-s%s", u"", u"abc"), 3);
    EXPECT_EQ(std::u16string(s.getValue()), u"abc");
    EXPECT_EQ(memCapacity(s.getValue()), blockFor(4));
    EXPECT_EQ(reports.texts, std::vector<std::string>{kUndefined});
}

// An estimate past the largest string (a block of 2n + 2 bytes must be a
// 32-bit size) is refused before any block is touched: the string keeps its
// text and block, nothing is formatted and nothing is reported.
TEST(StringWPrintf, AnEstimateBeyondTheLargestStringIsRefused) {
    constexpr size_t kTexts = 1025; // 1025 * 2^20 > (2^31 - 3) / 2
    static const std::u16string text(size_t(1) << 20, u't');
    std::u16string format;
    for (size_t i = 0; i < kTexts; i++)
        format += u"%s";
    ReportCapture reports;
    StringW s(u"keep");
    const char16_t* block = s.getValue();
    const int32_t got = [&]<size_t... I>(std::index_sequence<I...>) {
        return s.printf(format.c_str(), ((void)I, text.c_str())...);
    }
    (std::make_index_sequence<kTexts>());
    EXPECT_EQ(got, 0);
    EXPECT_EQ(s.getValue(), block);
    EXPECT_EQ(std::u16string(s.getValue()), u"keep");
    EXPECT_EQ(reports.count(), 0u);
}

namespace {

// A format the formatter refuses (a width past its range) leaves the string
// empty, not holding what it held or half a text, and answers 0.
TEST(StringWPrintf, AFormatTheFormatterRefusesLeavesEmptyText) {
    for (const char16_t* start : {static_cast<const char16_t*>(nullptr), u"previous"}) {
        ReportCapture reports;
        StringW s(start);
        EXPECT_EQ(s.printf(u"ab%99999999999dcd", 1), 0);
        ASSERT_NE(s.getValue(), nullptr);
        EXPECT_EQ(std::u16string(s.getValue()), u"");
        EXPECT_EQ(reports.count(), 0u);
    }
}

#ifndef _WIN32
// A text longer than the largest string (msvcrt refuses such a width, the
// POSIX formatter measures it): it stays cut to the block the estimate asked
// for, the answer counts what the string holds, and the overflow is reported.
TEST(StringWPrintf, ATextBeyondTheLargestStringStaysCutToItsBlock) {
    ReportCapture reports;
    StringW s;
    const int32_t got = s.printf(u"%2147483646d", 1);
    ASSERT_NE(s.getValue(), nullptr);
    EXPECT_EQ(memCapacity(s.getValue()), blockFor(64));
    EXPECT_EQ(got, int32_t(blockFor(64) / 2 - 1));
    EXPECT_EQ(std::u16string(s.getValue()), std::u16string(size_t(got), u' '));
    EXPECT_EQ(reports.texts, std::vector<std::string>{kOverflow});
}
#endif

} // namespace
