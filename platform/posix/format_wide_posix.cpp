// platform/posix wide formatting: formatWide by the Windows C runtime's rules.
//
// The win32 build formats through msvcrt itself; this formatter gives the
// POSIX build the same texts, so that a string formatted by the module reads
// the same on both builds. The rules are msvcrt's, as its answers under wine
// show them (tests/differential holds the two side by side), among them:
//
//   u"%s"      16-bit text              (u"ab")          -> "ab"
//   u"%S"      8-bit text, each byte    ("ab")           -> "ab"
//              widened as is (Latin-1)
//   u"%05s"    the 0 flag pads text     (u"ab")          -> "000ab"
//   u"%.1s"    at most 1 character      (u"ab")          -> "a"
//   u"%s"      null text pointer        (nullptr)        -> "(null)"
//   u"%c"      16-bit char as int       (u'x')           -> "x"
//   u"%.0c"    precision 0 prints none  (u'x')           -> ""
//   u"%07.3d"  zeros and a precision    (42)             -> "0000042"
//   u"%#x"     unsigned, hex            (255u)           -> "0xff"
//   u"%I64d"   64-bit (ll and j too)    (int64_t(1)<<40) -> "1099511627776"
//   u"%ld"     32-bit, as long is there (5)              -> "5"
//   u"%.0f"    ties round away from 0   (2.5)            -> "3"
//   u"%e"      three exponent digits    (1.5)            -> "1.500000e+000"
//   u"%f"      infinity                 (1/0.)           -> "1.#INF00"
//   u"%p"      the pointer's digits, upper case, as text: a precision cuts
//              them, the 0 flag does not pad ((void*)0x1234, i686) -> "00001234"
//   u"%#p"     the same after "0X"
//   u"%*.*d"   width and precision from int arguments
//   u"%%"      a percent sign; "%5%" drops the "%5" and starts again at its
//              second %, so "%5%%d" prints "%d"
//   u"%y"      a letter that is no conversion prints itself
//   u"abc%"    a format that ends inside a conversion ends there -> "abc"
//
//   u"%a"      hexadecimal significand  (1.25)           -> "0x1.4000000000000p+0"
//
//   u"%I64hd"  64 bits: ll, j and I64 are not undone by a later size
//   u"%zs"     z and t size only d i o u x X, else they print -> "zs"
//
// h selects 8-bit and l or w 16-bit text and characters, on s, S, c and C
// alike; L, F and N mean nothing. Nothing is allocated: the text goes into the caller's buffer
// only. The digits of floating-point conversions are the exact decimal expansion of the double,
// which the C library's snprintf gives; rounding is ours.
#include "platform/posix/format_wide_posix.h"

#include "platform/format_args.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform {
namespace posix {
namespace {

constexpr int64_t kMaxCount = INT32_MAX;
// Significant digits that hold the exact expansion of every double (the
// longest, of the smallest subnormals, has 767).
constexpr int kExactDigits = 780;

// Where the characters go. pos counts every character the text has, written
// or not; only the first n - 1 reach the buffer.
struct Sink {
    char16_t* buf;
    size_t n;
    int64_t pos = 0;

