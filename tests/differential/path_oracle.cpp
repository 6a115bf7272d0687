// tests/differential/path_oracle: the text and path corpus and what the real
// Win32 and C runtime functions answer for it.
//
// Win32 only, run under wine. For every generated input it calls the real
// PathCombineW, lstrcpynW, CharNextW, GetStringTypeExW, _wcsicmp, wcscmp and
// wcsncpy and writes one line per case:
//   function <tab> first input <tab> second input <tab> answer
// with texts escaped as in format_case.h and "~" for a null pointer. The file
// is committed as path_corpus.tsv; path_differential_test holds the POSIX
// replacements (and, on win32, the wrappers) to it.
//
//   path_oracle.exe OUT.tsv
#include "tests/differential/format_case.h"

#define WIN32_LEAN_AND_MEAN
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>
#include <wchar.h>

namespace {

using Text = const char16_t*;

const wchar_t* wide(Text s) {
    return reinterpret_cast<const wchar_t*>(s);
}

std::string field(Text s) {
    return s == nullptr ? "~" : differential::escape(s);
}

std::FILE* out = nullptr;

void line(const char* function, const std::string& a, const std::string& b,
          const std::string& answer) {
    std::fprintf(out, "%s\t%s\t%s\t%s\n", function, a.c_str(), b.c_str(), answer.c_str());
}

std::u16string repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

bool hasDotDotSegment(Text path) {
    if (path == nullptr)
        return false;
    const std::u16string p(path);
    size_t start = 0;
    for (;;) {
        const size_t end = p.find(u'\\', start);
        if (p.compare(start, 2, u"..") == 0)
            return true;
        if (end == std::u16string::npos)
            return false;
        start = end + 1;
    }
}

// Inputs for which wine's call answers text that is not a join of them. The
// module joins these by its own rules on both builds (platform/path_join.cpp),
// so they are written as comments, not as answers.
const char* wineWrong(Text d, Text f) {
    if (!hasDotDotSegment(d) && !hasDotDotSegment(f))
        return nullptr;
    for (Text t : {d, f}) {
        const std::u16string p = t != nullptr ? t : u"";
        for (size_t at = 0; at != std::u16string::npos;) {
            if (p.compare(at, 2, u"..") == 0 && at + 2 < p.size() && p[at + 2] != u'\\')
                return "a segment that starts with two dots but is no \"..\" (\"...\", \"..a\") "
                       "is taken for a climb";
            at = p.find(u'\\', at);
            if (at != std::u16string::npos)
                at++;
        }
    }
    const std::u16string dir = d != nullptr ? d : u"";
    const bool drive = dir.size() >= 2 && dir[1] == u':' && dir.find(u'/') == std::u16string::npos;
    const bool unc = dir.size() >= 2 && dir[0] == u'\\' && dir[1] == u'\\';
    if (!drive && !unc)
        return "a \"..\" that climbs over a relative or rooted directory (or one written with "
               "slashes) gives \"\\\" and then whatever the call's own buffer held";
    return nullptr;
}

void pathCombineCases() {
    std::vector<std::u16string> longDirs, longFiles;
    // Joined texts of 258 to 262 characters, and lone sides of 259 to 261.
    for (size_t n = 252; n <= 258; n++)
        longDirs.push_back(u"C:\\" + repeat(u'd', n));
    for (size_t n = 258; n <= 261; n++)
        longFiles.push_back(repeat(u'f', n));
    longFiles.push_back(u"D:\\" + repeat(u'f', 256));
    longFiles.push_back(u"D:\\" + repeat(u'f', 257));
    std::vector<Text> dirs = {
        nullptr,        u"",           u"C:",          u"C:\\",          u"C:\\dir",
        u"C:\\dir\\",   u"dir",        u"dir\\sub",    u"\\dir",         u"\\",
        u"\\\\server\\share", u"\\\\server\\share\\dir", u".", u"..", u"C:\\a\\b\\c",
        u"C:/dir",      u"C:\\dir\\.", u"C:\\dir\\..", u"C:\\...\\x",     u"C:\\dir\\...",
        u"...",         u"a...b",      u"C:\\dir\\\\", u"C:\\Program Files\\App",
        u"C:\\d\u00E9j\u00E0", u"C:\\dir ", u"dir\\..\\..",
    };
    std::vector<Text> files = {
        nullptr,       u"",          u"file",        u"sub\\file",   u"\\file",
        u"..",         u"..\\file",  u".",           u".\\file",     u"...",
        u"...\\file",  u"a\\...\\b", u"....",        u"..\\..",      u"..\\..\\..\\x",
        u"D:\\x",      u"D:x",       u"\\\\srv\\sh", u"file\\",      u"a\\..\\b",
        u"\\x\\..\\..\\y", u"themes\\Dark\\skin.xml", u"a/b", u".\\.\\f", u"x\\.",
        u"f\u00E9.xml", u"..a",      u"a..",
    };
    for (const auto& d : longDirs)
        dirs.push_back(d.c_str());
    for (const auto& f : longFiles)
        files.push_back(f.c_str());
    for (Text d : dirs)
        for (Text f : files) {
            // Zeroed first: with a bare ".." under a relative or rooted
            // directory wine writes its backslash and no terminator.
            wchar_t buf[MAX_PATH + 8] = {};
            const wchar_t* got = PathCombineW(buf, wide(d), wide(f));
            std::string answer = "!";
            if (got != nullptr) {
                size_t len = 0;
                while (len < MAX_PATH && buf[len] != 0)
                    len++;
                answer = len < MAX_PATH ? "=" + differential::escape(std::u16string(
                                                    reinterpret_cast<Text>(buf), len))
                                        : "?unterminated";
            }
            if (const char* reason = wineWrong(d, f)) {
                // Without wine's answer, which changes from run to run.
                std::fprintf(out, "# wine's PathCombineW is wrong here: %s\n# PathCombineW\t%s\t%s\n",
                             reason, field(d).c_str(), field(f).c_str());
                continue;
            }
            line("PathCombineW", field(d), field(f), answer);
        }
}

void copyCases() {
    for (Text s : {u"", u"a", u"hello", u"\u00E9t\u00E9"})
        for (int n : {0, 1, 2, 3, 5, 6, 9}) {
            wchar_t buf[16];
            for (wchar_t& w : buf)
                w = 0xBEEF;
            lstrcpynW(buf, wide(s), n);
            // What the copy left in the buffer, up to the first untouched unit.
            std::u16string written;
            for (size_t i = 0; i < 16 && buf[i] != 0xBEEF; i++)
                written += char16_t(buf[i]);
            line("lstrcpynW", field(s), std::to_string(n), differential::escape(written));
        }
}

void charNextCases() {
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
    const char16_t lone[] = {0xDC00, u'x', 0xD800, 0};
    for (Text s : {u"", u"abc", u"e\u0301x", u"\r\nz", pair, lone, u"\u00E9\u20AC"}) {
        // The offsets CharNextW steps through, ending where it stays.
        std::string steps;
        const wchar_t* p = wide(s);
        for (int i = 0; i < 8; i++) {
            const wchar_t* next = CharNextW(p);
            steps += std::to_string(next - wide(s)) + " ";
            if (next == p)
                break;
            p = next;
        }
        line("CharNextW", field(s), "", steps);
    }
}

void digitCases() {
    // Every 16-bit unit that carries C1_DIGIT, as ranges "first-last".
    std::string ranges;
    long start = -1;
    for (long c = 0; c <= 0x10000; ++c) {
        bool digit = false;
        if (c < 0x10000) {
            const wchar_t ch = wchar_t(c);
            WORD type = 0;
            digit = GetStringTypeExW(LOCALE_USER_DEFAULT, CT_CTYPE1, &ch, 1, &type) &&
                    (type & C1_DIGIT) != 0;
        }
        if (digit && start < 0)
            start = c;
        if (!digit && start >= 0) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%04lX-%04lX ", start, c - 1);
            ranges += buf;
            start = -1;
        }
    }
    line("GetStringTypeExW", "C1_DIGIT", "", ranges);
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

void compareCases() {
    const Text texts[] = {u"",      u"a",      u"A",     u"abc",    u"ABD",   u"Color",
                          u"color", u"COLOR ", u"[",     u"_",      u"`",     u"{",
                          u"\u00C9", u"\u00E9", u"\u0391", u"\u03B1", u"Z",    u"z",
                          u"@",     u"ab\u00FF", u"AB\u0178", u"\uFF21", u"\uFF41"};
    for (Text a : texts)
        for (Text b : texts) {
            line("_wcsicmp", field(a), field(b), std::to_string(sign(_wcsicmp(wide(a), wide(b)))));
            line("wcscmp", field(a), field(b), std::to_string(sign(wcscmp(wide(a), wide(b)))));
        }
    for (Text s : {u"", u"ab", u"abcdef"})
        for (int n : {0, 1, 2, 4, 8}) {
            wchar_t buf[12];
            for (wchar_t& w : buf)
                w = 0xBEEF;
            wcsncpy(buf, wide(s), size_t(n));
            std::u16string written;
            for (size_t i = 0; i < 12 && buf[i] != 0xBEEF; i++)
                written += char16_t(buf[i]);
            line("wcsncpy", field(s), std::to_string(n), differential::escape(written));
        }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: path_oracle OUT.tsv\n");
        return 2;
    }
    out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "path_oracle: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fputs("# Text and path functions and what Win32 and msvcrt answer (generated by\n"
               "# path_oracle under wine; do not edit). Fields: function, input, input, answer;\n"
               "# PathCombineW answers \"=\" and the path, or \"!\" for failure.\n",
               out);
    pathCombineCases();
    copyCases();
    charNextCases();
    digitCases();
    compareCases();
    std::fclose(out);
    return 0;
}
