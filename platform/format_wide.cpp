// platform/format_wide: the module's own wide formatted print (formatWide).
//
// One formatter serves both builds so that a formatted text is the same under
// Windows and natively: neither msvcrt's _vsnwprintf (which answers -1 when
// the text does not fit) nor a C99 vswprintf (whose %s reads 8-bit text) is
// what the framework needs. The rules are C99 vsnprintf's, on char16_t text:
//
//   u"%s"      16-bit text            (u"ab")            -> "ab"
//   u"%S"      8-bit text, each byte  ("ab")             -> "ab"
//              widened as is (Latin-1)
//   u"%.1s"    at most 1 character    (u"ab")            -> "a"
//   u"%s"      null text pointer      (nullptr)          -> "(null)"
//   u"%c"      16-bit char as int     (u'x')             -> "x"
//   u"%+05d"   signed 32-bit          (42)               -> "+0042"
//   u"%#x"     unsigned, hex          (255u)             -> "0xff"
//   u"%I64d"   64-bit (ll too)        (int64_t(1) << 40) -> "1099511627776"
//   u"%.2f"    double                 (2.5)              -> "2.50"
//   u"%p"      pointer, upper-case hex zero-padded to the pointer's width
//              ((void*)0x1234)        -> "00001234" on i686
//   u"%*.*d"   width and precision from int arguments
//   u"%%"      a percent sign
//
// h and l modifiers follow C on integers (h: short, hh: char, l: long); on s,
// S and c, h selects 8-bit and l 16-bit text, as the Windows runtime does. A
// conversion or modifier outside this set (among them %n and %L) is a bad
// format: the answer is negative and the buffer holds an empty text.
//
// Nothing is allocated: the text goes into the caller's buffer only. The
// digits of floating-point conversions come from the C runtime's snprintf,
// asked without width so that padding stays ours and the local buffer holds
// any double; precisions beyond every double's exact expansion are served as
// trailing zeros.
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace platform {
namespace {

// Past this many digits after the point (or significant digits) every double
// prints zeros: the longest exact expansion, 2^-1074, has 1074 of them.
constexpr int32_t kMaxFloatPrecision = 1100;
// sign, 309 integer digits, point, kMaxFloatPrecision digits, exponent.
constexpr size_t kFloatBufferSize = 1600;
constexpr int64_t kMaxCount = INT32_MAX;

// Where the characters go. pos counts every character the text has, written
// or not; only the first n - 1 reach the buffer.
struct Sink {
    char16_t* buf;
    size_t n;
    int64_t pos = 0;

    void put(char16_t c) {
        if (buf != nullptr && static_cast<uint64_t>(pos) + 1 < n)
            buf[pos] = c;
        pos++;
    }
    void spaces(int64_t count) { repeat<u' '>(count); }
    void zeros(int64_t count) { repeat<u'0'>(count); }
    template <class Char> void putText(const Char* text, int64_t count) {
        for (int64_t i = 0; i < count; i++)
            put(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[i])));
    }

private:
    template <char16_t C> void repeat(int64_t count) {
        if (count <= 0)
            return;
        if (buf != nullptr && static_cast<uint64_t>(pos) + 1 < n) {
            const uint64_t room = n - 1 - static_cast<uint64_t>(pos);
            const int64_t fill =
                static_cast<uint64_t>(count) < room ? count : static_cast<int64_t>(room);
            for (int64_t i = 0; i < fill; i++)
                buf[pos + i] = C;
        }
        pos += count;
    }
};

enum class Length { None, Hh, H, L, Ll, I32, I64 };

