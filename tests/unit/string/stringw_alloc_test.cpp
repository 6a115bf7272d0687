// StringW when memory runs out: every allocation an operation makes is made
// to fail in turn (and, separately, every allocation from that one on). The
// string must then hold either the operation's result or its previous text,
// never anything else, never write through null and never leak (the native
// build's leak checker watches the last point). The one exception is a printf
// whose text outgrew the estimate's block: that block already holds the start
// of the text, and when the larger block cannot be had the text stays cut to
// the block it has.
#include "bfc/alloc.h"
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "tests/support/report_capture.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

struct AllocCase {
    const char* name;
    const char16_t* initial;
    std::function<void(StringW&)> op;
    std::u16string expected;
    bool cutAllowed = false; // the start of expected is a possible outcome too
};

std::optional<std::u16string> textOf(const StringW& s) {
    if (s.getValue() == nullptr)
        return std::nullopt;
    return std::u16string(s.getValue());
}

std::u16string longDir() {
    return concat({u"C:\\", std::u16string(300, u'd')});
}

TEST(StringWAlloc, EveryFailingAllocationKeepsTheOldTextOrGivesTheNew) {
    static const std::u16string dir = longDir();
    static const std::u16string slashed = concat({u"C:/", std::u16string(300, u'd')});
    const AllocCase cases[] = {
        {"setValue from null", nullptr, [](StringW& s) { s.setValue(u"new text"); }, u"new text"},
        {"setValue growing", u"ab", [](StringW& s) { s.setValue(u"a longer text"); },
         u"a longer text"},
        {"setValue own interior", u"hello world", [](StringW& s) { s.setValue(s.getValue() + 6); },
         u"world"},
        {"assignCount", u"abc", [](StringW& s) { s.assignCount(u"0123456789", 8); }, u"01234567"},
        {"assignCount own interior", u"hello world",
         [](StringW& s) { s.assignCount(s.getValue() + 6, 3); }, u"wor"},
        {"appendCount", u"abc", [](StringW& s) { s.appendCount(u"defgh", 4); }, u"abcdefg"},
        {"appendCount to null", nullptr, [](StringW& s) { s.appendCount(u"de", 5); }, u"de"},
        {"append", u"abc", [](StringW& s) { s.append(u"def"); }, u"abcdef"},
        {"append self", u"abc", [](StringW& s) { s.append(s.getValue()); }, u"abcabc"},
        {"prepend", u"def", [](StringW& s) { s.prepend(u"abc"); }, u"abcdef"},
        {"printf from null", nullptr, [](StringW& s) { s.printf(u"%s-%d", u"x", 42); }, u"x-42"},
        {"printf growing", u"ab", [](StringW& s) { s.printf(u"%d", 7); }, u"7"},
        {"printf overflow", u"ab", [](StringW& s) { s.printf(u"[%30s]", u"x"); },
         concat({u"[", std::u16string(29, u' '), u"x]"}), true},
        {"appendPath", u"C:\\dir", [](StringW& s) { s.appendPath(u"file.xml"); },
         u"C:\\dir\\file.xml"},
        {"appendPath beyond the limit", dir.c_str(), [](StringW& s) { s.appendPath(u"f.xml"); },
         concat({dir, u"\\f.xml"})},
        // The slashes are turned only in the joined text: a join that cannot
        // get its memory keeps them.
        {"appendPath with slashes", u"C:/dir/sub", [](StringW& s) { s.appendPath(u"f.xml"); },
         u"C:\\dir\\sub\\f.xml"},
        {"appendPath with slashes beyond the limit", slashed.c_str(),
         [](StringW& s) { s.appendPath(u"f.xml"); }, concat({dir, u"\\f.xml"})},
    };
    for (const AllocCase& c : cases) {
        for (const bool every : {false, true}) {
            for (int64_t n = 0;; n++) {
                ReportCapture reports;
                StringW s(c.initial);
                const std::optional<std::u16string> before = textOf(s);
                bfc::allocCountReset();
                bfc::allocFailAfter(n, every);
                c.op(s);
                const int64_t attempts = bfc::allocCount();
                bfc::allocFailAfter(-1);

                const std::string where = std::string(c.name) + (every ? " (every from " : " (") +
                                          std::to_string(n) + ")";
                const std::optional<std::u16string> after = textOf(s);
                if (attempts <= n) {
                    // The failure was never reached: the operation completed.
                    ASSERT_TRUE(after.has_value()) << where;
                    EXPECT_EQ(*after, c.expected) << where << ": got " << show(*after);
                    break;
                }
                const bool isNew = after.has_value() && *after == c.expected;
                const bool isCut = c.cutAllowed && after.has_value() && !after->empty() &&
                                   c.expected.compare(0, after->size(), *after) == 0;
                EXPECT_TRUE(isNew || isCut || after == before)
                    << where << ": neither the old nor the new text, got "
                    << (after ? show(*after) : std::string("<null>"));
                if (after.has_value()) {
                    EXPECT_GE(memCapacity(s.getValue()), 2u * after->size() + 2) << where;
                }
                ASSERT_LT(n, 64) << where << ": too many allocations";
            }
        }
    }
}

TEST(StringWAlloc, ConstructionFailsToAnEmptyString) {
    for (const bool every : {false, true}) {
        bfc::allocFailAfter(0, every);
        const StringW copy(u"text");
        bfc::allocFailAfter(0, every);
        const StringW made = StringW::formatted(u"%d", 5);
        bfc::allocFailAfter(-1);
        EXPECT_EQ(copy.getValue(), nullptr);
        EXPECT_EQ(made.getValue(), nullptr);
    }
}

TEST(StringWAlloc, SizesBeyondThirtyTwoBitsAreRefusedWithoutAllocating) {
    ReportCapture reports;
    StringW s(u"abc");
    const char16_t* block = s.getValue();
    bfc::allocCountReset();
    EXPECT_EQ(s.assignCount(u"x", INT32_MAX), block);
    EXPECT_EQ(s.assignCount(u"x", INT32_MAX / 2), block);
    EXPECT_EQ(bfc::allocCount(), 0);
    EXPECT_EQ(std::u16string(s.getValue()), u"abc");
    EXPECT_EQ(reports.count(), 0u);
}

} // namespace
