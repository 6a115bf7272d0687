// The text and path functions the module replaces, against the real ones.
//
// path_corpus.tsv holds what PathCombineW, lstrcpynW, CharNextW,
// GetStringTypeExW, _wcsicmp, wcscmp and wcsncpy answer under wine for a
// generated set of inputs (path_oracle.cpp). Both builds run the module's own
// functions (platform:: and bfc/std_string) over the same inputs: natively
// that holds the POSIX replacements to the real functions, on win32 it checks
// the wrappers around them.
//
// Where the module deliberately does not follow the real join, the rows are
// left to path_combine_test's table, which both builds share:
//  - a lone side of 260 characters or more fails (PathCombineW cuts it to
//    259 and reports success: a cut path names another file);
//  - a segment of three or more dots is a name (wine's PathCombineW folds it
//    into the segment before, "C:\dir" + "a\...\b" giving "C:\dir.\b");
//  - a bare ".." that climbs over the whole of a relative or rooted
//    directory gives "\" (wine's call returns "\" and whatever was in a
//    buffer of its own after it).
#include "bfc/std_string.h"
#include "platform/platform.h"
#include "tests/differential/format_case.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int line;
    std::string function;
    std::string a, b, answer;
};

std::vector<Row> loadCorpus() {
    std::vector<Row> rows;
    std::ifstream in(HUE_DIFFERENTIAL_DIR "/path_corpus.tsv", std::ios::binary);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        number++;
        if (text.empty() || text[0] == '#')
            continue;
        Row r;
        r.line = number;
        std::stringstream fields(text);
        std::getline(fields, r.function, '\t');
        std::getline(fields, r.a, '\t');
        std::getline(fields, r.b, '\t');
        std::getline(fields, r.answer);
        rows.push_back(r);
    }
    return rows;
}

// Holds the text while the row is checked; null for "~".
struct Input {
    bool null;
    std::u16string text;
    explicit Input(const std::string& field)
        : null(field == "~"), text(null ? u"" : differential::unescape(field)) {}
    const char16_t* get() const { return null ? nullptr : text.c_str(); }
};

// A segment that starts with two dots and is not "..": "...", "..a".
bool hasDotDotName(const std::u16string& path) {
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(u'\\', start);
        const std::u16string_view segment = std::u16string_view(path).substr(
            start, end == std::u16string::npos ? end : end - start);
        if (segment.size() > 2 && segment.substr(0, 2) == u"..")
            return true;
        if (end == std::u16string::npos)
            return false;
        start = end + 1;
    }
}

bool hasDrive(const std::u16string& p) {
    return p.size() >= 2 && p[1] == u':';
}
bool isUnc(const std::u16string& p) {
    return p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\';
}

// The rows left to path_combine_test (see the top of this file).
bool deliberatelyDifferent(const Input& dir, const Input& file, const std::string& answer) {
    const size_t limit = platform::kMaxPath;
    const bool fileAlone =
        !file.text.empty() && (dir.text.empty() || isUnc(file.text) || hasDrive(file.text));
    if ((file.text.empty() && dir.text.size() >= limit) || (fileAlone && file.text.size() >= limit))
        return true;
    if (hasDotDotName(dir.text) || hasDotDotName(file.text))
        return true;
    const bool relativeOrRooted = !dir.text.empty() && !hasDrive(dir.text) && !isUnc(dir.text);
    if (relativeOrRooted && (file.text == u".." || file.text.ends_with(u"\\..")) &&
        answer.rfind("=\\", 0) == 0)
        return true;
    return false;
}

TEST(PathDifferential, EveryFunctionAsTheRealOneAnswers) {
    const std::vector<Row> rows = loadCorpus();
    ASSERT_GT(rows.size(), 1000u) << "corpus not found or unreadable";
    int checked = 0;
    for (const Row& r : rows) {
        const std::string where =
            "line " + std::to_string(r.line) + " " + r.function + "(" + r.a + ", " + r.b + ")";
        if (r.function == "PathCombineW") {
            const Input dir(r.a), file(r.b);
            if (deliberatelyDifferent(dir, file, r.answer))
                continue;
            char16_t out[platform::kMaxPath];
            const int32_t ok = platform::pathCombine(out, dir.get(), file.get());
            const std::string got = ok != 0 ? "=" + differential::escape(out) : "!";
            EXPECT_EQ(got, r.answer) << where;
        } else if (r.function == "lstrcpynW") {
            const Input src(r.a);
            const int n = std::stoi(r.b);
            char16_t buf[16];
            std::fill(std::begin(buf), std::end(buf), char16_t(0xBEEF));
            platform::copyBounded(buf, src.get(), n);
            std::u16string written;
            for (size_t i = 0; i < 16 && buf[i] != 0xBEEF; i++)
                written += buf[i];
            EXPECT_EQ(differential::escape(written), r.answer) << where;
        } else if (r.function == "CharNextW") {
            const Input s(r.a);
            std::string steps;
            const char16_t* p = s.get();
            for (int i = 0; i < 8; i++) {
                const char16_t* next = platform::nextChar(p);
                steps += std::to_string(next - s.get()) + " ";
                if (next == p)
                    break;
                p = next;
            }
            EXPECT_EQ(steps, r.answer) << where;
        } else if (r.function == "GetStringTypeExW") {
            std::string ranges;
            long start = -1;
            for (long c = 0; c <= 0x10000; ++c) {
                const bool digit = c < 0x10000 && platform::isDecimalDigit(char16_t(c)) != 0;
                if (digit && start < 0)
                    start = c;
                if (!digit && start >= 0) {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "%04lX-%04lX ", start, c - 1);
                    ranges += buf;
                    start = -1;
                }
            }
            EXPECT_EQ(ranges, r.answer) << where;
        } else if (r.function == "_wcsicmp" || r.function == "wcscmp") {
            const Input a(r.a), b(r.b);
            const int32_t v = r.function == "wcscmp" ? wideCompare(a.get(), b.get())
                                                     : wideCompareNoCase(a.get(), b.get());
            EXPECT_EQ(std::to_string(v < 0 ? -1 : (v > 0 ? 1 : 0)), r.answer) << where;
        } else if (r.function == "wcsncpy") {
            const Input src(r.a);
            char16_t buf[12];
            std::fill(std::begin(buf), std::end(buf), char16_t(0xBEEF));
            wideCopyN(buf, src.get(), std::stoi(r.b));
            std::u16string written;
            for (size_t i = 0; i < 12 && buf[i] != 0xBEEF; i++)
                written += buf[i];
            EXPECT_EQ(differential::escape(written), r.answer) << where;
        } else {
            ADD_FAILURE() << where << ": unknown function";
        }
        checked++;
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
