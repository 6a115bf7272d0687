// Tests of the standard-text routines: checked copies, duplication, narrow
// length and the wide helpers.
#include "bfc/alloc.h"
#include "bfc/std.h"
#include "bfc/std_string.h"
#include "tests/support/report_capture.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, because the comparison rows below fix only the order
// of two texts, not the size of the difference a routine answers.
int sign(int32_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(CopyCharsChecked, CopiesAtMostNMinusOneAndATerminator) {
    struct Row {
        int32_t n;
        const char16_t* expected; // null: nothing written
    };
    // The limit n counts the terminator: 3 leaves "ab" and a zero, 6 cuts the text to five
    // characters, and 7 is the first limit that holds all six. With 0 there is no room even for
    // the terminator.
    const Row rows[] = {{0, nullptr},  {1, u""},       {3, u"ab"},
                        {6, u"abcde"}, {7, u"abcdef"}, {12, u"abcdef"}};
    ReportCapture reports;
    size_t i = 0;
    for (const Row& r : rows) {
        // Sixteen slots are more than the largest n, 12, so a copy that pads or overruns its text
        // still lands inside the array, where the sentinel check sees it.
        char16_t dest[16];
        std::fill(dest, dest + 16, kSentinel);
        char16_t* got = copyCharsChecked(dest, u"abcdef", r.n);
        EXPECT_EQ(got, dest) << "row " << i;
        size_t written = 0;
        if (r.expected != nullptr) {
            EXPECT_EQ(std::u16string(dest), r.expected) << "row " << i;
            written = std::u16string(r.expected).size() + 1;
        }
        // Slots behind the terminator must be untouched even when n allows more: for n = 12,
        // written is 7, so slots 7 to 11 must not be padded. For the null row written stays 0 and
        // the whole array is checked.
        for (size_t k = written; k < 16; k++)
            EXPECT_EQ(dest[k], kSentinel) << "row " << i << ": slot " << k << " written";
        i++;
    }
    EXPECT_EQ(reports.count(), 0u);
}

TEST(CopyCharsChecked, NullPointersAreReportedAndNothingIsTouched) {
    ReportCapture reports;
    char16_t dest[4] = {kSentinel, kSentinel, kSentinel, kSentinel};

    EXPECT_EQ(copyCharsChecked(nullptr, u"abc", 4), nullptr);
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.texts[0], ReportCapture::text("dest != NULL", "bfc/std_string", 69));
    EXPECT_EQ(reports.boxes, 1);

    reports.clear();
    EXPECT_EQ(copyCharsChecked(dest, nullptr, 4), nullptr);
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.texts[0], ReportCapture::text("src != NULL", "bfc/std_string", 70));
    EXPECT_EQ(dest[0], kSentinel);

    // Both checks are made, in order.
    reports.clear();
    EXPECT_EQ(copyCharsChecked(nullptr, nullptr, 4), nullptr);
    ASSERT_EQ(reports.count(), 2u);
    EXPECT_EQ(reports.texts[0], ReportCapture::text("dest != NULL", "bfc/std_string", 69));
    EXPECT_EQ(reports.texts[1], ReportCapture::text("src != NULL", "bfc/std_string", 70));
}

TEST(DuplicateChars, CopiesIntoAZeroFilledBlock) {
    ReportCapture reports;
    // Restarts the count so that the zero expected below speaks for the null call alone.
    bfc::allocCountReset();
    EXPECT_EQ(duplicateChars(nullptr), nullptr);
    EXPECT_EQ(bfc::allocCount(), 0) << "null text allocates nothing";

    char16_t* empty = duplicateChars(u"");
    ASSERT_NE(empty, nullptr);
    // The terminator alone needs 2 bytes and the block holds 4, which is why empty[1] can be read
    // below. "abc" needs (3 + 1) * 2 = 8 bytes and gets no rounding.
    EXPECT_EQ(memCapacity(empty), 4u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], 0) << "rounding bytes are zero";
    memFree(empty);

    const char16_t source[] = u"abc";
    char16_t* copy = duplicateChars(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(memCapacity(copy), 8u);
    EXPECT_EQ(std::u16string(copy), u"abc");
    memFree(copy);
    EXPECT_EQ(reports.count(), 0u);
}

