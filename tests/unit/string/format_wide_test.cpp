// Tests of platform::formatWide: the Windows C runtime's rules on 16-bit text.
//
// Every row carries the text msvcrt produces: on win32 the rows run against
// msvcrt itself (under wine), natively against our formatter, so both builds
// are held to the same texts. Natively, rows marked comparable are also run
// through glibc's swprintf (with %s and %S translated to their wchar_t
// spelling) where C and the runtime agree, so those expectations are checked
// against a second formatter too. tests/differential covers the rules case by
// case; these rows name the ones that matter.
#include "platform/platform.h"
#include "tests/unit/string/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <type_traits>

#ifndef _WIN32
#include <cwchar>
#endif

namespace {

constexpr size_t kBuf = 4096;

struct Formatted {
    int32_t count;
    std::u16string text;
};

Formatted formatAll(const char16_t* fmt, ...) {
    static char16_t buf[kBuf];
    std::fill(buf, buf + kBuf, kSentinel);
    va_list ap;
    va_start(ap, fmt);
    const int32_t count = platform::formatWide(buf, kBuf, fmt, ap);
    va_end(ap);
    const char16_t* begin = buf;
    const char16_t* end = std::find(begin, begin + kBuf, char16_t(0));
    return {count, std::u16string(begin, end == begin + kBuf ? begin : end)};
}

#ifndef _WIN32
// The format as glibc's wide printf spells it: our %s is its %ls, our %S its
// %s, our %c its %lc.
std::wstring glibcFormat(const char16_t* fmt) {
    std::wstring out;
    for (const char16_t* p = fmt; *p != 0; p++) {
        out += wchar_t(*p);
        if (*p != u'%')
            continue;
        p++;
        while (*p != 0 && std::u16string_view(u"-+ #0123456789.*").find(*p) != std::u16string::npos)
            out += wchar_t(*p++);
        bool modifier = false;
        while (*p == u'h' || *p == u'l') {
            modifier = true;
            out += wchar_t(*p++);
        }
        if (*p == 0)
            break;
        if (!modifier && (*p == u's' || *p == u'c'))
            out += L'l';
        out += *p == u'S' && !modifier ? L's' : wchar_t(*p);
    }
    return out;
}

// 16-bit text arguments become wchar_t text that lives as long as the call.
struct GlibcArgs {
    std::deque<std::wstring> keep;
    template <class T> auto operator()(T v) {
        if constexpr (std::is_same_v<T, const char16_t*>) {
            if (v == nullptr)
                return static_cast<const wchar_t*>(nullptr);
            keep.emplace_back(v, v + std::char_traits<char16_t>::length(v));
            return keep.back().c_str();
        } else {
            return v;
        }
    }
};

template <class... Args> std::u16string viaGlibc(const char16_t* fmt, Args... args) {
    GlibcArgs conv;
    const std::wstring wf = glibcFormat(fmt);
    wchar_t out[kBuf];
    const int n = std::swprintf(out, kBuf, wf.c_str(), conv(args)...);
    if (n < 0)
        return u"<glibc refused>";
    std::u16string text;
    for (int i = 0; i < n; i++)
        text += char16_t(out[i]);
    return text;
}
#endif

// Checks one row: our text and count, and natively glibc's text.
// Whether a row is also checked against glibc (natively).
enum class Ref { Glibc, OwnOnly };

template <class... Args>
void expectRow(size_t row, const char16_t* fmt, Ref ref, const char16_t* expected, Args... args) {
    const Formatted got = formatAll(fmt, args...);
    const std::u16string want(expected);
    EXPECT_EQ(got.text, want) << "row " << row << " " << show(fmt) << ": expected " << show(want)
                              << ", got " << show(got.text);
    EXPECT_EQ(got.count, int32_t(want.size())) << "row " << row << " " << show(fmt);
#ifndef _WIN32
    if (ref == Ref::Glibc) {
        const std::u16string ref = viaGlibc(fmt, args...);
        EXPECT_EQ(ref, want) << "row " << row << " " << show(fmt) << ": glibc gives " << show(ref);
    }
#else
    (void)ref;
#endif
}

template <class T> struct Row {
    const char16_t* fmt;
    T value;
    const char16_t* expected;
    bool comparable = true;
};

template <class T> void runRows(const std::initializer_list<Row<T>>& rows) {
    size_t i = 0;
    for (const Row<T>& r : rows)
        expectRow(i++, r.fmt, r.comparable ? Ref::Glibc : Ref::OwnOnly, r.expected, r.value);
}

TEST(FormatWide, SignedIntegers) {
    runRows<int32_t>({
        {u"%d", 0, u"0"},
        {u"%d", INT32_MIN, u"-2147483648"},
        {u"%i", 42, u"42"},
        {u"[%5d]", 42, u"[   42]"},
        {u"[%-5d]", 42, u"[42   ]"},
        {u"%05d", -42, u"-0042"},
        {u"%+d", 5, u"+5"},
        {u"% d", 5, u" 5"},
        {u"%+ d", 5, u"+5"},
        {u"% 05d", 5, u" 0005"},
        {u"%.3d", 7, u"007"},
        {u"%.3d", -7, u"-007"},
        {u"[%.0d]", 0, u"[]"},
        {u"[%5.0d]", 0, u"[     ]"},
        // The runtime keeps the 0 flag beside a precision; C drops it.
        {u"[%08.3d]", 7, u"[00000007]", false},
        {u"[%-05d]", 3, u"[3    ]"},
        {u"%hd", 70000, u"4464"},
        // hh is h there.
        {u"%hhd", 300, u"300", false},
        {u"%I32d", -9, u"-9", false},
        {u"%c", u'x', u"x"},
        {u"[%3c]", u'y', u"[  y]"},
        {u"[%-3c]", u'z', u"[z  ]"},
        {u"%c", 0x20AC, u"\u20AC"},
        {u"%hc", 0x1E9, u"\u00E9", false},
        {u"%lc", 0x3A9, u"\u03A9"},
        {u"100%%", 0, u"100%"},
    });
}

TEST(FormatWide, UnsignedIntegers) {
    runRows<uint32_t>({
        {u"%u", 4294967295u, u"4294967295"},
        {u"%x", 255u, u"ff"},
        {u"%X", 0xABCDEFu, u"ABCDEF"},
        {u"%#x", 255u, u"0xff"},
        {u"%#X", 255u, u"0XFF"},
        {u"%#x", 0u, u"0"},
        {u"%08x", 255u, u"000000ff"},
        {u"%#08x", 255u, u"0x0000ff"},
        {u"[%#8x]", 255u, u"[    0xff]"},
        {u"%.4x", 10u, u"000a"},
        {u"[%.0x]", 0u, u"[]"},
        {u"%o", 8u, u"10"},
        {u"%#o", 8u, u"010"},
        {u"%#o", 0u, u"0"},
        // The # of %o adds its 0 to a digit that is there.
        {u"%#.0o", 0u, u"", false},
        {u"%#.3o", 8u, u"010"},
        {u"%hu", 65537u, u"1"},
        {u"%hhx", 0x1FFu, u"1ff", false},
        {u"%+u", 5u, u"5"},
        {u"% x", 255u, u"ff"},
    });
}

TEST(FormatWide, SixtyFourBitIntegers) {
    runRows<int64_t>({
        {u"%lld", INT64_MIN, u"-9223372036854775808"},
        {u"%lld", INT64_MAX, u"9223372036854775807"},
        {u"%llx", -1, u"ffffffffffffffff"},
        {u"%llu", -1, u"18446744073709551615"},
        {u"%I64d", int64_t(1) << 40, u"1099511627776", false},
        {u"%I64X", int64_t(0xDEADBEEF) << 8, u"DEADBEEF00", false},
        {u"%+020lld", -123456789012345, u"-0000123456789012345"},
        // No later size takes the 64 bits back, as the runtime reads them.
        {u"%I64hd", 0x300000001, u"12884901889", false},
        {u"%llld", 0x300000001, u"12884901889", false},
        {u"%jhx", 0x300000001, u"300000001", false},
        {u"%I64I32d", 0x300000001, u"12884901889", false},
    });
}

TEST(FormatWide, PointerSizesOnlySizeIntegers) {
    // z and t, like I, size only d i o u x X; before anything else they are
    // letters that print themselves, and the text argument is not read.
    expectRow(0, u"%zs|%s", Ref::OwnOnly, u"zs|read", u"read");
    expectRow(1, u"%te|%s", Ref::OwnOnly, u"te|read", u"read");
    expectRow(2, u"%zu|%s", Ref::OwnOnly, u"77|read", size_t(77), u"read");
    // Signed at a pointer's width: a negative value keeps its sign.
    expectRow(3, u"%zd|%ti|%s", Ref::OwnOnly, u"-5|-6|read", ptrdiff_t(-5), ptrdiff_t(-6), u"read");
}

TEST(FormatWide, LongIsTheBuildsLong) {
    // l reads a long as C does (32 bits on Windows, 64 natively): the next
    // argument must still be found where it is.
    const Formatted got = formatAll(u"%ld|%lu|%lx|%d", long(-5), 7ul, 255ul, 9);
    EXPECT_EQ(got.text, u"-5|7|ff|9");
}

TEST(FormatWide, Doubles) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    runRows<double>({
        {u"%f", 3.14159, u"3.141590"},
        {u"%.2f", 2.5, u"2.50"},
        {u"%lf", 0.25, u"0.250000"},
        {u"[%10.3f]", -1.5, u"[    -1.500]"},
        // Ties round away from zero (C: to even).
        {u"[%-10.1f]", 1.25, u"[1.3       ]", false},
        {u"%010.2f", -3.14159, u"-000003.14"},
        {u"%+.0f", 2.5, u"+3", false},
        {u"%.0f", 3.5, u"4"},
        {u"%#.0f", 3.0, u"3."},
        {u"% f", 1.0, u" 1.000000"},
        {u"%.20f", 0.1, u"0.10000000000000000555"},
        {u"%f", 1e20, u"100000000000000000000.000000"},
        // Three exponent digits at least.
        {u"%e", 12345.678, u"1.234568e+004", false},
        {u"%E", 0.000123, u"1.230000E-004", false},
        {u"%012.3e", -12345.678, u"-01.235e+004", false},
        {u"%e", 1e300, u"1.000000e+300"},
        {u"%g", 0.0001, u"0.0001"},
        {u"%g", 0.00001, u"1e-005", false},
        {u"%g", 123456789.0, u"1.23457e+008", false},
        {u"%G", 1e-10, u"1E-010", false},
        {u"%#g", 1.0, u"1.00000"},
        {u"%.3g", 2.0, u"2"},
        // Infinity and NaN as the runtime spells them, rounded like digits.
        {u"%f", kInf, u"1.#INF00", false},
        {u"[%010f]", -kInf, u"[-01.#INF00]", false},
        {u"%.2f", kInf, u"1.#J", false},
        {u"%e", kNaN, u"1.#QNAN0e+000", false},
        {u"%g", -kNaN, u"-1.#IND", false},
        {u"%a", 1.0, u"0x1.0000000000000p+0", false},
        {u"%A", -0.5, u"-0X1.0000000000000P-1", false},
        {u"%012.0a", 1.0, u"0x0000001p+0", false},
        {u"%.3a", 1.0, u"0x1.000p+0"},
    });
}

