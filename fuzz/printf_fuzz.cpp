// fuzz/printf_fuzz: StringW::printf on formats built from the input.
//
// The input is read as a sequence of format pieces (literal text, %%, the
// conversions the length estimate knows, conversions with flags or length
// modifiers that it treats as undefined, letters that are no conversion, a
// format that ends inside a conversion), each with its argument. For every
// format the target knows, independently of the string code:
//   - the estimate, from the estimate's table (so the overflow report is
//     expected exactly when the real text is longer);
//   - how many undefined conversions must be reported;
//   - the text, from platform::formatWide given the same format and
//     arguments (the formatter's own rules are held to the C runtime's by
//     tests/differential).
// It then checks the answer, the text, the terminator, the block size and
// the reports; ASan watches every write of the string and of the formatter.
// An optional allocation failure checks that a printf which cannot get its
// block leaves the string as it was, or (when only the larger block for a
// text beyond the estimate is missing) holds the start of the text.
//
// Argument storage: the estimate steps over the arguments as the formatter
// reads them, so formats go on after conversions the estimate does not know
// but the formatter does (doubles of e E g G a A and of f with a size, 64-bit
// integers of I64, ll and j, pointer-sized ones of I, z and t, a * width or
// precision, %p, a % that starts again), each piece with the arguments the
// formatter reads for it. Integer and text arguments travel as pointer-sized
// words, doubles as doubles; the call passes 4 words, then 8 doubles, then 12
// more words, which on x86-64 lets each walk find its words and its doubles
// in order whatever the mix (the first words and all doubles in registers,
// the other words on the stack in order). tests/unit/string holds the same
// kinds of formats to the i686 build, where a double or a 64-bit integer is
// two words.
#include "bfc/alloc.h"
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "fuzz/support/report_watch.h"
#include "platform/platform.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if !defined(__x86_64__)
#error "the argument layout of this target is x86-64's"
#endif

namespace {

constexpr size_t kMaxWords = 16;
constexpr size_t kMaxDoubles = 8;
constexpr size_t kMaxPieces = 24;

enum class Arg { None, Int, Double, Wide, Narrow };

struct Piece {
    std::u16string fmt;        // this piece of the format
    int stars = 0;             // int arguments of a * width or precision, first
    Arg arg = Arg::None;       // the argument it takes
    int64_t estimate = 0;      // fixed part of the estimate
    bool estimateText = false; // the estimate adds the text's length
    int undefined = 0;         // undefined conversions the estimate reports
    bool ends = false;         // the estimate's walk ends in this piece
    size_t slot = 0;           // index of its word or double
};

struct Case {
    std::vector<Piece> pieces;
    std::vector<uintptr_t> words;
    std::vector<double> doubles;
    std::vector<std::u16string> wideTexts;
    std::vector<std::string> narrowTexts;
};

std::u16string digits(FuzzedDataProvider& in, bool allowLeadingZero) {
    std::u16string d;
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; i++) {
        int v = in.ConsumeIntegralInRange<int>(0, 9);
        if (i == 0 && v == 0 && !allowLeadingZero)
            v = 1;
        d += char16_t(u'0' + v);
    }
    return d;
}

// Width and precision, as both the format and the reference spell them.
std::u16string widthAndPrecision(FuzzedDataProvider& in, bool leadingZero, bool precision) {
    std::u16string s = digits(in, leadingZero);
    if (precision && in.ConsumeBool())
        s += u'.' + digits(in, true);
    return s;
}

// Text arguments keep their storage in the case; the word is their address.
void takeText(FuzzedDataProvider& in, Case& c, Piece& p) {
    const bool isNull = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const size_t len = in.ConsumeIntegralInRange<size_t>(0, 40);
    if (p.arg == Arg::Wide) {
        std::u16string t;
        for (size_t i = 0; i < len; i++) {
            const auto ch = in.ConsumeIntegral<char16_t>();
            t += ch != 0 ? ch : u'z';
        }
        c.wideTexts.push_back(t);
        c.words.push_back(isNull ? 0 : 1); // the address is filled in later
    } else {
        std::string t;
        for (size_t i = 0; i < len; i++) {
            const auto ch = in.ConsumeIntegral<char>();
            t += ch != 0 ? ch : 'z';
        }
        c.narrowTexts.push_back(t);
        c.words.push_back(isNull ? 0 : 1);
    }
}

