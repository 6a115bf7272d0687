// fuzz/support/report_watch: the assertion reporter as a fuzz target sees it.
//
// While a ReportWatch lives, every report is kept as its text instead of
// reaching the debug output or a box: the box answers Cancel and a debugger
// break does nothing, so the checking code goes on as it does when the person
// at the machine lets it. A request to end the process is a finding in
// itself and aborts with the report that asked for it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ReportWatch {
public:
    ReportWatch();
    ~ReportWatch();
    ReportWatch(const ReportWatch&) = delete;
    ReportWatch& operator=(const ReportWatch&) = delete;

    // Reports whose text contains the given fragment, such as an expression
    // ("Expression: size > 0\n") or a message ("\"String.printf overflow\"").
    size_t count(const char* fragment) const;
    size_t total() const { return texts.size(); }
    void clear() { texts.clear(); }
    // All report texts, one a line, for a failure message.
    std::string dump() const;

    std::vector<std::string> texts;
};

// Ends the run with a message that names the broken invariant (libFuzzer then
// keeps the input as a crash).
[[noreturn]] void fuzzFail(const char* what, const std::string& detail = std::string());
#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzzFail(#cond, (detail));                                                             \
    } while (0)