TEST(FormatWide, PrecisionBeyondEveryDoublesDigits) {
    // Past the exact expansion the digits are zeros: they are supplied without
    // a larger buffer.
    const std::u16string fixed = u"1." + std::u16string(1500, u'0');
    expectRow(0, u"%.1500f", Ref::Glibc, fixed.c_str(), 1.0);
    const std::u16string expo = u"2." + std::u16string(1500, u'0') + u"e+000";
    expectRow(1, u"%.1500e", Ref::OwnOnly, expo.c_str(), 2.0);
    expectRow(2, u"%.1500g", Ref::Glibc, u"0.5", 0.5);
    const std::u16string upper = u"-2.5" + std::u16string(1499, u'0') + u"E-001";
    expectRow(3, u"%.1500E", Ref::OwnOnly, upper.c_str(), -0.25);
    // 2^-1074 has exactly 1074 digits after the point, the last ten 3447265625.
    const Formatted denorm = formatAll(u"%.1100f", 4.9406564584124654e-324);
    ASSERT_EQ(denorm.text.size(), 1102u);
    EXPECT_EQ(denorm.text.substr(0, 330), u"0." + std::u16string(323, u'0') + u"49406");
    EXPECT_EQ(denorm.text.substr(1066, 10), u"3447265625");
    EXPECT_EQ(denorm.text.substr(1076), std::u16string(26, u'0'));
}