void takeArg(FuzzedDataProvider& in, Case& c, Piece& p) {
    // A * width or precision: small, either sign (a negative width is the -
    // flag, a negative precision none).
    for (int i = 0; i < p.stars; i++)
        c.words.push_back(
            static_cast<uintptr_t>(static_cast<intptr_t>(in.ConsumeIntegralInRange<int>(-40, 40))));
    switch (p.arg) {
    case Arg::None:
        return;
    case Arg::Double:
        p.slot = c.doubles.size();
        c.doubles.push_back(in.ConsumeFloatingPoint<double>());
        return;
    case Arg::Int:
        p.slot = c.words.size();
        c.words.push_back(in.ConsumeIntegral<uint64_t>());
        return;
    case Arg::Wide:
    case Arg::Narrow:
        p.slot = c.words.size();
        takeText(in, c, p);
        return;
    }
}

const char16_t kLetters[] = u"ciuxXdfsS";
const char16_t kIntLetters[] = u"diuxXo";

Arg argOfLetter(char16_t l) {
    switch (l) {
    case u'f':
        return Arg::Double;
    case u's':
        return Arg::Wide;
    case u'S':
        return Arg::Narrow;
    default:
        return Arg::Int;
    }
}

int64_t estimateOfLetter(char16_t l) {
    switch (l) {
    case u'c':
        return 1;
    case u'i':
    case u'u':
        return 16;
    case u'x':
    case u'X':
        return 32;
    case u'd':
    case u'f':
        return 64;
    default:
        return 0; // s and S add their text's length
    }
}

// A conversion the estimate knows: [width][.precision] letter.
Piece definedConversion(FuzzedDataProvider& in) {
    Piece p;
    const char16_t l = kLetters[in.ConsumeIntegralInRange<size_t>(0, 8)];
    const bool text = l == u's' || l == u'S' || l == u'c';
    // A zero flag or a precision on text and characters is not defined in C.
    const std::u16string wp = widthAndPrecision(in, !text, l != u'c');
    p.fmt = u"%" + wp + l;
    p.arg = argOfLetter(l);
    p.estimate = estimateOfLetter(l);
    p.estimateText = l == u's' || l == u'S';
    return p;
}

// Flags first: the estimate reports the first flag and reads the rest of the
// conversion as ordinary text.
Piece flaggedConversion(FuzzedDataProvider& in) {
    Piece p;
    const char16_t l = u"diuxXocsS"[in.ConsumeIntegralInRange<size_t>(0, 8)];
    const bool text = l == u'c' || l == u's' || l == u'S';
    std::u16string flags;
    const int n = in.ConsumeIntegralInRange<int>(1, 3);
    for (int i = 0; i < n; i++) {
        char16_t f = u"-+ #"[in.ConsumeIntegralInRange<size_t>(0, 3)];
        if (text || (f == u'#' && !(l == u'x' || l == u'X' || l == u'o')))
            f = u'-';
        flags += f;
    }
    const std::u16string wp = widthAndPrecision(in, !text, l != u'c');
    p.fmt = u"%" + flags + wp + l;
    p.arg = argOfLetter(l);
    p.undefined = 1;
    p.estimate = int64_t(p.fmt.size()) - 2; // everything after the first flag
    return p;
}

