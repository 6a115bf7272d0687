// Tests of StringW's storage, comparison, editing and path operations.
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "platform/platform.h"
#include "tests/support/report_capture.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Compares a value with an expectation where null means "null value".
void expectValue(const char16_t* got, const char16_t* want, const std::string& where) {
    // Null is settled first and the helper returns, because building a std::u16string from a null
    // pointer is undefined behaviour. Null and u"" are different expectations here: a row that
    // wants null fails on an empty block.
    if (want == nullptr) {
        EXPECT_EQ(got, nullptr) << where << ": expected null, got " << show(got);
        return;
    }
    // ASSERT_NE leaves only this helper, not the test that called it, so the caller goes on with
    // its next check after a failure here.
    ASSERT_NE(got, nullptr) << where << ": expected " << show(want) << ", got null";
    // Both sides become std::u16string so that characters are compared; comparing the raw pointers
    // would only compare addresses.
    EXPECT_EQ(std::u16string(got), std::u16string(want))
        << where << ": expected " << show(want) << ", got " << show(got);
}

// One string is carried through the whole test, so each step starts from the value the step before
// it left: null, copied text, own pointer, own interior, longer, shorter, null again. Reordering
// steps changes what they cover.
TEST(StringW, SetValue) {
    ReportCapture reports;
    StringW s;
    EXPECT_EQ(s.getValue(), nullptr);

    const char16_t source[] = u"hello world";
    EXPECT_NE(s.setValue(source), source) << "the string keeps its own copy";
    expectValue(s.getValue(), u"hello world", "from null");

    const char16_t* before = s.getValue();
    EXPECT_EQ(s.setValue(before), before) << "own pointer: nothing changes";
    expectValue(s.getValue(), u"hello world", "own pointer");

    // A text inside the string's own block is copied before the block moves.
    s.setValue(s.getValue() + 6);
    // Offset 6 skips "hello " and leaves "world". The source is overwritten or moved by the very
    // call that reads it, so a wrong copy order shows up here as damaged text.
    expectValue(s.getValue(), u"world", "own interior");

    s.setValue(u"a much longer text than before");
    expectValue(s.getValue(), u"a much longer text than before", "growing");
    // The new text has 30 characters; with the terminator that is 31 slots of two bytes, so at
    // least 62 bytes.
    EXPECT_GE(memCapacity(s.getValue()), 2u * 31);
    s.setValue(u"ab");
    expectValue(s.getValue(), u"ab", "shrinking");

    // Assigning null returns the string to the null value, which getValue tells apart from an
    // empty text.
    EXPECT_EQ(s.setValue(nullptr), nullptr);
    EXPECT_EQ(s.getValue(), nullptr);
    EXPECT_EQ(reports.count(), 0u);
}

TEST(StringW, ConstructionCopyMoveDetach) {
    StringW a(u"text");
    StringW copy(a);
    expectValue(copy.getValue(), u"text", "copy");
    // Equal text in different blocks: a shared block would be released by both destructors.
    EXPECT_NE(copy.getValue(), a.getValue());

    // The address is taken before the move, since afterwards the source holds null and there would
    // be nothing left to compare the new owner with.
    const char16_t* block = a.getValue();
    StringW moved(static_cast<StringW&&>(a));
    EXPECT_EQ(moved.getValue(), block) << "the block is taken over";
    EXPECT_EQ(a.getValue(), nullptr);

    // detach passes ownership to the caller and leaves null behind, so the destructor no longer
    // releases the block and the test has to call memFree itself.
    char16_t* taken = moved.detach();
    EXPECT_EQ(taken, block);
    EXPECT_EQ(moved.getValue(), nullptr);
    memFree(taken);

    const StringW none(nullptr);
    EXPECT_EQ(none.getValue(), nullptr);
    StringW fromNull(none);
    EXPECT_EQ(fromNull.getValue(), nullptr);
    // Appending gives fromNull a value while its source is still null, which shows that a copy of
    // a null value shares nothing with it.
    fromNull.append(u"x");
    EXPECT_EQ(none.getValue(), nullptr) << "copies are independent";

    // The "/" between "data" and "Skin" survives: formatted builds the text as given, and
    // separators are not converted as appendPath does for its directory.
    const StringW made = StringW::formatted(u"%sdata/%s.xml", u"C:\\hue\\", u"Skin");
    expectValue(made.getValue(), u"C:\\hue\\data/Skin.xml", "formatted");
}

