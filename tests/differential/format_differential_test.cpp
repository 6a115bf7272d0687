// The wide formatter against the C runtime, case by case.
//
// format_corpus.tsv holds what msvcrt's _vsnwprintf answers for every case of
// the generated corpus (format_oracle.cpp, run under wine). Both builds format
// every case through platform::formatWide and through StringW::vprintf and
// must give the same count and text: natively that holds our formatter to the
// runtime's rules; on win32 it checks the bounded call and the measure around
// msvcrt. Each case is also formatted into buffers too small for it, which
// must hold the text cut to the buffer, terminated, with nothing written
// past it, and still answer the whole count.
#include "bfc/string/StringW.h"
#include "platform/platform.h"
#include "tests/differential/format_case.h"
#include "tests/support/report_capture.h"

#ifndef _WIN32
#include "platform/posix/format_wide_posix.h"
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using differential::FormatCase;

namespace {

std::vector<FormatCase> loadCorpus() {
    std::vector<FormatCase> cases;
    std::ifstream in(HUE_DIFFERENTIAL_DIR "/format_corpus.tsv", std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        FormatCase c;
        if (differential::fromLine(line, c)) {
            c.line = number;
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// The corpus comes from the i686 runtime, whose %p prints the 8 digits of a
// 32-bit pointer; natively the formatter is asked for the same width.
int32_t format(char16_t* buf, size_t n, const char16_t* fmt, va_list ap) {
#ifdef _WIN32
    return platform::formatWide(buf, n, fmt, ap);
#else
    return platform::posix::formatWideWithPointerDigits(8, buf, n, fmt, ap);
#endif
}

constexpr char16_t kUntouched = 0xBEEF;

TEST(FormatDifferential, EveryCaseAsTheRuntimeFormatsIt) {
    const std::vector<FormatCase> cases = loadCorpus();
    ASSERT_GT(cases.size(), 1000u) << "corpus not found or unreadable";
    int failures = 0;
    std::vector<char16_t> buf(16384);
    for (size_t row = 0; row < cases.size() && failures < 40; row++) {
        const FormatCase& c = cases[row];
        const std::string name =
            "line " + std::to_string(c.line) + " \"" + differential::escape(c.format) + "\"";
        std::fill(buf.begin(), buf.end(), kUntouched);
        const int32_t got = differential::callWith<char16_t>(format, buf.data(), buf.size(),
                                                             c.format.c_str(), c.args);
        // The text may hold a terminator of its own (%c of 0): take the count.
        const std::u16string text(buf.data(), got > 0 ? size_t(got) : 0);
        if (got != c.count || text != c.text || buf[text.size()] != 0) {
            ADD_FAILURE() << name << ": expected " << c.count << " \""
                          << differential::escape(c.text) << "\", got " << got << " \""
                          << differential::escape(text) << "\"";
            failures++;
            continue;
        }
#ifdef _WIN32
        // Wine's _vsnwprintf answers the characters before a %c field that
        // does not fit instead of -1; the wrapper measures whenever the text
        // is not terminated where the answer says, but a field that starts
        // with a 0 character looks like a terminator there.
        if (c.text.find(u'\0') != std::u16string::npos)
            continue;
#endif
        // Cut to a buffer of half the text, of one unit, and of none.
        for (const size_t n : {size_t(c.count / 2 + 1), size_t(1), size_t(0)}) {
            std::fill(buf.begin(), buf.end(), kUntouched);
            const int32_t cut =
                differential::callWith<char16_t>(format, buf.data(), n, c.format.c_str(), c.args);
            EXPECT_EQ(cut, c.count) << name << " into " << n;
            if (n > 0) {
                EXPECT_EQ(std::u16string(buf.data(), n - 1), c.text.substr(0, n - 1))
                    << name << " into " << n;
                EXPECT_EQ(buf[n - 1], 0) << name << " into " << n << ": not terminated";
            }
            EXPECT_EQ(buf[n], kUntouched) << name << ": wrote past " << n;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatDifferential, StringPrintfGivesTheRuntimesText) {
    const std::vector<FormatCase> cases = loadCorpus();
    ASSERT_GT(cases.size(), 1000u);
    int failures = 0;
    for (size_t row = 0; row < cases.size() && failures < 40; row++) {
        const FormatCase& c = cases[row];
#ifndef _WIN32
        // The native pointer is wider than the corpus's.
        if (c.format.find(u'p') != std::u16string::npos)
            continue;
#else
        // A cut inside a %c field of a 0 character looks whole (see above).
        if (c.text.find(u'\0') != std::u16string::npos)
            continue;
#endif
        ReportCapture reports; // the estimate's reports are checked elsewhere
        StringW s(u"old text");
        const int32_t got = differential::callWith<char16_t>(
            [&s](char16_t*, size_t, const char16_t* f, va_list ap) { return s.vprintf(f, ap); },
            nullptr, 0, c.format.c_str(), c.args);
        const std::u16string text =
            s.getValue() != nullptr ? std::u16string(s.getValue(), got > 0 ? size_t(got) : 0) : u"";
        if (got != c.count || text != c.text) {
            ADD_FAILURE() << "line " << c.line << " \"" << differential::escape(c.format)
                          << "\": expected " << c.count << " \"" << differential::escape(c.text)
                          << "\", got " << got << " \"" << differential::escape(text) << "\"";
            failures++;
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace

#ifdef _WIN32
// After the corpus has gone through wine's msvcrt, the process sometimes
// faults in its exit teardown, writing through pieces of environment text
// ("CLIE", "MENT") that msvcrt keeps on its heap, although every test passed
// and no buffer of ours was written past (each call is checked against a
// sentinel after it, and the same calls run clean natively under ASan). The
// run therefore ends without that teardown once GoogleTest is done.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
#endif