// Length modifiers: the estimate reports their first character.
Piece modifiedConversion(FuzzedDataProvider& in) {
    struct Modifier {
        const char16_t* text;
        bool forText; // h and l also apply to c, s and S
    };
    static const Modifier kModifiers[] = {
        {u"h", true},   {u"hh", false},  {u"l", true},
        {u"ll", false}, {u"I64", false}, {u"I32", false},
    };
    const Modifier& m = kModifiers[in.ConsumeIntegralInRange<size_t>(0, 5)];
    Piece p;
    char16_t l;
    if (m.forText && in.ConsumeBool())
        l = u"csS"[in.ConsumeIntegralInRange<size_t>(0, 2)];
    else
        l = kIntLetters[in.ConsumeIntegralInRange<size_t>(0, 5)];
    const bool text = l == u'c' || l == u's' || l == u'S';
    const std::u16string wp = widthAndPrecision(in, !text, l != u'c');
    p.fmt = u"%" + wp + m.text + l;
    p.undefined = 1;
    p.estimate = int64_t(std::char_traits<char16_t>::length(m.text)); // modifier tail + letter
    if (text) {
        // h names 8-bit text and characters, l 16-bit ones.
        const bool narrow = m.text[0] == u'h';
        p.arg = l == u'c' ? Arg::Int : (narrow ? Arg::Narrow : Arg::Wide);
    } else {
        p.arg = Arg::Int;
    }
    return p;
}

// A letter that is no conversion (the formatter prints it and takes no
// argument; the estimate reports it), or a digit of another script (the
// estimate skips it as a digit and counts the letter after it; the formatter
// prints it and the letter as text). Neither reads an argument.
Piece letterConversion(FuzzedDataProvider& in) {
    Piece p;
    if (in.ConsumeBool()) {
        // Neither conversions nor size modifiers of the formatter.
        static const char16_t kBad[] = u"qkybrvmBHJKMOPQRTUVWYZ";
        const char16_t l = kBad[in.ConsumeIntegralInRange<size_t>(0, 21)];
        p.fmt = u"%" + digits(in, true) + l;
        p.undefined = 1;
        return p;
    }
    static const char16_t kOtherDigits[] = {0x0660, 0x06F5, 0x0966, 0xFF11, 0x00B2,
                                            0x00B9, 0x2155, 0x2460, 0x1369, 0x0E51};
    const char16_t d = kOtherDigits[in.ConsumeIntegralInRange<size_t>(0, 9)];
    p.fmt = std::u16string(u"%") + d + u"d";
    if (isDigitChar(d) != 0) {
        p.estimate = 64;
    } else {
        p.undefined = 1;
        p.estimate = 1;
    }
    return p;
}

// What the estimate counts for a piece that holds one % at its start: digits
// and '.' are skipped, a letter of its table counts as the table says (a text
// its length, added later), and any other character is an undefined
// conversion after which the rest of the piece is text.
void estimateOfPiece(Piece& p) {
    size_t i = 1;
    while (i < p.fmt.size() && ((p.fmt[i] >= u'0' && p.fmt[i] <= u'9') || p.fmt[i] == u'.'))
        i++;
    const char16_t l = p.fmt[i];
    if (std::char_traits<char16_t>::find(kLetters, 9, l) != nullptr) {
        p.estimate = estimateOfLetter(l);
        p.estimateText = l == u's' || l == u'S';
        return;
    }
    p.undefined = 1;
    p.estimate = int64_t(p.fmt.size() - i - 1);
}

