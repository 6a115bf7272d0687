// tests/differential/format_case: one wide-format case of the differential
// corpus, its line in the corpus file, and the call that passes its arguments.
//
// A line holds four tab-separated fields: the format, the arguments, the
// count the C runtime answered and the text it produced. Texts are escaped so
// that a line is plain ASCII: "\\" for a backslash, \uXXXX for any 16-bit unit
// outside '!'..'~' and \xXX for such a byte of 8-bit text. Arguments are
// space-separated tokens, each a kind letter, ':' and a value:
//   i:<decimal>   32-bit int            L:<decimal>  64-bit int
//   d:<16 hex>    double, by its bits   p:<hex>      pointer
//   w:<text>      16-bit text           n:<text>     8-bit text
//   w~ / n~       a null text pointer
// Lines starting with '#' are comments.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace differential {

struct Arg {
    char kind = 'i'; // i L d p w n
    int64_t integer = 0;
    double real = 0;
    bool null = false;
    std::u16string wide;
    std::string narrow;
};

struct FormatCase {
    std::u16string format;
    std::vector<Arg> args;
    int32_t count = 0;
    std::u16string text;
    int line = 0; // in the corpus file, for messages
};

inline void escapeUnit(std::string& out, uint32_t u, bool narrow) {
    char buf[12];
    if (u == '\\') {
        out += "\\\\";
    } else if (u > 0x20 && u < 0x7F) {
        out += char(u);
    } else {
        std::snprintf(buf, sizeof buf, narrow ? "\\x%02X" : "\\u%04X", unsigned(u));
        out += buf;
    }
}

inline std::string escape(const std::u16string& s) {
    std::string out;
    for (const char16_t c : s)
        escapeUnit(out, c, false);
    return out;
}

inline std::string escapeNarrow(const std::string& s) {
    std::string out;
    for (const char c : s)
        escapeUnit(out, static_cast<unsigned char>(c), true);
    return out;
}

inline unsigned hexValue(const std::string& s, size_t at, size_t digits) {
    return unsigned(std::stoul(s.substr(at, digits), nullptr, 16));
}

inline std::u16string unescape(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += char16_t(static_cast<unsigned char>(s[i]));
        } else if (s[i + 1] == '\\') {
            out += u'\\';
            i++;
        } else {
            out += char16_t(hexValue(s, i + 2, 4));
            i += 5;
        }
    }
    return out;
}

inline std::string unescapeNarrow(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
        } else if (s[i + 1] == '\\') {
            out += '\\';
            i++;
        } else {
            out += char(hexValue(s, i + 2, 2));
            i += 3;
        }
    }
    return out;
}

inline std::string argToken(const Arg& a) {
    char buf[40];
    switch (a.kind) {
    case 'd': {
        uint64_t bits = 0;
        std::memcpy(&bits, &a.real, sizeof bits);
        std::snprintf(buf, sizeof buf, "d:%016llX", static_cast<unsigned long long>(bits));
        return buf;
    }
    case 'p':
        std::snprintf(buf, sizeof buf, "p:%llX", static_cast<unsigned long long>(a.integer));
        return buf;
    case 'w':
        return a.null ? "w~" : "w:" + escape(a.wide);
    case 'n':
        return a.null ? "n~" : "n:" + escapeNarrow(a.narrow);
    default:
        std::snprintf(buf, sizeof buf, "%c:%lld", a.kind, static_cast<long long>(a.integer));
        return buf;
    }
}

inline Arg parseArg(const std::string& t) {
    Arg a;
    a.kind = t[0];
    if (t.size() == 2 && t[1] == '~') {
        a.null = true;
        return a;
    }
    const std::string v = t.substr(2);
    switch (a.kind) {
    case 'd': {
        const uint64_t bits = std::stoull(v, nullptr, 16);
        std::memcpy(&a.real, &bits, sizeof bits);
        break;
    }
    case 'p':
        a.integer = int64_t(std::stoull(v, nullptr, 16));
        break;
    case 'w':
        a.wide = unescape(v);
        break;
    case 'n':
        a.narrow = unescapeNarrow(v);
        break;
    default:
        a.integer = std::stoll(v);
        break;
    }
    return a;
}

inline std::string toLine(const FormatCase& c) {
    std::string args;
    for (const Arg& a : c.args)
        args += (args.empty() ? "" : " ") + argToken(a);
    return escape(c.format) + "\t" + args + "\t" + std::to_string(c.count) + "\t" + escape(c.text);
}

// False for a comment or a malformed line.
inline bool fromLine(const std::string& line, FormatCase& c) {
    if (line.empty() || line[0] == '#')
        return false;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 4)
        return false;
    c.format = unescape(fields[0]);
    c.args.clear();
    size_t at = 0;
    while (at < fields[1].size()) {
        const size_t space = fields[1].find(' ', at);
        c.args.push_back(
            parseArg(fields[1].substr(at, space == std::string::npos ? space : space - at)));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    c.count = int32_t(std::stol(fields[2]));
    c.text = unescape(fields[3]);
    return true;
}

// Calls fn(buf, n, format, va_list) with the case's arguments passed as a C
// variadic call would pass them: ints as int, 64-bit ints as long long,
// doubles, pointers and text pointers. Char is the 16-bit unit the formatter
// takes (wchar_t for the C runtime, char16_t for ours). At most three
// arguments.
template <class Char, class Fn> struct Caller {
    Fn fn;
    Char* buf;
    size_t n;
    const Char* format;

    static int32_t trampoline(Caller* self, ...) {
        va_list ap;
        va_start(ap, self);
        const int32_t got = self->fn(self->buf, self->n, self->format, ap);
        va_end(ap);
        return got;
    }

    template <class... Done> int32_t call(const std::vector<Arg>& args, size_t i, Done... done) {
        // Two more words than the case has: a format the runtime and the
        // estimate read differently may take a word beyond the case's own.
        if (i == args.size())
            return trampoline(this, done..., 0, 0);
        if constexpr (sizeof...(Done) < 3) {
            const Arg& a = args[i];
            switch (a.kind) {
            case 'L':
                return call(args, i + 1, done..., static_cast<long long>(a.integer));
            case 'd':
                return call(args, i + 1, done..., a.real);
            case 'p':
                // A pointer value to print, never dereferenced.
                return call(args, i + 1, done...,
                            reinterpret_cast<void*>( // NOLINT(performance-no-int-to-ptr)
                                uintptr_t(a.integer)));
            case 'w':
                return call(args, i + 1, done...,
                            a.null ? static_cast<const Char*>(nullptr)
                                   : reinterpret_cast<const Char*>(a.wide.c_str()));
            case 'n':
                return call(args, i + 1, done...,
                            a.null ? static_cast<const char*>(nullptr) : a.narrow.c_str());
            default:
                return call(args, i + 1, done..., static_cast<int>(a.integer));
            }
        }
        return -2;
    }
};

template <class Char, class Fn>
int32_t callWith(Fn fn, Char* buf, size_t n, const Char* format, const std::vector<Arg>& args) {
    Caller<Char, Fn> caller{fn, buf, n, format};
    return caller.call(args, 0);
}

} // namespace differential
