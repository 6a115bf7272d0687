// tests/differential/format_oracle: the wide-format corpus and what the C
// runtime (msvcrt's _vsnwprintf and _vscwprintf) makes of it.
//
// Win32 only, run under wine. Generates every case of the corpus (flags,
// widths, precisions, "." forms, %% forms, a trailing %, null texts, every
// conversion the module's formats use and their neighbours, halfway and
// large doubles), formats each through msvcrt and writes one line per case
// (tests/differential/format_case.h). The file it writes is committed as
// format_corpus.tsv; the test command regenerates it and compares, and the
// native formatter is held to it by format_differential_test.
//
//   format_oracle.exe OUT.tsv
#include "tests/differential/format_case.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
#include <wchar.h>

using differential::Arg;
using differential::FormatCase;

namespace {

// Inputs that wine's msvcrt itself gets wrong. Integer precisions of 23 and
// more are never generated: wine formats their digits into a fixed buffer of
// its own and corrupts its heap (later calls crash), and %n (which writes
// through its argument) is left out too. The others are generated, and
// written to the corpus as comments with the reason, so the native test does
// not hold our formatter to them:
constexpr int kMaxIntegerPrecision = 22;

struct WineBroken {
    const char16_t* format;
    char firstArg; // the kind of the case's first argument, or 0 for any
    const char* reason;
};
const WineBroken kWineBroken[] = {
    {u"[%.*f]", 0,
     "a negative precision from * on %f prints spaces and a lone \"0.\" (as no precision on "
     "every other conversion)"},
    {u"%\u0663s", 0,
     "a non-ASCII digit in the width prints a unit that is in neither the format "
     "nor the argument, and a different one on each run"},
    {u"%-12.3e", 'd',
     "a left-justified infinity or NaN in %e gets its padding before the "
     "exponent, and one blank more than the width"},
};

// The reason a case is left to the comments, or null.
const char* wineBrokenReason(const FormatCase& c) {
    const char16_t last = c.format.empty() ? 0 : c.format.back();
    if ((last == u'a' || last == u'A') && c.args.size() == 1 && c.args[0].kind == 'd' &&
        !std::isfinite(c.args[0].real))
        return "%a of an infinity prints the %e digits of \"1.#INF\" with a hexadecimal prefix "
               "and exponent, longer than its width asks";
    for (const WineBroken& w : kWineBroken) {
        if (c.format != w.format)
            continue;
        if (w.format == std::u16string(u"[%.*f]") && !(c.args[0].integer < 0))
            continue;
        if (w.firstArg == 'd' && std::isfinite(c.args[0].real))
            continue;
        return w.reason;
    }
    return nullptr;
}

Arg intArg(int64_t v) {
    Arg a;
    a.kind = 'i';
    a.integer = v;
    return a;
}
Arg longArg(int64_t v) {
    Arg a;
    a.kind = 'L';
    a.integer = v;
    return a;
}
Arg realArg(double v) {
    Arg a;
    a.kind = 'd';
    a.real = v;
    return a;
}
Arg ptrArg(uint32_t v) {
    Arg a;
    a.kind = 'p';
    a.integer = v;
    return a;
}
Arg wideArg(const char16_t* v) {
    Arg a;
    a.kind = 'w';
    a.null = v == nullptr;
    if (v != nullptr)
        a.wide = v;
    return a;
}
Arg narrowArg(const char* v) {
    Arg a;
    a.kind = 'n';
    a.null = v == nullptr;
    if (v != nullptr)
        a.narrow = v;
    return a;
}

std::vector<FormatCase> corpus;

void add(const std::u16string& format, std::vector<Arg> args = {}) {
    FormatCase c;
    c.format = format;
    c.args = std::move(args);
    corpus.push_back(std::move(c));
}

std::u16string u16(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "+ ", "-+ #0"};
const char* const kWidths[] = {"", "1", "2", "7", "12", "07"};
const char* const kPrecisions[] = {"", ".", ".0", ".1", ".3", ".12"};

// Values of each kind; a spec takes them in turn so every value meets many
// specs without every pairing.
std::vector<Arg> intValues() {
    return {intArg(0),         intArg(1),      intArg(-1),        intArg(42),
            intArg(-42),       intArg(255),    intArg(INT32_MAX), intArg(INT32_MIN),
            intArg(123456789), intArg(-98765), intArg(0x7FFF),    intArg(16)};
}
std::vector<Arg> realValues() {
    return {realArg(0.0),       realArg(-0.0), realArg(0.5),        realArg(1.5),
            realArg(2.5),       realArg(-2.5), realArg(3.14159),    realArg(0.125),
            realArg(1e100),     realArg(1e-5), realArg(123456.789), realArg(-1e21),
            realArg(9.9999999), realArg(0.05), realArg(1e15),       realArg(6.02214076e23)};
}
std::vector<Arg> wideValues() {
    return {wideArg(u""),
            wideArg(u"ab"),
            wideArg(u"hello world"),
            wideArg(nullptr),
            wideArg(u"\u00E9t\u00E9 \u20AC"),
            wideArg(u"x")};
}
std::vector<Arg> narrowValues() {
    return {narrowArg(""),      narrowArg("ab"),      narrowArg("hello world"),
            narrowArg(nullptr), narrowArg("caf\xE9"), narrowArg("x")};
}
std::vector<Arg> charValues() {
    return {intArg('x'), intArg(' '), intArg(0x20AC), intArg(0xE9), intArg('%'), intArg(0)};
}
std::vector<Arg> pointerValues() {
    return {ptrArg(0), ptrArg(0x1234), ptrArg(0xDEADBEEF), ptrArg(0x7FFFFFFF), ptrArg(1)};
}

// Every flag set, width and precision on each conversion.
void conversionSpecs() {
    struct Conversion {
        char letter;
        std::vector<Arg> values;
    };
    const Conversion conversions[] = {
        {'d', intValues()},  {'i', intValues()},    {'u', intValues()},     {'x', intValues()},
        {'X', intValues()},  {'o', intValues()},    {'c', charValues()},    {'C', charValues()},
        {'s', wideValues()}, {'S', narrowValues()}, {'p', pointerValues()}, {'f', realValues()},
        {'e', realValues()}, {'E', realValues()},   {'g', realValues()},    {'G', realValues()},
    };
    for (const Conversion& conv : conversions) {
        size_t turn = 0;
        for (const char* flags : kFlags)
            for (const char* width : kWidths)
                for (const char* precision : kPrecisions) {
                    const std::string spec =
                        std::string("%") + flags + width + precision + conv.letter;
                    add(u16(spec.c_str()), {conv.values[turn++ % conv.values.size()]});
                }
        // Every value once without anything, once framed by text.
        for (const Arg& v : conv.values) {
            add(u16((std::string("%") + conv.letter).c_str()), {v});
            add(u16((std::string("<%") + conv.letter + ">").c_str()), {v});
        }
    }
}

void integerPrecisions() {
    for (int p = 0; p <= kMaxIntegerPrecision; p++)
        for (const char c : {'d', 'u', 'x'}) {
            const std::string spec = "%." + std::to_string(p) + c;
            add(u16(spec.c_str()), {intArg(-12345)});
            add(u16(("%0" + std::to_string(p + 3) + "." + std::to_string(p) + c).c_str()),
                {intArg(77)});
        }
    for (int w = 0; w <= 40; w += 5)
        add(u16(("%" + std::to_string(w) + "d|%-" + std::to_string(w) + "s|").c_str()),
            {intArg(-5), wideArg(u"t")});
}

void percentForms() {
    for (const char* spec : {"%%", "%5%", "%-5%", "%05%", "%.2%", "%5.2%", "%+%", "%#%", "% %",
                             "a%%b", "%%%%", "%%d", "100%%", "%l%", "%h%"})
        add(u16(spec));
    // A % that ends the format, alone or after flags, digits or a modifier.
    for (const char* spec : {"%", "abc%", "abc%5", "abc%.", "abc%-", "ab%12", "%0", "%.5", "x%#",
                             "x% ", "x%l", "x%h", "x%I64", "x%I", "x%5.3"})
        add(u16(spec));
}

void modifiers() {
    const std::vector<Arg> one = {intArg(-2)};
    for (const char* spec :
         {"%hd", "%hhd", "%ld", "%lu", "%lx", "%hu", "%hx", "%hX", "%I32d", "%I32x", "%wd", "%qd"})
        add(u16(spec), {intArg(-70000)});
    add(u"%hd", {intArg(0x12345)});
    for (const char* spec : {"%#o", "%#.0o", "%#.1o", "%#3o", "%#x", "%#.0x", "%#X"})
        add(u16(spec), {intArg(0)});
    // Whether a letter that is no conversion, or a %% with a width, takes an
    // argument: the next conversion shows it.
    add(u"%y%d", {intArg(1), intArg(2)});
    add(u"%5%%d", {intArg(3), intArg(4)});
    add(u"%Iy", {intArg(5)});
    add(u"%hu", {intArg(-1)});
    // (j, z, t and I alone are sized like the build's pointers or its
    // intmax_t, so the i686 answers are not the native ones; none is here.)
    for (const char* spec : {"%I64d", "%I64u", "%I64x", "%I64X", "%lld", "%llu", "%llx", "%I64o"}) {
        add(u16(spec), {longArg(-1099511627776LL)});
        add(u16(spec), {longArg(INT64_MIN)});
        add(u16(spec), {longArg(INT64_MAX)});
    }
    (void)one;
    // Text and character sizes: h is 8-bit, l and w 16-bit, on both letters.
    for (const char* spec : {"%hs", "%hS"})
        add(u16(spec), {narrowArg("narrow")});
    // L means nothing on text: %Ls is 16-bit and %LS 8-bit.
    add(u"%LS", {narrowArg("narrow")});
    for (const char* spec : {"%ls", "%lS", "%ws", "%wS", "%Ls"})
        add(u16(spec), {wideArg(u"wide \u20AC")});
    for (const char* spec : {"%hc", "%hC", "%lc", "%lC", "%wc", "%wC"}) {
        add(u16(spec), {intArg(0x20AC)});
        add(u16(spec), {intArg(0x41)});
    }
    add(u"%hs", {narrowArg(nullptr)});
    add(u"%ls", {wideArg(nullptr)});
    for (const char* spec : {"%hf", "%llf", "%a", "%A", "%F", "%Ff", "%Nf", "%le", "%Lg"})
        add(u16(spec), {realArg(1.25)});
    for (const char* spec :
         {"%.0a", "%.1a", "%#.0a", "%.3A", "%20.2a", "%-20a", "%020.1a", "%+a", "% a", "%.15a"})
        for (const double v : {1.0, -0.0, 1.96875, 0.1, 5e-324, 1e300, 1.0 / 0.0})
            add(u16(spec), {realArg(v)});
    for (const char* spec : {"%lp", "%hp", "%I6d", "%I3d", "%llc"})
        add(u16(spec), {intArg(0x41)});
    add(u"%lls", {wideArg(u"ll")});
    add(u"%hhs", {narrowArg("hh")});
    add(u"%lf", {realArg(1.25)});
    add(u"%Lf", {realArg(1.25)});
}

void starForms() {
    const int widths[] = {-8, -1, 0, 3, 9};
    for (const int w : widths) {
        add(u"[%*d]", {intArg(w), intArg(42)});
        add(u"[%-*d]", {intArg(w), intArg(42)});
        add(u"[%.*d]", {intArg(w), intArg(42)});
        add(u"[%*.*d]", {intArg(w), intArg(3), intArg(-7)});
        add(u"[%*s]", {intArg(w), wideArg(u"ab")});
        add(u"[%.*s]", {intArg(w), wideArg(u"abcdef")});
        add(u"[%.*f]", {intArg(w), realArg(2.5)});
        add(u"[%0*d]", {intArg(w), intArg(-42)});
    }
}

void undefinedConversions() {
    // Letters that are no conversion, and characters that cannot start one.
    for (const char* spec : {"%y", "%k", "%q", "%b", "%B", "%r", "%v", "%!", "%@", "%&", "%(", "%,",
                             "%'d", "%=", "%~", "a%yb", "%5y", "%-y", "%.3y"})
        add(u16(spec), {intArg(7)});
    // Non-ASCII digits in the width (the estimate skips them) and other units.
    add(u"%\u0663s", {wideArg(u"ab")});
    add(u"%\uFF15d", {intArg(3)});
    add(u"%\u00E9", {intArg(3)});
    add(u"%\u00B2d", {intArg(3)});
}

void floats() {
    // Halfway cases at every precision that reaches them, both signs.
    const double halves[] = {0.5,   1.5,   2.5,   3.5,  0.25,   0.75,  0.125, 0.375, 1.0625,
                             2.675, 1.005, 0.045, 5e-5, 1234.5, 999.5, 9.5,   0.95,  99.95};
    for (const double h : halves)
        for (const int p : {0, 1, 2, 3})
            for (const char c : {'f', 'e', 'g'}) {
                const std::string spec = "%." + std::to_string(p) + c;
                add(u16(spec.c_str()), {realArg(h)});
                add(u16(spec.c_str()), {realArg(-h)});
            }
    // Large, small and special values.
    const double specials[] = {1e300,
                               DBL_MAX,
                               DBL_MIN,
                               5e-324,
                               1e22,
                               1e23,
                               0.1,
                               1.0 / 3,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               4294967296.0,
                               18446744073709551616.0,
                               123456789012345678.0};
    for (const double v : specials)
        for (const char* spec : {"%f", "%e", "%E", "%g", "%G", "%.20f", "%.30e", "%.17g", "%12.3f",
                                 "%-12.3e", "%012.3f", "%+.0e", "%#.0f", "%#g", "%.0e", "%.40f"})
            add(u16(spec), {realArg(v)});
    // Precisions past every exact expansion.
    for (const char* spec : {"%.60f", "%.80e", "%.99f", "%.300f"})
        add(u16(spec), {realArg(0.1)});
}

void mixed() {
    add(u"%sdata/%s.xml", {wideArg(u"C:\\Program Files\\App\\"), wideArg(u"Basalt")});
    add(u"%s%s", {wideArg(nullptr), wideArg(u"b")});
    add(u"%d%s", {intArg(1), wideArg(u"xy")});
    add(u"%s-%d-%S", {wideArg(u"w"), intArg(7), narrowArg("n")});
    add(u"%d %i %u", {intArg(-1), intArg(-1), intArg(-1)});
    add(u"%c%c%c", {intArg('a'), intArg(0x20AC), intArg('c')});
    add(u"%x-%X-%o", {intArg(-1), intArg(0xABCDEF), intArg(8)});
    add(u"%S and %s", {narrowArg(nullptr), wideArg(nullptr)});
    add(u"%5.1f%%", {realArg(99.44)});
    // A surrogate pair in the format and in the text.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    add(u"\u00E9\u20AC%s" + std::u16string(pair), {wideArg(pair)});
    add(u"", {});
    add(u"plain text", {});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: format_oracle OUT.tsv\n");
        return 2;
    }
    conversionSpecs();
    integerPrecisions();
    percentForms();
    modifiers();
    starForms();
    undefinedConversions();
    floats();
    mixed();

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "format_oracle: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fputs("# The wide-format corpus and msvcrt's answers (generated by format_oracle under\n"
               "# wine; do not edit). Fields: format, arguments, count, text.\n",
               out);
    static wchar_t buf[8192];
    for (FormatCase& c : corpus) {
        const auto* format = reinterpret_cast<const wchar_t*>(c.format.c_str());
        const int32_t measured = differential::callWith<wchar_t>(
            [](wchar_t*, size_t, const wchar_t* f, va_list ap) { return _vscwprintf(f, ap); }, buf,
            0, format, c.args);
        for (wchar_t& w : buf)
            w = 0;
        const int32_t written =
            differential::callWith<wchar_t>([](wchar_t* b, size_t n, const wchar_t* f,
                                               va_list ap) { return _vsnwprintf(b, n, f, ap); },
                                            buf, sizeof buf / sizeof buf[0] - 1, format, c.args);
        if (written != measured) {
            std::fprintf(stderr, "format_oracle: _vsnwprintf answered %d, _vscwprintf %d for %s\n",
                         written, measured, differential::escape(c.format).c_str());
            return 1;
        }
        c.count = written;
        c.text.assign(reinterpret_cast<const char16_t*>(buf),
                      written > 0 ? size_t(written) : size_t(0));
        const std::string line = differential::toLine(c);
        if (const char* reason = wineBrokenReason(c)) {
            // Without wine's answer, which may change from run to run.
            const std::string input = line.substr(0, line.find('\t', line.find('\t') + 1));
            std::fprintf(out, "# wine's msvcrt is wrong here: %s\n# %s\n", reason, input.c_str());
        } else {
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "format_oracle: cannot finish %s\n", argv[1]);
        return 1;
    }
    // Like the differential test: after this corpus wine's msvcrt can fault in
    // its exit teardown, and the debugger wine then starts may keep the run
    // from ending. The file is complete and closed, so end here.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