struct Field {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool hash = false;
    bool zero = false;
    int64_t width = 0;
    int64_t precision = -1; // -1: none given
    Length length = Length::None;
    char16_t conv = 0;
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads a decimal number; false when it exceeds the 32-bit range.
bool readNumber(const char16_t*& p, int64_t& out) {
    int64_t v = 0;
    while (isDigit(*p)) {
        v = v * 10 + (*p - u'0');
        if (v > kMaxCount)
            return false;
        p++;
    }
    out = v;
    return true;
}

// Padding around a body of bodyLen characters: spaces left or right, or the
// zeros that go between the sign/prefix and the digits.
struct Padding {
    int64_t left = 0;
    int64_t zeros = 0;
    int64_t right = 0;
};

Padding padFor(const Field& field, int64_t bodyLen, bool zeroAllowed) {
    Padding pad;
    const int64_t gap = field.width - bodyLen;
    if (gap <= 0)
        return pad;
    if (field.minus)
        pad.right = gap;
    else if (field.zero && zeroAllowed)
        pad.zeros = gap;
    else
        pad.left = gap;
    return pad;
}

void formatInteger(Sink& out, const Field& field, uint64_t magnitude, bool negative, unsigned base,
                   bool upper, bool isSigned) {
    char16_t digits[24];
    int ndigits = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[ndigits++] = static_cast<char16_t>(set[v % base]);
    // Precision 0 prints no digit for 0; without a precision 0 prints "0".
    if (magnitude == 0 && field.precision != 0)
        digits[ndigits++] = u'0';

    int64_t precisionZeros = field.precision > ndigits ? field.precision - ndigits : 0;
    // %#o makes the first digit a zero, adding one only when needed.
    if (field.hash && base == 8 && precisionZeros == 0 &&
        (ndigits == 0 || digits[ndigits - 1] != u'0'))
        precisionZeros = 1;

    char16_t sign = 0;
    if (isSigned) {
        if (negative)
            sign = u'-';
        else if (field.plus)
            sign = u'+';
        else if (field.space)
            sign = u' ';
    }
    const bool prefix = field.hash && base == 16 && magnitude != 0;

    const int64_t body = (sign != 0 ? 1 : 0) + (prefix ? 2 : 0) + precisionZeros + ndigits;
    // A precision disables the 0 flag for integers.
    const Padding pad = padFor(field, body, field.precision < 0);
    out.spaces(pad.left);
    if (sign != 0)
        out.put(sign);
    if (prefix) {
        out.put(u'0');
        out.put(upper ? u'X' : u'x');
    }
    out.zeros(pad.zeros + precisionZeros);
    while (ndigits > 0)
        out.put(digits[--ndigits]);
    out.spaces(pad.right);
}

template <class Char> int64_t boundedLength(const Char* text, int64_t limit) {
    int64_t len = 0;
    while ((limit < 0 || len < limit) && text[len] != 0)
        len++;
    return len;
}

template <class Char> void formatText(Sink& out, const Field& field, const Char* text) {
    static const Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (text == nullptr)
        text = kNull;
    // With a precision the text need not be terminated within it.
    const int64_t len = boundedLength(text, field.precision);
    const Padding pad = padFor(field, len, false);
    out.spaces(pad.left);
    out.putText(text, len);
    out.spaces(pad.right);
}

void formatChar(Sink& out, const Field& field, char16_t c) {
    const Padding pad = padFor(field, 1, false);
    out.spaces(pad.left);
    out.put(c);
    out.spaces(pad.right);
}

// Index of the exponent letter in a formatted number, or its length when none.
size_t exponentAt(std::string_view text, bool hex) {
    const size_t at = text.find_first_of(hex ? "pP" : "eE");
    return at == std::string_view::npos ? text.size() : at;
}

bool formatFloat(Sink& out, const Field& field, double value) {
    const char conv = static_cast<char>(field.conv);
    const bool hex = conv == 'a' || conv == 'A';
    // The runtime formats sign, '#' and the (bounded) precision; width, '-'
    // and '0' are applied here.
    char narrowFormat[32];
    int64_t extraZeros = 0;
    int64_t precision = field.precision;
    const bool finite = std::isfinite(value);
    if (precision > kMaxFloatPrecision) {
        const bool keepsZeros = !(conv == 'g' || conv == 'G') || field.hash;
        if (finite && keepsZeros)
            extraZeros = precision - kMaxFloatPrecision;
        precision = kMaxFloatPrecision;
    }
    char* w = narrowFormat;
    *w++ = '%';
    if (field.plus)
        *w++ = '+';
    if (field.space)
        *w++ = ' ';
    if (field.hash)
        *w++ = '#';
    if (precision >= 0)
        w += std::snprintf(w, 8, ".%d", static_cast<int>(precision));
    *w++ = conv;
    *w = '\0';

    char digits[kFloatBufferSize];
    const int got = std::snprintf(digits, sizeof digits, narrowFormat, value);
    if (got < 0 || static_cast<size_t>(got) >= sizeof digits)
        return false;
    const size_t len = static_cast<size_t>(got);

    // Lead: the sign, then 0x for hexadecimal floats; zeros go after it.
    size_t lead = 0;
    if (digits[0] == '-' || digits[0] == '+' || digits[0] == ' ')
        lead = 1;
    if (hex && finite && len >= lead + 2 && digits[lead] == '0')
        lead += 2;
    const size_t expAt = exponentAt(std::string_view(digits, len), hex);

    const int64_t body = static_cast<int64_t>(len) + extraZeros;
    // Infinity and NaN are padded with spaces even under the 0 flag.
    const Padding pad = padFor(field, body, finite);
    out.spaces(pad.left);
    out.putText(digits, static_cast<int64_t>(lead));
    out.zeros(pad.zeros);
    out.putText(digits + lead, static_cast<int64_t>(expAt - lead));
    out.zeros(extraZeros);
    out.putText(digits + expAt, static_cast<int64_t>(len - expAt));
    out.spaces(pad.right);
    return true;
}

// Reads the integer argument the length modifier names; signed conversions
// answer it sign-extended, unsigned ones zero-extended from its own width.
uint64_t readUnsigned(va_list* ap, Length length) {
    switch (length) {
    case Length::Hh:
        return static_cast<unsigned char>(va_arg(*ap, unsigned int));
    case Length::H:
        return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case Length::L:
        return va_arg(*ap, unsigned long);
    case Length::Ll:
    case Length::I64:
        return va_arg(*ap, unsigned long long);
    case Length::I32:
    case Length::None:
        break;
    }
    return va_arg(*ap, unsigned int);
}

int64_t readSigned(va_list* ap, Length length) {
    switch (length) {
    case Length::Hh:
        return static_cast<signed char>(va_arg(*ap, int));
    case Length::H:
        return static_cast<short>(va_arg(*ap, int));
    case Length::L:
        return va_arg(*ap, long);
    case Length::Ll:
    case Length::I64:
        return va_arg(*ap, long long);
    case Length::I32:
    case Length::None:
        break;
    }
    return va_arg(*ap, int);
}

// Parses the modifiers that follow the precision; false for an unknown one.
bool readLength(const char16_t*& p, Length& length) {
    switch (*p) {
    case u'h':
        p++;
        length = Length::H;
        if (*p == u'h') {
            p++;
            length = Length::Hh;
        }
        return true;
    case u'l':
        p++;
        length = Length::L;
        if (*p == u'l') {
            p++;
            length = Length::Ll;
        }
        return true;
    case u'I':
        if (p[1] == u'6' && p[2] == u'4') {
            p += 3;
            length = Length::I64;
            return true;
        }
        if (p[1] == u'3' && p[2] == u'2') {
            p += 3;
            length = Length::I32;
            return true;
        }
        return false;
    default:
        length = Length::None;
        return true;
    }
}

// One conversion, p just past the '%'. False on a bad format.
bool formatOne(Sink& out, const char16_t*& p, va_list* ap) {
    Field field;
    for (;; p++) {
        if (*p == u'-')
            field.minus = true;
        else if (*p == u'+')
            field.plus = true;
        else if (*p == u' ')
            field.space = true;
        else if (*p == u'#')
            field.hash = true;
        else if (*p == u'0')
            field.zero = true;
        else
            break;
    }
    if (*p == u'*') {
        p++;
        const int w = va_arg(*ap, int);
        // A negative width from the arguments is the - flag and its size.
        if (w < 0) {
            field.minus = true;
            field.width = -static_cast<int64_t>(w);
        } else {
            field.width = w;
        }
        if (field.width > kMaxCount)
            return false;
    } else if (!readNumber(p, field.width)) {
        return false;
    }
    if (*p == u'.') {
        p++;
        if (*p == u'*') {
            p++;
            const int prec = va_arg(*ap, int);
            field.precision = prec < 0 ? -1 : prec; // negative: as if none given
        } else if (!readNumber(p, field.precision)) {
            return false;
        }
    }
    if (!readLength(p, field.length))
        return false;

    const char16_t conv = *p;
    if (conv == 0)
        return false;
    p++;
    field.conv = conv;
    const bool plain = field.length == Length::None;
    switch (conv) {
    case u'd':
    case u'i': {
        const int64_t v = readSigned(ap, field.length);
        // Unsigned negation, so the most negative value has its magnitude too.
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        formatInteger(out, field, magnitude, v < 0, 10, false, true);
        return true;
    }
    case u'u':
        formatInteger(out, field, readUnsigned(ap, field.length), false, 10, false, false);
        return true;
    case u'o':
        formatInteger(out, field, readUnsigned(ap, field.length), false, 8, false, false);
        return true;
    case u'x':
    case u'X':
        formatInteger(out, field, readUnsigned(ap, field.length), false, 16, conv == u'X', false);
        return true;
    case u'p': {
        if (!plain)
            return false;
        Field ptrField = field;
        ptrField.hash = false;
        if (ptrField.precision < 0)
            ptrField.precision = 2 * static_cast<int64_t>(sizeof(void*));
        const auto address = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
        formatInteger(out, ptrField, address, false, 16, true, false);
        return true;
    }
    case u'c': {
        if (field.length != Length::None && field.length != Length::H && field.length != Length::L)
            return false;
        const int c = va_arg(*ap, int);
        // h names an 8-bit character.
        const bool narrow = field.length == Length::H;
        formatChar(out, field,
                   narrow ? static_cast<char16_t>(static_cast<unsigned char>(c))
                          : static_cast<char16_t>(c));
        return true;
    }
    case u's':
    case u'S': {
        if (field.length != Length::None && field.length != Length::H && field.length != Length::L)
            return false;
        const bool narrow = field.length == Length::H || (conv == u'S' && plain);
        if (narrow)
            formatText(out, field, va_arg(*ap, const char*));
        else
            formatText(out, field, va_arg(*ap, const char16_t*));
        return true;
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        // l is allowed and means nothing on doubles; long double is not served.
        if (!plain && field.length != Length::L)
            return false;
        return formatFloat(out, field, va_arg(*ap, double));
    case u'%':
        out.put(u'%');
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t formatWide(char16_t* buf, size_t n, const char16_t* fmt, va_list ap) {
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
        ok = formatOne(out, p, &args);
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

} // namespace platform