TEST(StringW, LengthEmptinessAndEquality) {
    struct Row {
        const char16_t* value;
        const char16_t* other;
        int32_t length, empty, equal;
    };
    // Null and u"" count as equal in both directions and both answer isempty with 1, although they
    // are stored differently. Comparison is case-sensitive and a common prefix is not enough. The
    // last row holds a non-ASCII letter that is one char16_t, so its length is 3.
    const Row rows[] = {
        {nullptr, nullptr, 0, 1, 1},
        {nullptr, u"", 0, 1, 1},
        {nullptr, u"a", 0, 1, 0},
        {u"", nullptr, 0, 1, 1},
        {u"", u"", 0, 1, 1},
        {u"abc", nullptr, 3, 0, 0},
        {u"abc", u"", 3, 0, 0},
        {u"abc", u"abc", 3, 0, 1},
        {u"abc", u"ABC", 3, 0, 0},
        {u"abc", u"abcd", 3, 0, 0},
        {u"ab\u00E9", u"ab\u00E9", 3, 0, 1},
    };
    size_t i = 0;
    for (const Row& r : rows) {
        const StringW s(r.value);
        EXPECT_EQ(s.getLength(), r.length) << "row " << i;
        EXPECT_EQ(s.isempty(), r.empty) << "row " << i;
        EXPECT_EQ(s.equals(r.other), r.equal)
            << "row " << i << " " << show(r.value) << " vs " << show(r.other);
        i++;
    }
    // u"" is stored as a block holding the terminator, not as null.
    EXPECT_NE(StringW(u"").getValue(), nullptr);
}

// Names the edit a table row performs; the switch in each test maps it to a method. Only the two
// Count operations use a row's n, so the Append and Prepend rows carry 0 there.
enum class Op { AssignCount, AppendCount, Append, Prepend };

TEST(StringW, Editing) {
    struct Row {
        const char* name;
        const char16_t* initial;
        Op op;
        const char16_t* text;
        int32_t n;
        const char16_t* expected; // null: the value stays null
    };
    // The Count rows show two different rules. appendCount takes the smaller of n and the text's
    // length, so "abc" plus "de" with n = 10 gives five characters; with INT32_MAX, 3 + n would
    // not even fit in int32_t. assignCount with 0 leaves an empty block, while with -1 it leaves
    // the old value alone. Adding nothing to a null value keeps it null instead of making an empty
    // block.
    const Row rows[] = {
        {"append to null", nullptr, Op::Append, u"abc", 0, u"abc"},
        {"append empty to null", nullptr, Op::Append, u"", 0, nullptr},
        {"append null to null", nullptr, Op::Append, nullptr, 0, nullptr},
        {"append", u"abc", Op::Append, u"def", 0, u"abcdef"},
        {"append empty", u"abc", Op::Append, u"", 0, u"abc"},
        {"append to empty block", u"", Op::Append, u"x", 0, u"x"},
        {"appendCount part", u"abc", Op::AppendCount, u"defgh", 2, u"abcde"},
        {"appendCount beyond text", u"abc", Op::AppendCount, u"de", 10, u"abcde"},
        {"appendCount huge n", u"abc", Op::AppendCount, u"de", INT32_MAX, u"abcde"},
        {"appendCount zero", u"abc", Op::AppendCount, u"de", 0, u"abc"},
        {"appendCount null text", u"abc", Op::AppendCount, nullptr, 3, u"abc"},
        {"appendCount empty text", u"abc", Op::AppendCount, u"", 3, u"abc"},
        {"appendCount to null", nullptr, Op::AppendCount, u"de", 10, u"de"},
        {"appendCount zero to null", nullptr, Op::AppendCount, u"de", 0, nullptr},
        {"assignCount cut", nullptr, Op::AssignCount, u"hello", 3, u"hel"},
        {"assignCount shorter text", u"abcdef", Op::AssignCount, u"hi", 5, u"hi"},
        {"assignCount exact", u"abcdef", Op::AssignCount, u"xyz", 3, u"xyz"},
        {"assignCount zero", u"abc", Op::AssignCount, u"x", 0, u""},
        {"assignCount negative", u"abc", Op::AssignCount, u"x", -1, u"abc"},
        {"prepend one to two", u"bc", Op::Prepend, u"a", 0, u"abc"},
        {"prepend to null", nullptr, Op::Prepend, u"xy", 0, u"xy"},
        {"prepend empty", u"bc", Op::Prepend, u"", 0, u"bc"},
        {"prepend null", u"bc", Op::Prepend, nullptr, 0, u"bc"},
        {"prepend empty to null", nullptr, Op::Prepend, u"", 0, nullptr},
        {"prepend to empty block", u"", Op::Prepend, u"q", 0, u"q"},
    };
    ReportCapture reports;
    for (const Row& r : rows) {
        StringW s(r.initial);
        const char16_t* answered = nullptr;
        switch (r.op) {
        case Op::AssignCount:
            answered = s.assignCount(r.text, r.n);
            break;
        case Op::AppendCount:
            answered = s.appendCount(r.text, r.n);
            break;
        case Op::Append:
            answered = s.append(r.text);
            break;
        case Op::Prepend:
            answered = s.prepend(r.text);
            break;
        }
        // Edits that change nothing must still answer the current value, so the rows that stay
        // null expect a null answer.
        EXPECT_EQ(answered, s.getValue()) << r.name << ": answers the new value";
        expectValue(s.getValue(), r.expected, r.name);
        // Rows that expect null have no text to measure. For the others the block must hold 2n + 2
        // bytes, for example 14 for "abcdef"; exact sizes are checked in BlockSizesAreExact.
        if (r.expected != nullptr) {
            EXPECT_EQ(s.getLength(), int32_t(std::u16string(r.expected).size())) << r.name;
            EXPECT_GE(memCapacity(s.getValue()), 2u * uint32_t(s.getLength()) + 2) << r.name;
        }
    }
    EXPECT_EQ(reports.count(), 0u) << "editing reports nothing";
}

