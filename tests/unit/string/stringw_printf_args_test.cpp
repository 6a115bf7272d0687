// StringW::printf's estimate steps over the arguments as the formatter reads
// them: after a conversion the estimate does not know (a double, a 64-bit
// integer, a * width, a letter that is no conversion) a later %s must still
// find its own text. Every lead conversion is followed by every follower and
// a last "|%s"; the text must be the formatter's, piece by piece, and the
// estimate the sum of the pieces' estimates (seen through the overflow
// report). On i686 a double and a 64-bit integer take two words, so the
// rows hold the walk to the sizes too.
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "platform/platform.h"
#include "tests/support/report_capture.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace {

const std::string kUndefined =
    ReportCapture::text("undefined format passed to stringprintf!", "0", "bfc/string/StringW", 263);
const std::string kOverflow =
    ReportCapture::text("String.printf overflow", "real_len <= length", "bfc/string/StringW", 278);

// The arguments a piece passes, with the types the formatter reads them as.
using Args = std::variant<std::tuple<>, std::tuple<int>, std::tuple<long long>, std::tuple<double>,
                          std::tuple<int, int>, std::tuple<int, double>, std::tuple<size_t>,
                          std::tuple<const void*>, std::tuple<const char16_t*>,
                          std::tuple<int, int, const char16_t*>, std::tuple<const char*>>;

struct Piece {
    const char16_t* format;
    Args args;
    int64_t estimate; // what the estimate counts for this piece
    int undefined;    // undefined conversions it reports
};

std::u16string formatted(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list measure;
    va_copy(measure, ap);
    const int32_t n = platform::formatWide(nullptr, 0, format, measure);
    va_end(measure);
    std::u16string out;
    if (n >= 0) {
        std::vector<char16_t> buf(size_t(n) + 1);
        platform::formatWide(buf.data(), buf.size(), format, ap);
        out.assign(buf.data(), size_t(n));
    }
    va_end(ap);
    return out;
}

template <class Tuple> std::u16string alone(const char16_t* format, const Tuple& args) {
    return std::apply([&](auto... a) { return formatted(format, a...); }, args);
}

const char16_t* const kTail = u"tail";

// The leads: conversions the estimate does not know, or counts differently
// from what the formatter reads.
std::vector<Piece> leads() {
    const char16_t* const wide = u"wide";
    const char* const narrow = "narrow";
    return {
        {u"%e", std::tuple<double>(1.0), 0, 1},
        {u"%E", std::tuple<double>(-2.5e-7), 0, 1},
        {u"%.3e", std::tuple<double>(12345.678), 0, 1},
        {u"%g", std::tuple<double>(0.0001), 0, 1},
        {u"%G", std::tuple<double>(1e300), 0, 1},
        {u"%a", std::tuple<double>(1.25), 0, 1},
        {u"%A", std::tuple<double>(-0.5), 0, 1},
        {u"%lf", std::tuple<double>(3.5), 1, 1},
        {u"%Lg", std::tuple<double>(2.0), 1, 1},
        {u"%-10.2f", std::tuple<double>(7.125), 5, 1},
        {u"%f", std::tuple<double>(0.25), 64, 0},
        {u"%I64d", std::tuple<long long>(0x123400000000LL), 3, 1},
        {u"%I64x", std::tuple<long long>(0x123400000000LL), 3, 1},
        {u"%I64u", std::tuple<long long>(-1LL), 3, 1},
        {u"%lld", std::tuple<long long>(-0x7654321012345LL), 2, 1},
        {u"%llx", std::tuple<long long>(0xABCD00000000LL), 2, 1},
        {u"%jd", std::tuple<long long>(0x500000000LL), 1, 1},
        {u"%I64hd", std::tuple<long long>(0x300000001LL), 4, 1},
        {u"%zu", std::tuple<size_t>(123456), 1, 1},
        {u"%*d", std::tuple<int, int>(6, 42), 1, 1},
        {u"%.*f", std::tuple<int, double>(2, 9.875), 1, 1},
        {u"%-*.*s", std::tuple<int, int, const char16_t*>(9, 3, u"abcdef"), 4, 1},
        {u"%Ix", std::tuple<size_t>(0xBEEF), 1, 1},
        // z and t take a pointer's width before every integer letter.
        {u"%zd", std::tuple<size_t>(0x7654321), 1, 1},
        {u"%ti", std::tuple<size_t>(0x1234567), 1, 1},
        {u"%zo", std::tuple<size_t>(0777), 1, 1},
        {u"%tX", std::tuple<size_t>(0xFACE), 1, 1},
        {u"%llld", std::tuple<long long>(0x700000000LL), 3, 1},
        {u"%wc", std::tuple<int>(0x20AC), 1, 1},
        {u"%p", std::tuple<const void*>(&kTail), 0, 1},
        {u"%o", std::tuple<int>(8), 0, 1},
        {u"%C", std::tuple<int>('k'), 0, 1},
        {u"%ls", std::tuple<const char16_t*>(wide), 1, 1},
        {u"%hs", std::tuple<const char*>(narrow), 1, 1},
        // A letter that is no conversion, or a % that starts again: the
        // formatter reads nothing for the first, an int for "%5%d".
        {u"%y", std::tuple<>(), 0, 1},
        {u"%5%d", std::tuple<int>(31), 2, 0},
        // The formatter reads no text for this s ('.' ends its conversion).
        {u"%5.5.5s", std::tuple<>(), 0, 0},
        {u"%5.5.5S", std::tuple<>(), 0, 0},
    };
}