// Conversions the formatter reads an argument for that the estimate does not
// know, or knows at another size: after them the format goes on.
Piece formatterConversion(FuzzedDataProvider& in) {
    Piece p;
    std::u16string flags;
    if (in.ConsumeBool()) {
        const int n = in.ConsumeIntegralInRange<int>(1, 2);
        for (int i = 0; i < n; i++)
            flags += u"-+ #"[in.ConsumeIntegralInRange<size_t>(0, 3)];
    }
    const std::u16string wp = widthAndPrecision(in, true, true);
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
    case 1: {
        // Doubles, with or without a size (which changes nothing).
        static const char16_t* const kSizes[] = {u"", u"", u"l", u"L", u"h", u"ll", u"I64"};
        const char16_t l = u"eEgGaAf"[in.ConsumeIntegralInRange<size_t>(0, 6)];
        p.fmt = u"%" + flags + wp + kSizes[in.ConsumeIntegralInRange<size_t>(0, 6)] + l;
        p.arg = Arg::Double;
        break;
    }
    case 2: {
        // 64-bit integers; a later size does not take the 64 bits back.
        static const char16_t* const kSizes[] = {u"I64", u"ll", u"j", u"I64h", u"lll", u"hll"};
        const char16_t l = kIntLetters[in.ConsumeIntegralInRange<size_t>(0, 5)];
        p.fmt = u"%" + flags + wp + kSizes[in.ConsumeIntegralInRange<size_t>(0, 5)] + l;
        p.arg = Arg::Int;
        break;
    }
    case 3: {
        // Pointer-sized integers and pointers.
        static const char16_t* const kSizes[] = {u"I", u"z", u"t"};
        const char16_t l = kIntLetters[in.ConsumeIntegralInRange<size_t>(0, 5)];
        p.fmt = in.ConsumeBool()
                    ? u"%" + flags + wp + kSizes[in.ConsumeIntegralInRange<size_t>(0, 2)] + l
                    : u"%" + flags + wp + u"p";
        p.arg = Arg::Int;
        break;
    }
    case 4: {
        // A * width, a * precision or both, before any conversion.
        const char16_t l = u"diuxXocCsSfeEgGaA"[in.ConsumeIntegralInRange<size_t>(0, 16)];
        const int form = in.ConsumeIntegralInRange<int>(0, 2);
        p.fmt = u"%" + flags + (form == 1 ? u"" : u"*") + (form == 0 ? u"" : u".*") + l;
        p.stars = form == 2 ? 2 : 1;
        p.arg = l == u's'                                                              ? Arg::Wide
                : l == u'S'                                                            ? Arg::Narrow
                : std::u16string_view(u"fEeGgAa").find(l) != std::u16string_view::npos ? Arg::Double
                                                                                       : Arg::Int;
        break;
    }
    case 5: {
        // Integer letters the estimate does not know, and characters by size.
        static const char16_t* const kForms[] = {u"o", u"C", u"hc", u"lc", u"hC", u"wc"};
        p.fmt = u"%" + flags + wp + kForms[in.ConsumeIntegralInRange<size_t>(0, 5)];
        p.arg = Arg::Int;
        break;
    }
    default:
        // A % after a width starts the conversion again: "%5%d" reads the int.
        std::u16string width = digits(in, false);
        if (width.empty())
            width = u"5";
        p.fmt = u"%" + width + u"%" + kIntLetters[in.ConsumeIntegralInRange<size_t>(0, 5)];
        p.arg = Arg::Int;
        // "%5%" is a % to the estimate, the letter after it text.
        p.estimate = 2;
        return p;
    }
    estimateOfPiece(p);
    return p;
}

// A format that ends inside a conversion: the estimate reports it and stops;
// there is nothing left to take an argument for.
Piece endingConversion(FuzzedDataProvider& in) {
    Piece p;
    p.fmt = u"%" + digits(in, true);
    if (in.ConsumeBool())
        p.fmt += u".";
    p.undefined = 1;
    p.ends = true;
    return p;
}

Piece literal(FuzzedDataProvider& in) {
    Piece p;
    const size_t n = in.ConsumeIntegralInRange<size_t>(1, 8);
    for (size_t i = 0; i < n; i++) {
        char16_t ch = in.ConsumeIntegral<char16_t>();
        if (ch == 0 || ch == u'%')
            ch = u'.';
        p.fmt += ch;
    }
    p.estimate = int64_t(n);
    return p;
}