TEST(StringW, AssignCountKeepsTheWholeCountInTheBlock) {
    // The first n characters, padded: the block holds n + 1 slots.
    StringW s;
    s.assignCount(u"hi", 6);
    // Seven slots of two bytes make 14, although "hi" alone would need only 6.
    EXPECT_GE(memCapacity(s.getValue()), 14u);
    // Slots 0 and 1 hold the text, 2 to 5 are padding and 6 is the terminator. getLength would
    // stop at slot 2, so the slots are read directly.
    for (int i = 2; i <= 6; i++)
        EXPECT_EQ(s.getValue()[i], 0) << "slot " << i;
}

TEST(StringW, AppendCountReadsNoFurtherThanN) {
    // Not terminated: only n characters may be read.
    const char16_t letters[3] = {u'x', u'y', u'z'};
    StringW s(u"abc");
    s.appendCount(letters, 2);
    expectValue(s.getValue(), u"abcxy", "two of three");
    // Here n equals the array's size, so a search for a terminator that is not bounded by n would
    // read past letters[2].
    s.appendCount(letters, 3);
    expectValue(s.getValue(), u"abcxyxyz", "all three");
}

TEST(StringW, EditingWithItsOwnText) {
    struct Row {
        const char* name;
        const char16_t* initial;
        Op op;
        int32_t offset, n;
        const char16_t* expected;
    };
    // The source lies inside the block being edited, so a resize or a shift can destroy it before
    // it is copied. For "appendCount own", offset 1 and n = 2 select "bc" from "abcd", giving
    // "abcdbc". In "prepend self" the old text must move right to make room, which moves the
    // source too.
    const Row rows[] = {
        {"append self", u"abc", Op::Append, 0, 0, u"abcabc"},
        {"append own tail", u"abcdef", Op::Append, 4, 0, u"abcdefef"},
        {"appendCount own", u"abcd", Op::AppendCount, 1, 2, u"abcdbc"},
        {"assignCount own tail", u"hello world", Op::AssignCount, 6, 5, u"world"},
        {"assignCount own start", u"hello world", Op::AssignCount, 0, 4, u"hell"},
        {"prepend self", u"xy", Op::Prepend, 0, 0, u"xyxy"},
    };
    for (const Row& r : rows) {
        StringW s(r.initial);
        // This pointer is valid only until the edit, which may move the block; the result is
        // therefore read again through getValue.
        const char16_t* own = s.getValue() + r.offset;
        switch (r.op) {
        case Op::AssignCount:
            s.assignCount(own, r.n);
            break;
        case Op::AppendCount:
            s.appendCount(own, r.n);
            break;
        case Op::Append:
            s.append(own);
            break;
        case Op::Prepend:
            s.prepend(own);
            break;
        }
        expectValue(s.getValue(), r.expected, r.name);
    }
}