    void put(char16_t c) {
        if (static_cast<uint64_t>(pos) + 1 < n)
            buf[pos] = c;
        pos++;
    }
    void repeat(char16_t c, int64_t count) {
        if (count <= 0)
            return;
        if (static_cast<uint64_t>(pos) + 1 < n) {
            const uint64_t room = n - 1 - static_cast<uint64_t>(pos);
            const int64_t fill =
                static_cast<uint64_t>(count) < room ? count : static_cast<int64_t>(room);
            for (int64_t i = 0; i < fill; i++)
                buf[pos + i] = c;
        }
        pos += count;
    }
    template <class Char> void text(const Char* s, int64_t count) {
        for (int64_t i = 0; i < count; i++)
            put(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(s[i])));
    }
};

struct Spec {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool hash = false;
    bool zero = false;
    int64_t width = 0;
    int64_t precision = -1; // -1: none given
    FormatIntSize size = FormatIntSize::Int;
    bool anything = false; // flags, width, precision or size given
};

// A field of body characters, after a lead (sign or 0x) that zero padding
// goes behind. The 0 flag pads with zeros whatever the conversion, unless -.
struct Layout {
    int64_t left = 0;
    int64_t zeros = 0;
    int64_t right = 0;
};

Layout layout(const Spec& spec, int64_t length, bool zeroAllowed = true) {
    Layout l;
    const int64_t gap = spec.width - length;
    if (gap <= 0)
        return l;
    if (spec.minus)
        l.right = gap;
    else if (spec.zero && zeroAllowed)
        l.zeros = gap;
    else
        l.left = gap;
    return l;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads a decimal count, held at the 32-bit range.
int64_t readCount(const char16_t*& p) {
    int64_t v = 0;
    while (isDigit(*p)) {
        if (v <= kMaxCount)
            v = v * 10 + (*p - u'0');
        p++;
    }
    return v;
}

void integer(Sink& out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
             bool upper, bool isSigned) {
    char16_t digits[24];
    int ndigits = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[ndigits++] = static_cast<char16_t>(set[v % base]);
    if (magnitude == 0 && spec.precision != 0)
        digits[ndigits++] = u'0';
    int64_t precisionZeros = spec.precision > ndigits ? spec.precision - ndigits : 0;
    // # puts a 0 before the octal digits of a value that has any. (The
    // leading digit of a value that is not 0 is never 0: the last test only
    // states what the rule asks.)
    if (spec.hash && base == 8 && magnitude != 0 && precisionZeros == 0 &&
        digits[ndigits - 1] != u'0')
        precisionZeros = 1;

    char16_t sign = 0;
    if (isSigned) {
        if (negative)
            sign = u'-';
        else if (spec.plus)
            sign = u'+';
        else if (spec.space)
            sign = u' ';
    }
    const bool prefix = spec.hash && base == 16 && magnitude != 0;
    const int64_t body = (sign != 0 ? 1 : 0) + (prefix ? 2 : 0) + precisionZeros + ndigits;
    const Layout l = layout(spec, body);
    out.repeat(u' ', l.left);
    if (sign != 0)
        out.put(sign);
    if (prefix) {
        out.put(u'0');
        out.put(upper ? u'X' : u'x');
    }
    out.repeat(u'0', l.zeros + precisionZeros);
    while (ndigits > 0)
        out.put(digits[--ndigits]);
    out.repeat(u' ', l.right);
}

template <class Char> void text(Sink& out, const Spec& spec, const Char* s) {
    static const Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (s == nullptr)
        s = kNull;
    // With a precision the text need not be terminated within it.
    int64_t len = 0;
    while ((spec.precision < 0 || len < spec.precision) && s[len] != 0)
        len++;
    const Layout l = layout(spec, len);
    out.repeat(u' ', l.left);
    out.repeat(u'0', l.zeros);
    out.text(s, len);
    out.repeat(u' ', l.right);
}

void character(Sink& out, const Spec& spec, char16_t c) {
    const int64_t len = spec.precision == 0 ? 0 : 1;
    const Layout l = layout(spec, len);
    out.repeat(u' ', l.left);
    out.repeat(u'0', l.zeros);
    if (len != 0)
        out.put(c);
    out.repeat(u' ', l.right);
}

// The pointer's digits (with # and not null, after "0X") are a text: a precision cuts it,
// and the width pads it with spaces only.
void pointer(Sink& out, const Spec& spec, uintptr_t address, int32_t pointerDigits) {
    char16_t digits[2 + 2 * sizeof(uint64_t)];
    int64_t len = 0;
    if (spec.hash && address != 0) {
        digits[len++] = u'0';
        digits[len++] = u'X';
    }
    const char* set = "0123456789ABCDEF";
    for (int32_t i = pointerDigits - 1; i >= 0; i--)
        digits[len++] = static_cast<char16_t>(set[(address >> (4 * i)) & 0xF]);
    if (spec.precision >= 0 && spec.precision < len)
        len = spec.precision;
    const Layout l = layout(spec, len, false);
    out.repeat(u' ', l.left);
    out.text(digits, len);
    out.repeat(u' ', l.right);
}

// ---- floating point ---------------------------------------------------------

// A decimal number: digits d[0] d[1] ... with the point after the first
// (value d[0].d[1]d[2]... x 10^exponent). Digits past `count` are zero.
// Infinity and NaN are the runtime's "1#INF", "1#QNAN", "1#IND", rounded as
// if those characters were digits.
struct Decimal {
    char digits[kExactDigits + 8];
    int count = 0;
    int exponent = 0;

    char at(int i) const { return i < count ? digits[i] : '0'; }

    // Rounds to `keep` digits, ties away from zero (the expansion is exact,
    // so a 5 in the first dropped place is at least half).
    void round(int keep) {
        if (keep < 0) {
            count = 0;
            return;
        }
        if (keep >= count)
            return;
        const bool up = digits[keep] >= '5';
        count = keep;
        if (!up)
            return;
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            i--;
        }
        if (i >= 0) {
            digits[i]++;
            return;
        }
        // 9.99 became 10.0: one more digit in front.
        std::memmove(digits + 1, digits, static_cast<size_t>(count));
        digits[0] = '1';
        count++;
        exponent++;
    }
};

// The exact digits of |value|.
void decimalOf(double value, Decimal& d) {
    char buf[kExactDigits + 16];
    std::snprintf(buf, sizeof buf, "%.*e", kExactDigits - 1, std::fabs(value));
    // "d.ddd...e+XX"
    d.count = 0;
    const char* p = buf;
    for (; *p != 'e'; p++)
        if (*p != '.')
            d.digits[d.count++] = *p;
    d.exponent = std::atoi(p + 1);
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        d.count--;
    if (value == 0.0) {
        d.count = 1;
        d.exponent = 0;
    }
}

void specialOf(double value, Decimal& d) {
    const char* s = std::isinf(value) ? "1#INF" : (std::signbit(value) ? "1#IND" : "1#QNAN");
    d.count = static_cast<int>(std::strlen(s));
    std::memcpy(d.digits, s, static_cast<size_t>(d.count));
    d.exponent = 0;
}

// The body of a floating-point conversion, without sign and padding.
struct FloatBody {
    char16_t text[kExactDigits + 1200];
    int64_t length = 0;
    void put(char c) { text[length++] = static_cast<char16_t>(c); }
};

void fixedBody(FloatBody& b, const Decimal& d, int64_t precision, bool point) {
    // Integer part: digits with place value 10^exponent down to 10^0.
    if (d.exponent < 0) {
        b.put('0');
    } else {
        for (int i = 0; i <= d.exponent; i++)
            b.put(d.at(i));
    }
    if (precision > 0 || point)
        b.put('.');
    for (int64_t k = 1; k <= precision; k++) {
        const int64_t i = d.exponent + k;
        b.put(i < 0 ? '0' : d.at(static_cast<int>(i)));
    }
}

void exponentBody(FloatBody& b, const Decimal& d, int64_t precision, bool point, bool upper) {
    b.put(d.at(0));
    if (precision > 0 || point)
        b.put('.');
    for (int64_t k = 1; k <= precision; k++)
        b.put(d.at(static_cast<int>(k)));
    b.put(upper ? 'E' : 'e');
    int e = d.exponent;
    b.put(e < 0 ? '-' : '+');
    if (e < 0)
        e = -e;
    char exp[8];
    const int len = std::snprintf(exp, sizeof exp, "%03d", e);
    for (int i = 0; i < len; i++)
        b.put(exp[i]);
}

// Drops the zeros after the point, and the point when nothing follows it.
void trimFraction(FloatBody& b) {
    int64_t point = -1;
    int64_t end = b.length;
    for (int64_t i = 0; i < b.length; i++) {
        if (b.text[i] == u'.')
            point = i;
        if (b.text[i] == u'e' || b.text[i] == u'E') {
            end = i;
            break;
        }
    }
    if (point < 0)
        return;
    int64_t cut = end;
    while (cut > point + 1 && b.text[cut - 1] == u'0')
        cut--;
    if (cut == point + 1)
        cut = point;
    const int64_t tail = b.length - end;
    for (int64_t i = 0; i < tail; i++)
        b.text[cut + i] = b.text[end + i];
    b.length = cut + tail;
}

// Precisions beyond this are served as zeros after it, so the body stays in
// its buffer whatever the format asks.
constexpr int64_t kMaxBodyPrecision = 1100;

void floating(Sink& out, const Spec& spec, char16_t conv, double value) {
    Decimal d;
    FloatBody b;
    const bool finite = std::isfinite(value);
    if (finite)
        decimalOf(value, d);
    else
        specialOf(value, d);
    b.length = 0;
    int64_t precision = spec.precision < 0 ? 6 : spec.precision;
    int64_t extraZeros = 0;
    const bool upper = conv == u'E' || conv == u'G';
    if (conv == u'g' || conv == u'G') {
        if (precision == 0)
            precision = 1;
        if (precision > kMaxBodyPrecision)
            precision = kMaxBodyPrecision;
        Decimal r = d;
        r.round(static_cast<int>(precision));
        const int x = r.exponent;
        // A special value's digits ("1#INF") stand at exponent 0, so it takes
        // the fixed form: the exponent form is only ever of a finite value.
        if (x < -4 || x >= precision) {
            exponentBody(b, r, precision - 1, spec.hash && finite, upper);
        } else {
            d.round(static_cast<int>(precision));
            fixedBody(b, d, precision - 1 - x, spec.hash && finite);
        }
        if (!spec.hash || !finite)
            trimFraction(b);
    } else {
        if (precision > kMaxBodyPrecision) {
            extraZeros = precision - kMaxBodyPrecision;
            precision = kMaxBodyPrecision;
        }
        const bool point = spec.hash && finite;
        if (conv == u'f') {
            d.round(static_cast<int>(d.exponent + 1 + precision));
            if (d.count == 0) {
                d.count = 1;
                d.digits[0] = '0';
                d.exponent = 0;
            }
            fixedBody(b, d, precision, point);
        } else {
            d.round(static_cast<int>(precision + 1));
            exponentBody(b, d, precision, point, upper);
        }
    }

    char16_t sign = 0;
    if (std::signbit(value))
        sign = u'-';
    else if (spec.plus)
        sign = u'+';
    else if (spec.space)
        sign = u' ';
    // The zeros beyond the body's precision go before its exponent.
    int64_t expAt = b.length;
    if (extraZeros > 0) {
        for (int64_t i = 0; i < b.length; i++)
            if (b.text[i] == u'e' || b.text[i] == u'E')
                expAt = i;
    }
    const Layout l = layout(spec, (sign != 0 ? 1 : 0) + b.length + extraZeros);
    out.repeat(u' ', l.left);
    if (sign != 0)
        out.put(sign);
    out.repeat(u'0', l.zeros);
    out.text(b.text, expAt);
    out.repeat(u'0', extraZeros);
    out.text(b.text + expAt, b.length - expAt);
    out.repeat(u' ', l.right);
}

// %a: hexadecimal digits of the significand, 13 unless a precision rounds
// them (ties away from zero), and a decimal binary exponent.
void hexFloating(Sink& out, const Spec& spec, char16_t conv, double value) {
    const bool upper = conv == u'A';
    if (!std::isfinite(value)) {
        floating(out, spec, upper ? u'E' : u'e', value);
        return;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    int exponent = biased == 0 ? (mantissa == 0 ? 0 : -1022) : biased - 1023;
    uint64_t lead = biased == 0 ? 0 : 1;
    int digits = 13;
    if (spec.precision >= 0 && spec.precision < 13) {
        digits = static_cast<int>(spec.precision);
        const int drop = 4 * (13 - digits);
        const uint64_t half = uint64_t(1) << (drop - 1);
        const uint64_t rest = mantissa & ((uint64_t(1) << drop) - 1);
        mantissa >>= drop;
        if (rest >= half) {
            mantissa++;
            if (mantissa >> (4 * digits) != 0) {
                mantissa &= (uint64_t(1) << (4 * digits)) - 1;
                lead++;
            }
        }
    }
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    FloatBody b;
    b.put('0');
    b.put(upper ? 'X' : 'x');
    b.put(set[lead]);
    if (digits > 0 || spec.hash)
        b.put('.');
    for (int i = digits - 1; i >= 0; i--)
        b.put(set[(mantissa >> (4 * i)) & 0xF]);
    int64_t extraZeros = spec.precision > 13 ? spec.precision - 13 : 0;
    b.put(upper ? 'P' : 'p');
    b.put(exponent < 0 ? '-' : '+');
    char exp[8];
    const int len = std::snprintf(exp, sizeof exp, "%d", exponent < 0 ? -exponent : exponent);
    char16_t sign = 0;
    if (std::signbit(value))
        sign = u'-';
    else if (spec.plus)
        sign = u'+';
    else if (spec.space)
        sign = u' ';
    const int64_t expAt = b.length - 2;
    for (int i = 0; i < len; i++)
        b.put(exp[i]);
    const Layout l = layout(spec, (sign != 0 ? 1 : 0) + b.length + extraZeros);
    out.repeat(u' ', l.left);
    if (sign != 0)
        out.put(sign);
    out.text(b.text, 2);
    out.repeat(u'0', l.zeros);
    out.text(b.text + 2, expAt - 2);
    out.repeat(u'0', extraZeros);
    out.text(b.text + expAt, b.length - expAt);
    out.repeat(u' ', l.right);
}

// ---- arguments ----------------------------------------------------------------

// Every FormatIntSize has its case: no value reaches past the switch other
// than Int's.
uint64_t readUnsigned(va_list* ap, FormatIntSize size) {
    switch (size) {
    case FormatIntSize::Short:
        return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case FormatIntSize::LongLong:
        return va_arg(*ap, unsigned long long);
    case FormatIntSize::Pointer:
        return va_arg(*ap, uintptr_t);
    case FormatIntSize::Int:
        break;
    }
    return va_arg(*ap, unsigned int);
}

int64_t readSigned(va_list* ap, FormatIntSize size) {
    switch (size) { // as readUnsigned
    case FormatIntSize::Short:
        return static_cast<short>(va_arg(*ap, int));
    case FormatIntSize::LongLong:
        return va_arg(*ap, long long);
    case FormatIntSize::Pointer:
        return va_arg(*ap, intptr_t);
    case FormatIntSize::Int:
        break;
    }
    return va_arg(*ap, int);
}

// One conversion, p just past the '%'.
void conversion(Sink& out, const char16_t*& p, va_list* ap, int32_t pointerDigits) {
    Spec spec;
    const char16_t* start = p;
    for (;; p++) {
        if (*p == u'-')
            spec.minus = true;
        else if (*p == u'+')
            spec.plus = true;
        else if (*p == u' ')
            spec.space = true;
        else if (*p == u'#')
            spec.hash = true;
        else if (*p == u'0')
            spec.zero = true;
        else
            break;
    }
    if (*p == u'*') {
        p++;
        const int w = va_arg(*ap, int);
        // A negative width from the arguments is the - flag and its size.
        if (w < 0) {
            spec.minus = true;
            spec.width = -static_cast<int64_t>(w);
        } else {
            spec.width = w;
        }
    } else {
        spec.width = readCount(p);
    }
    if (*p == u'.') {
        p++;
        if (*p == u'*') {
            p++;
            const int prec = va_arg(*ap, int);
            spec.precision = prec < 0 ? -1 : prec;
        } else {
            spec.precision = readCount(p);
        }
    }
    // The sizes, and which arguments each conversion reads, are
    // readFormatConversion's (platform/format_args), which walks beside us.
    FormatSize size;
    p = readFormatSize(p, size);
    spec.size = size.integer;
    const bool narrow = size.narrow;
    const bool wide = size.wide;
    spec.anything = p != start;

    const char16_t conv = *p;
    if (conv == 0)
        return; // the format ends inside the conversion: nothing for it
    p++;
    switch (conv) {
    case u'd':
    case u'i': {
        const int64_t v = readSigned(ap, spec.size);
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        integer(out, spec, magnitude, v < 0, 10, false, true);
        return;
    }
    case u'u':
        integer(out, spec, readUnsigned(ap, spec.size), false, 10, false, false);
        return;
    case u'o':
        integer(out, spec, readUnsigned(ap, spec.size), false, 8, false, false);
        return;
    case u'x':
    case u'X':
        integer(out, spec, readUnsigned(ap, spec.size), false, 16, conv == u'X', false);
        return;
    case u'p':
        pointer(out, spec, reinterpret_cast<uintptr_t>(va_arg(*ap, void*)), pointerDigits);
        return;
    case u'c':
    case u'C': {
        const int c = va_arg(*ap, int);
        // In a wide format c is a 16-bit character and C an 8-bit one.
        const bool isNarrow = narrow || (conv == u'C' && !wide);
        character(out, spec,
                  isNarrow ? static_cast<char16_t>(static_cast<unsigned char>(c))
                           : static_cast<char16_t>(c));
        return;
    }
    case u's':
    case u'S':
        if (narrow || (conv == u'S' && !wide))
            text(out, spec, va_arg(*ap, const char*));
        else
            text(out, spec, va_arg(*ap, const char16_t*));
        return;
    case u'e':
    case u'E':
    case u'f':
    case u'g':
    case u'G':
        floating(out, spec, conv, va_arg(*ap, double));
        return;
    case u'a':
    case u'A':
        hexFloating(out, spec, conv, va_arg(*ap, double));
        return;
    case u'%':
        // A bare %% prints its sign. After flags, a width or a precision the
        // conversion so far is dropped and this % starts the next one.
        if (!spec.anything)
            out.put(u'%');
        else
            p--;
        return;
    default:
        // Not a conversion: the character itself, nothing taken.
        out.put(conv);
        return;
    }
}

} // namespace

int32_t formatWideWithPointerDigits(int32_t pointerDigits, char16_t* buf, size_t n,
                                    const char16_t* fmt, va_list ap) {
    if (buf == nullptr)
        n = 0;
    if (fmt == nullptr) {
        if (n > 0)
            buf[0] = 0;
        return -1;
    }
    Sink out{buf, n};
    va_list args;
    va_copy(args, ap);
    bool ok = true;
    for (const char16_t* p = fmt; *p != 0 && ok;) {
        if (*p != u'%') {
            out.put(*p++);
            continue;
        }
        p++;
        conversion(out, p, &args, pointerDigits);
        // The count must stay representable in the answer.
        if (out.pos > kMaxCount)
            ok = false;
    }
    va_end(args);
    if (!ok) {
        if (n > 0)
            buf[0] = 0;
        return -1;
    }
    if (n > 0)
        buf[static_cast<uint64_t>(out.pos) < n ? out.pos : static_cast<int64_t>(n - 1)] = 0;
    return static_cast<int32_t>(out.pos);
}

} // namespace posix

int32_t formatWide(char16_t* buf, size_t n, const char16_t* fmt, va_list ap) {
    return posix::formatWideWithPointerDigits(static_cast<int32_t>(2 * sizeof(void*)), buf, n, fmt,
                                              ap);
}

} // namespace platform