TEST(FormatWide, WidthAndPrecisionFromArguments) {
    struct StarRow {
        const char16_t* fmt;
        int a, b, c;
        const char16_t* expected;
    };
    const StarRow rows[] = {
        {u"[%*d]", 5, 42, 0, u"[   42]"},   {u"[%*d]", -4, 9, 0, u"[9   ]"},
        {u"[%-*d]", 4, 9, 0, u"[9   ]"},    {u"[%*.*d]", 6, 3, 7, u"[   007]"},
        {u"[%.*d]", -1, 5, 0, u"[5]"},      {u"[%.*d]", 0, 0, 0, u"[]"},
        {u"[%0*d]", 5, -42, 0, u"[-0042]"}, {u"[%*c]", 3, u'q', 0, u"[  q]"},
        {u"[%*d|%d]", 3, 1, 2, u"[  1|2]"},
    };
    size_t i = 0;
    for (const StarRow& r : rows)
        expectRow(i++, r.fmt, Ref::Glibc, r.expected, r.a, r.b, r.c);
}

TEST(FormatWide, WideText) {
    runRows<const char16_t*>({
        {u"%s", u"hello", u"hello"},
        {u"%.3s", u"hello", u"hel"},
        {u"[%8s]", u"hello", u"[   hello]"},
        {u"[%-8s]", u"hello", u"[hello   ]"},
        {u"[%3s]", u"hello", u"[hello]"},
        {u"[%5s]", u"\u00E9\u20AC", u"[   \u00E9\u20AC]"},
        {u"%ls", u"wide", u"wide"},
        {u"%lS", u"wide", u"wide", false},
        {u"%s", nullptr, u"(null)"},
        {u"[%8s]", nullptr, u"[  (null)]"},
        // A cut null text: glibc prints nothing here, the Windows runtime the cut.
        {u"%.2s", nullptr, u"(n", false},
    });
}