TEST(StringW, NormalizeSlashes) {
    struct Row {
        const char16_t* value;
        const char16_t* expected;
    };
    // Each separator is replaced one for one, so the leading "//" becomes two backslashes and is
    // not collapsed. The length stays the same, which is what allows the change to happen in
    // place.
    const Row rows[] = {
        {nullptr, nullptr},
        {u"", u""},
        {u"a/b\\c/", u"a\\b\\c\\"},
        {u"//server/share", u"\\\\server\\share"},
        {u"no separators", u"no separators"},
        {u"\u00E9/\u20AC", u"\u00E9\\\u20AC"},
    };
    size_t i = 0;
    for (const Row& r : rows) {
        StringW s(r.value);
        const char16_t* before = s.getValue();
        s.normalizeSlashes();
        EXPECT_EQ(s.getValue(), before) << "row " << i << ": in place";
        expectValue(s.getValue(), r.expected, "row " + std::to_string(i));
        i++;
    }
}

TEST(StringW, AppendPath) {
    // Each name gives the full length, including the drive prefix and any trailing backslash: 3 +
    // 251 = 254, one more for 255, and 256 for dir255 with its backslash. Changing a prefix or a
    // count moves the rows off the limit they are meant to straddle.
    const std::u16string dir254 = u"C:\\" + std::u16string(251, u'd');
    const std::u16string dir255 = dir254 + u"e";
    const std::u16string dir255slash = dir254 + u"\\";
    const std::u16string dir256slash = dir255 + u"\\";
    const std::u16string dir300 = u"C:\\" + std::u16string(297, u'd');
    const std::u16string name300(300, u'n');
    struct Row {
        const char* name;
        const char16_t* value;
        const char16_t* component;
        std::u16string expected; // empty: the value stays null
    };
    // The rows borrow c_str() pointers from the strings above, which must stay alive and
    // unmodified while the table is used. The first row keeps its "/" because a null value has no
    // directory to convert, unlike the row after it.
    const Row rows[] = {
        {"null value keeps the component as is", nullptr, u"x/y", u"x/y"},
        {"slashes of the directory become backslashes", u"C:/apps/host", u"themes",
         u"C:\\apps\\host\\themes"},
        {"directory ending in a separator", u"C:\\dir\\", u"file.xml", u"C:\\dir\\file.xml"},
        {"directory ending in a slash", u"C:\\dir/", u"file.xml", u"C:\\dir\\file.xml"},
        // 254 + 1 + 4 = 259 characters: the platform's combination fits.
        {"one below the limit", dir254.c_str(), u"name", dir254 + u"\\name"},
        // 260 and more: joined by hand, never undefined contents.
        {"at the limit", dir255.c_str(), u"name", dir255 + u"\\name"},
        {"at the limit with separator", dir255slash.c_str(), u"name", dir255slash + u"name"},
        {"far beyond the limit", dir255.c_str(), u"a-rather-long-file-name.xml",
         dir255 + u"\\a-rather-long-file-name.xml"},
        {"beyond the limit with separator", dir256slash.c_str(), u"name", dir256slash + u"name"},
        // An empty side leaves the other as it is, as the platform's join does
        // below the limit: no separator is added before or after it.
        {"empty value, short component", u"", u"name", u"name"},
        {"empty value, component beyond the limit", u"", name300.c_str(), name300},
        {"null component, directory beyond the limit", dir300.c_str(), nullptr, dir300},
        {"empty component, directory beyond the limit", dir300.c_str(), u"", dir300},
    };
    ReportCapture reports;
    for (const Row& r : rows) {
        StringW s(r.value);
        const char16_t* answered = s.appendPath(r.component);
        EXPECT_EQ(answered, s.getValue()) << r.name;
        // An empty expectation is turned into null, so this table cannot express a result that is
        // an empty, non-null text.
        expectValue(s.getValue(), r.expected.empty() ? nullptr : r.expected.c_str(), r.name);
    }
    EXPECT_EQ(reports.count(), 0u);
}