Case buildCase(FuzzedDataProvider& in) {
    Case c;
    size_t words = 0, doubles = 0;
    while (c.pieces.size() < kMaxPieces && in.remaining_bytes() > 0) {
        Piece p;
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
        case 1:
            p = literal(in);
            break;
        case 10:
        case 11:
            p = formatterConversion(in);
            break;
        case 2:
            p.fmt = u"%%";
            p.estimate = 1;
            break;
        case 3:
        case 4:
        case 5:
            p = definedConversion(in);
            break;
        case 6:
            p = flaggedConversion(in);
            break;
        case 7:
            p = modifiedConversion(in);
            break;
        case 8:
            p = letterConversion(in);
            break;
        default:
            p = endingConversion(in);
            break;
        }
        const bool isDouble = p.arg == Arg::Double;
        const size_t needWords = size_t(p.stars) + (p.arg != Arg::None && !isDouble ? 1 : 0);
        if ((isDouble && doubles == kMaxDoubles) || words + needWords > kMaxWords)
            break;
        words += needWords;
        doubles += isDouble ? 1 : 0;
        takeArg(in, c, p);
        c.pieces.push_back(p);
        if (p.ends)
            break;
    }
    // Text words get their addresses once every text is stored.
    size_t wide = 0, narrow = 0;
    for (const Piece& p : c.pieces) {
        if (p.arg == Arg::Wide) {
            if (c.words[p.slot] != 0)
                c.words[p.slot] = reinterpret_cast<uintptr_t>(c.wideTexts[wide].c_str());
            wide++;
        } else if (p.arg == Arg::Narrow) {
            if (c.words[p.slot] != 0)
                c.words[p.slot] = reinterpret_cast<uintptr_t>(c.narrowTexts[narrow].c_str());
            narrow++;
        }
    }
    return c;
}

// Text words hold the addresses of the case's own texts (the formatter
// receives them as words).
const char16_t* wideAt(const Case& c, const Piece& p) {
    return reinterpret_cast<const char16_t*>(c.words[p.slot]); // NOLINT(performance-no-int-to-ptr)
}
const char* narrowAt(const Case& c, const Piece& p) {
    return reinterpret_cast<const char*>(c.words[p.slot]); // NOLINT(performance-no-int-to-ptr)
}

int64_t expectedEstimate(const Case& c) {
    int64_t length = 0;
    for (const Piece& p : c.pieces) {
        length += p.estimate;
        if (p.estimateText) {
            if (p.arg == Arg::Wide)
                length += wideAt(c, p) != nullptr
                              ? int64_t(std::char_traits<char16_t>::length(wideAt(c, p)))
                              : 6;
            else
                length += narrowAt(c, p) != nullptr ? int64_t(std::strlen(narrowAt(c, p))) : 6;
        }
        if (p.ends)
            break;
    }
    return length;
}

// The whole text by the platform's formatter, given the arguments as printf
// is given them.
int32_t referenceCall(char16_t* buf, size_t n, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int32_t got = platform::formatWide(buf, n, format, ap);
    va_end(ap);
    return got;
}

int32_t reference(const Case& c, const std::u16string& format, std::u16string& text) {
    const uintptr_t* w = c.words.data();
    const double* d = c.doubles.data();
    auto call = [&](char16_t* buf, size_t n) {
        return referenceCall(buf, n, format.c_str(), w[0], w[1], w[2], w[3], d[0], d[1], d[2], d[3],
                             d[4], d[5], d[6], d[7], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                             w[11], w[12], w[13], w[14], w[15]);
    };
    const int32_t count = call(nullptr, 0);
    if (count < 0)
        return count;
    std::vector<char16_t> buf(size_t(count) + 1);
    FUZZ_CHECK(call(buf.data(), buf.size()) == count, "the formatter counted differently");
    text.assign(buf.data(), size_t(count));
    return count;
}