TEST(FormatWide, NarrowText) {
    runRows<const char*>({
        {u"%S", "abc", u"abc"},
        {u"%.2S", "abc", u"ab"},
        {u"[%5S]", "abc", u"[  abc]"},
        {u"%S", nullptr, u"(null)"},
        {u"%hs", "narrow", u"narrow", false},
        // Bytes are widened as they are, identically on both builds.
        {u"%S", "caf\xE9", u"caf\u00E9", false},
    });
}

TEST(FormatWide, PrecisionReadsNoFurtherThanItAllows) {
    // Neither array is terminated: a precision bounds the read.
    const char narrow[3] = {'x', 'y', 'z'};
    const char16_t wide[3] = {u'p', u'q', u'r'};
    EXPECT_EQ(formatAll(u"%.3S|%.2s", narrow, wide).text, u"xyz|pq");
}

TEST(FormatWide, PointersAreUpperHexOfThePointersWidth) {
    const int digits = 2 * int(sizeof(void*));
    const std::u16string zeros(size_t(digits - 4), u'0');
    EXPECT_EQ(formatAll(u"%p", reinterpret_cast<void*>(0x12AB)).text, zeros + u"12AB");
    EXPECT_EQ(formatAll(u"%p", nullptr).text, std::u16string(size_t(digits), u'0'));
    EXPECT_EQ(formatAll(u"[%-*p]", digits + 2, reinterpret_cast<void*>(0x1)).text,
              u"[" + std::u16string(size_t(digits - 1), u'0') + u"1  ]");
}

TEST(FormatWide, MixedConversionsTakeTheirArgumentsInOrder) {
    expectRow(0, u"%s=%d (%S) %c%% %.1f %x", Ref::Glibc, u"key=5 (n) x% 2.5 1f", u"key", 5, "n",
              u'x', 2.5, 31u);
}

int32_t formatInto(char16_t* buf, size_t n, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int32_t r = platform::formatWide(buf, n, fmt, ap);
    va_end(ap);
    return r;
}

TEST(FormatWide, SmallBufferHoldsTheStartAndCountsTheWhole) {
    struct Case {
        size_t n;
        const char16_t* written;
    };
    const Case cases[] = {
        {1, u""}, {2, u"h"}, {8, u"hello 4"}, {9, u"hello 42"}, {16, u"hello 42"}};
    for (const Case& c : cases) {
        char16_t buf[20];
        std::fill(buf, buf + 20, kSentinel);
        const int32_t got = formatInto(buf, c.n, u"hello %d", 42);
        const std::u16string want(c.written);
        EXPECT_EQ(got, 8) << "n=" << c.n;
        EXPECT_EQ(std::u16string(buf), want) << "n=" << c.n;
        for (size_t i = want.size() + 1; i < 20; i++)
            EXPECT_EQ(buf[i], kSentinel) << "n=" << c.n << ": slot " << i << " written";
    }
}

TEST(FormatWide, TheCountDoesNotDependOnTheBufferSize) {
    // A field cut by the buffer, among them a left-aligned character 0 whose
    // field writes a 0 where the text before it ends: every size answers the
    // whole count, and nothing is written past the buffer.
    struct Case {
        const char16_t* fmt;
        int c;
        int32_t count;
    };
    const Case cases[] = {
        {u"%-7c", 0, 7}, {u"ab%-7c", 0, 9}, {u"%-3c|%s", 0, 8}, {u"%7c", 'x', 7}, {u"%-7c", 'x', 7},
    };
    for (const Case& c : cases) {
        for (size_t n = 0; n <= 12; n++) {
            char16_t buf[16];
            std::fill(buf, buf + 16, kSentinel);
            EXPECT_EQ(formatInto(buf, n, c.fmt, c.c, u"tail"), c.count)
                << show(c.fmt) << " into " << n;
            for (size_t i = n; i < 16; i++)
                EXPECT_EQ(buf[i], kSentinel) << show(c.fmt) << " into " << n << ": slot " << i;
            if (n > 0) {
                EXPECT_NE(std::find(buf, buf + n, char16_t(0)), buf + n)
                    << show(c.fmt) << " into " << n << ": no terminator";
            }
        }
    }
}