TEST(StringW, IsDigitCharFollowsThePlatform) {
    for (char16_t c = u'0'; c <= u'9'; c++)
        EXPECT_EQ(isDigitChar(c), 1) << "digit " << char(c);
    // '/' and ':' are the direct neighbours of '0' and '9', so they catch a range that is one too
    // wide. The final 0 only ends the loop and is not itself tested.
    const char16_t nonDigits[] = {u'a', u'.', u'-', u'/', u':', u' ', 0};
    for (const char16_t* p = nonDigits; *p != 0; p++)
        EXPECT_EQ(isDigitChar(*p), 0) << "character " << char(*p);
}

// The block each operation leaves: exactly round4(2n + 2) bytes for the n
// characters it computes (a block with room to spare is not required, and
// one that is too small by a single rounding step is a fault "at least"
// checks miss).
TEST(StringW, BlockSizesAreExact) {
    struct Row {
        const char* name;
        const char16_t* start;
        std::function<void(StringW&)> op;
        uint32_t capacity;
    };
    // Rounding hides some errors, so both odd and even counts are needed. For 2 characters, 6
    // bytes round to 8, and forgetting the terminator would give 4; for 1 character, 4 bytes stay
    // 4, and one slot too many would give 8. Counts 4 and 5 both give 12.
    const auto block = [](uint32_t chars) { return (2 * chars + 2 + 3) & ~3u; };
    // assignCount sizes by n: 4 slots asked for "ab" give 12 bytes, where the text alone would
    // give 8. appendCount sizes by what it really copies: "ab" plus "cd" with n = 9 is 4
    // characters and 12 bytes, not the 24 that 11 characters would take.
    const Row rows[] = {
        {"setValue 1 from null", nullptr, [](StringW& s) { s.setValue(u"a"); }, block(1)},
        {"setValue 2 from null", nullptr, [](StringW& s) { s.setValue(u"ab"); }, block(2)},
        {"setValue 5 over 1", u"x", [](StringW& s) { s.setValue(u"abcde"); }, block(5)},
        {"setValue 1 over 9 shrinks", u"123456789", [](StringW& s) { s.setValue(u"a"); }, block(1)},
        {"assignCount 3 of 6", nullptr, [](StringW& s) { s.assignCount(u"abcdef", 3); }, block(3)},
        {"assignCount 4 of a shorter text", u"xy", [](StringW& s) { s.assignCount(u"ab", 4); },
         block(4)},
        {"assignCount 0", u"xyz", [](StringW& s) { s.assignCount(u"ab", 0); }, block(0)},
        {"appendCount 2 to 3", u"abc", [](StringW& s) { s.appendCount(u"defg", 2); }, block(5)},
        {"appendCount 1 to 4", u"abcd", [](StringW& s) { s.appendCount(u"e", 1); }, block(5)},
        {"appendCount past the text", u"ab", [](StringW& s) { s.appendCount(u"cd", 9); }, block(4)},
        {"appendCount to null", nullptr, [](StringW& s) { s.appendCount(u"cde", 2); }, block(2)},
    };
    for (const Row& r : rows) {
        StringW s(r.start);
        r.op(s);
        ASSERT_NE(s.getValue(), nullptr) << r.name;
        EXPECT_EQ(memCapacity(s.getValue()), r.capacity) << r.name;
    }
}

TEST(StringW, AppendPathOfDotsGivesTheSameTextOnBothBuilds) {
    // The platform's own join leaves stale characters for these under wine;
    // the string must hold a whole, defined path.
    struct Row {
        const char16_t* dir;
        const char16_t* component;
        const char16_t* expected;
    };
    // ".." removes the last component, so "C:/themes/Dark" becomes "C:\themes", and a lone "dir"
    // leaves only the root backslash. "..." is not special and is joined as an ordinary name.
    const Row rows[] = {
        {u"dir", u"..", u"\\"},
        {u"/dir", u"..", u"\\"},
        {u"C:/themes/Dark", u"..", u"C:\\themes"},
        {u"C:/themes", u"...", u"C:\\themes\\..."},
    };
    for (const Row& r : rows) {
        StringW s(r.dir);
        s.appendPath(r.component);
        ASSERT_NE(s.getValue(), nullptr) << show(r.dir);
        EXPECT_EQ(std::u16string(s.getValue()), std::u16string(r.expected)) << show(r.dir);
    }
}

} // namespace