std::vector<Piece> followers() {
    return {
        {u"%s", std::tuple<const char16_t*>(u"x"), 1, 0},
        {u"%S", std::tuple<const char*>("nar"), 3, 0},
        {u"%d", std::tuple<int>(16), 64, 0},
        {u"%x", std::tuple<int>(255), 32, 0},
        {u"%c", std::tuple<int>('q'), 1, 0},
        {u"%f", std::tuple<double>(0.5), 64, 0},
        {u"%e", std::tuple<double>(2.0), 0, 1},
        {u"%I64x", std::tuple<long long>(0x1000000002LL), 3, 1},
    };
}

TEST(StringWPrintfArguments, EveryConversionIsSteppedAsTheFormatterReadsIt) {
    for (const Piece& lead : leads()) {
        for (const Piece& follow : followers()) {
            const std::u16string format = concat({lead.format, follow.format, u"|%s"});
            SCOPED_TRACE(show(format));
            std::visit(
                [&](const auto& a, const auto& b) {
                    const std::u16string expected =
                        concat({alone(lead.format, a), alone(follow.format, b), u"|tail"});
                    const auto all = std::tuple_cat(a, b, std::make_tuple(kTail));
                    EXPECT_EQ(alone(format.c_str(), all), expected) << "the formatter itself";

                    ReportCapture reports;
                    StringW s;
                    const int32_t got =
                        std::apply([&](auto... x) { return s.printf(format.c_str(), x...); }, all);
                    EXPECT_EQ(got, int32_t(expected.size()));
                    ASSERT_NE(s.getValue(), nullptr);
                    EXPECT_EQ(std::u16string(s.getValue()), expected)
                        << "got " << show(s.getValue());
                    const int64_t estimate = lead.estimate + follow.estimate + 5;
                    std::vector<std::string> want(size_t(lead.undefined + follow.undefined),
                                                  kUndefined);
                    if (int64_t(expected.size()) > estimate)
                        want.push_back(kOverflow);
                    EXPECT_EQ(reports.texts, want) << "estimate " << estimate;
                },
                lead.args, follow.args);
        }
    }
}

// The two faults as they were seen: a SEGV natively, a page fault under wine.
TEST(StringWPrintfArguments, ADoubleOrA64BitIntegerBeforeAText) {
    ReportCapture reports;
    StringW s;
    EXPECT_EQ(s.printf(u"%e%s%d", 1.0, u"x", 16), 16);
    EXPECT_EQ(std::u16string(s.getValue()), u"1.000000e+000x16");
    StringW t;
    EXPECT_EQ(t.printf(u"%I64d%s", 0x123400000000LL, u"tail"), 18);
    EXPECT_EQ(std::u16string(t.getValue()), u"20014547599360tail");
    EXPECT_EQ(reports.texts, (std::vector<std::string>{kUndefined, kUndefined, kOverflow}));
}

} // namespace