TEST(DuplicateChars, FailedAllocationAnswersNull) {
    bfc::allocFailAfter(0);
    char16_t* copy = duplicateChars(u"abc");
    // The failure setting outlasts the call, so it is lifted before anything else runs.
    bfc::allocFailAfter(-1);
    EXPECT_EQ(copy, nullptr);
}

TEST(NarrowLengthChecked, CountsBytesAndReportsNull) {
    ReportCapture reports;
    EXPECT_EQ(narrowLengthChecked("abc"), 3);
    EXPECT_EQ(narrowLengthChecked(""), 0);
    // The last letter takes two bytes here, so four visible characters count as 5.
    EXPECT_EQ(narrowLengthChecked("caf\xC3\xA9"), 5);
    EXPECT_EQ(reports.count(), 0u);

    // Null answers 0 just as the empty text does; only the report tells the two apart.
    EXPECT_EQ(narrowLengthChecked(nullptr), 0);
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.texts[0], ReportCapture::text("str != NULL", "bfc/std_string", 106));
}

TEST(WideHelpers, LengthAndComparison) {
    struct Row {
        const char16_t* a;
        const char16_t* b;
        int exact;  // sign of wideCompare
        int folded; // sign of wideCompareNoCase
    };
    const Row rows[] = {
        {u"", u"", 0, 0},
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"ab", u"abc", -1, -1},
        {u"abd", u"abc", 1, 1},
        // Folding goes to lower case: 'A' compares as 'a', above '_' and '['.
        {u"A", u"_", -1, 1},
        {u"Z", u"[", -1, 1},
        // Only A-Z fold; other letters keep their case.
        {u"\u00E9", u"\u00C9", 1, 1},
        {u"\u0391", u"\u03B1", -1, -1},
        // Code units are compared unsigned.
        {u"\uFFFF", u"a", 1, 1},
        {u"a", u"\u8000", -1, -1},
    };
    size_t i = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(sign(wideCompare(r.a, r.b)), r.exact)
            << "row " << i << " " << show(r.a) << " vs " << show(r.b);
        // Swapping the operands must flip the sign: "ab" against "abc" gives -1, and the reverse
        // must give 1.
        EXPECT_EQ(sign(wideCompare(r.b, r.a)), -r.exact) << "row " << i << " reversed";
        EXPECT_EQ(sign(wideCompareNoCase(r.a, r.b)), r.folded)
            << "row " << i << " " << show(r.a) << " vs " << show(r.b) << " ignoring case";
        // Lookups skip names by this hash, so equal-ignoring-case must hash equal.
        if (r.folded == 0) {
            // Only pairs equal under folding are checked, since different texts may share a hash.
            EXPECT_EQ(wideHashNoCase(r.a), wideHashNoCase(r.b)) << "row " << i << " hash";
        }
        i++;
    }
    EXPECT_EQ(wideLength(u""), 0);
    EXPECT_EQ(wideLength(u"abc\u20AC"), 4);
    EXPECT_EQ(wideHashNoCase(nullptr), wideHashNoCase(u"")) << "null hashes as empty";
    EXPECT_NE(wideHashNoCase(u"\u00E9"), wideHashNoCase(u"\u00C9")) << "only A-Z fold";
}

TEST(WideHelpers, CopyNPadsWithTerminatorsAndDoesNotTerminateACut) {
    struct Row {
        const char16_t* src;
        int32_t n;
        std::u16string expected; // exactly the n slots written
    };
    // The padded row passes its length, 5, because a string built from the bare literal would stop
    // at the first zero and lose the padding.
    const Row rows[] = {
        {u"ab", 5, std::u16string(u"ab\0\0\0", 5)},
        {u"abcdef", 3, u"abc"},
        {u"abc", 3, u"abc"},
        {u"abc", 0, u""},
    };
    size_t i = 0;
    for (const Row& r : rows) {
        char16_t dest[8];
        std::fill(dest, dest + 8, kSentinel);
        EXPECT_EQ(wideCopyN(dest, r.src, r.n), dest);
        // The text is built from a pointer and a count because a cut copy has no terminator:
        // "abcdef" with n = 3 leaves a, b, c and then the sentinel.
        EXPECT_EQ(std::u16string(dest, size_t(r.n)), r.expected) << "row " << i;
        // The largest n is 5 and dest has 8 slots, so this slot always exists; for n = 0 it is the
        // first one.
        EXPECT_EQ(dest[r.n], kSentinel) << "row " << i << ": wrote past n";
        i++;
    }
}

} // namespace