TEST(FormatWide, ZeroSizeWritesNothing) {
    char16_t buf[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(formatInto(buf, 0, u"abc%d", 12), 5);
    EXPECT_EQ(buf[0], kSentinel);
    EXPECT_EQ(formatInto(nullptr, 0, u"%s", u"measure"), 7);
    // A wide padding into a small buffer is counted, not written.
    EXPECT_EQ(formatInto(buf, 3, u"%100d", 1), 100);
    EXPECT_EQ(std::u16string(buf), u"  ");
    EXPECT_EQ(buf[3], kSentinel);
}

TEST(FormatWide, WhatIsNoConversionPrintsAsTheRuntimePrintsIt) {
    // Nothing is refused: a letter that is no conversion prints itself and
    // takes no argument, a format that ends inside a conversion ends there,
    // and a % after flags or a width starts the conversion again.
    struct Case {
        const char16_t* fmt;
        const char16_t* expected;
    };
    const Case rows[] = {
        {u"%", u""},        {u"abc%", u"abc"},   {u"%5", u""},      {u"%.", u""},
        {u"abc%-", u"abc"}, {u"x%l", u"x"},      {u"x%I64", u"x"},  {u"x%I", u"xI"},
        {u"%y|%d", u"y|1"}, {u"ok %q", u"ok q"}, {u"%I6d", u"I6d"}, {u"%5%", u""},
        {u"%5%%d", u"%d"},  {u"%+%|%d", u"|1"},  {u"%qd", u"qd"},   {u"%F", u""},
    };
    size_t i = 0;
    for (const Case& r : rows) {
        char16_t buf[32];
        std::fill(buf, buf + 32, kSentinel);
        const int32_t got = formatInto(buf, 32, r.fmt, 1, 2, 3);
        const std::u16string want(r.expected);
        EXPECT_EQ(std::u16string(buf), want) << "row " << i << " " << show(r.fmt);
        EXPECT_EQ(got, int32_t(want.size())) << "row " << i << " " << show(r.fmt);
        i++;
    }
    EXPECT_LT(formatInto(nullptr, 0, nullptr), 0) << "null format";
    char16_t buf[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    EXPECT_LT(formatInto(buf, 4, nullptr), 0) << "null format into a buffer";
    EXPECT_EQ(buf[0], 0) << "a null format leaves empty text";
    EXPECT_EQ(buf[1], kSentinel);
}

#ifndef _WIN32
TEST(FormatWide, CountsPastTheAnswersRangeAreRefused) {
    // The answer must stay a 32-bit count: such a text is refused, and the
    // buffer then holds empty text. (msvcrt refuses far shorter ones: under
    // wine _vscwprintf answers -1 for "%2147483646d".)
    EXPECT_EQ(formatInto(nullptr, 0, u"%2147483646d", 1), 2147483646);
    // The count is held at the range while it is read: leading digits of
    // exactly 2147483647 followed by more are past it like any other.
    for (const char16_t* fmt : {u"%99999999999d", u"%.99999999999d", u"%2147483647d%d",
                                u"%21474836470d", u"%.21474836470d"}) {
        char16_t buf[8];
        std::fill(buf, buf + 8, kSentinel);
        EXPECT_LT(formatInto(buf, 8, fmt, 1, 2), 0) << show(fmt);
        EXPECT_EQ(buf[0], 0) << show(fmt);
        EXPECT_LT(formatInto(nullptr, 0, fmt, 1, 2), 0) << show(fmt) << " measured";
    }
}

// %a of an infinity or a NaN has no hexadecimal digits: it is written as %e
// writes it (%A as %E). Wine's msvcrt mixes the two forms.
TEST(FormatWide, HexadecimalFormOfASpecialValueIsTheExponentForm) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    expectRow(0, u"%a", Ref::OwnOnly, u"1.#INF00e+000", kInf);
    expectRow(1, u"[%-15A]", Ref::OwnOnly, u"[-1.#INF00E+000 ]", -kInf);
    expectRow(2, u"%.2a", Ref::OwnOnly, u"1.#Re+000", kNaN);
}
#endif

} // namespace