std::string describe(const Case& c, const std::u16string& format) {
    std::string out = "format:";
    for (char16_t ch : format) {
        char b[12];
        if (ch >= 0x20 && ch < 0x7F)
            b[0] = char(ch), b[1] = 0;
        else
            std::snprintf(b, sizeof b, "\\u%04X", unsigned(ch));
        out += b;
    }
    out += "\npieces: " + std::to_string(c.pieces.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    // The string may already hold text, whose block printf keeps when it is
    // long enough.
    StringW s;
    std::u16string before;
    if (in.ConsumeBool()) {
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, 200);
        before.assign(n, u'q');
        s.setValue(before.c_str());
    }
    const int failAt = in.ConsumeIntegralInRange<int>(-1, 3);

    Case c = buildCase(in);
    std::u16string format;
    for (const Piece& p : c.pieces)
        format += p.fmt;
    c.words.resize(kMaxWords, 0);
    c.doubles.resize(kMaxDoubles, 0.0);

    int undefined = 0;
    for (const Piece& p : c.pieces)
        undefined += p.undefined;
    std::u16string expected;
    const bool refused = reference(c, format, expected) < 0;
    const int64_t estimate = expectedEstimate(c);
    const int64_t realLen = int64_t(expected.size());

    const char16_t* oldValue = s.getValue();
    const uint32_t oldCapacity = memCapacity(oldValue);
    const std::u16string oldText = oldValue != nullptr ? std::u16string(oldValue) : u"";

    ReportWatch reports;
    const uintptr_t* w = c.words.data();
    const double* d = c.doubles.data();
    bfc::allocCountReset();
    if (failAt >= 0)
        bfc::allocFailAfter(failAt);
    const int32_t got = s.printf(format.c_str(), w[0], w[1], w[2], w[3], d[0], d[1], d[2], d[3],
                                 d[4], d[5], d[6], d[7], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                                 w[11], w[12], w[13], w[14], w[15]);
    const bool failedAllocation = failAt >= 0 && bfc::allocCount() > failAt;
    bfc::allocFailAfter(-1);

    const std::string where = describe(c, format) + "\nexpected " + std::to_string(realLen) +
                              " characters, estimate " + std::to_string(estimate) + ", got " +
                              std::to_string(got) + "\n" + reports.dump();

    FUZZ_CHECK(reports.count("\"undefined format passed to stringprintf!\"\nExpression: 0\nFile: "
                             "bfc/string/StringW\nLine: 263\n") == size_t(undefined),
               where);
    const size_t overflowReports = reports.count(
        "\"String.printf overflow\"\nExpression: real_len <= length\nFile: bfc/string/StringW\n"
        "Line: 278\n");
    FUZZ_CHECK(reports.total() == size_t(undefined) + overflowReports, where);

    const char16_t* value = s.getValue();
    const bool unchanged = value == oldValue && memCapacity(value) == oldCapacity &&
                           (value != nullptr ? std::u16string(value) : u"") == oldText;
    if (failedAllocation && got == 0 && unchanged) {
        // The estimate's block could not be had: the string is as it was, and
        // nothing was formatted to report on.
        FUZZ_CHECK(overflowReports == 0, where);
        return 0;
    }
    // Reported after the formatting, whatever the string could then hold.
    FUZZ_CHECK(overflowReports == (!refused && realLen > estimate ? 1u : 0u), where);
    if (refused) {
        FUZZ_CHECK(got == 0, where);
        FUZZ_CHECK(s.isempty() == 1, where);
        FUZZ_CHECK(value == oldValue, where);
        return 0;
    }
    if (failedAllocation && got < realLen) {
        // The text outgrew the estimate's block and the larger one could not
        // be had: the block holds the start of the text, terminated.
        FUZZ_CHECK(realLen > estimate, where);
        FUZZ_CHECK(value != nullptr, where);
        FUZZ_CHECK(int64_t(got) == int64_t(memCapacity(value) / 2) - 1, where);
        FUZZ_CHECK(std::memcmp(value, expected.data(), size_t(got) * 2) == 0, where);
        FUZZ_CHECK(value[got] == 0, where);
        return 0;
    }
    FUZZ_CHECK(got == realLen, where);
    FUZZ_CHECK(value != nullptr, where);
    FUZZ_CHECK(std::memcmp(value, expected.data(), expected.size() * 2) == 0, where);
    FUZZ_CHECK(value[realLen] == 0, where);
    const int64_t room = realLen > estimate ? realLen : estimate;
    FUZZ_CHECK(int64_t(memCapacity(value)) >= 2 * (realLen + 1), where);
    if (oldValue == nullptr) {
        // A fresh block is sized from the estimate (or the whole text when the
        // estimate fell short): characters for it and the terminator.
        FUZZ_CHECK(int64_t(memCapacity(value)) == ((2 * (room + 1) + 3) & ~int64_t(3)), where);
    } else if (int64_t(oldText.size()) >= room) {
        FUZZ_CHECK(value == oldValue, where);
    }
    return 0;
}
