// tests/support/report_capture: watches the assertion reporter in a test.
//
// While a ReportCapture lives, every report is recorded (its exact text, and
// whether the box was asked for) instead of reaching the real debug output and
// box; the box answers Cancel, so the reporter returns to the checking code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::string> texts;  // debug output, one entry per report
    int boxes = 0;                   // boxes asked for
    int breaks = 0;                  // debugger breaks asked for
    int exits = 0;                   // process exits asked for
    int32_t boxAnswer = 2;           // what the box answers (2 Cancel)
    int32_t debugger = 0;            // what debuggerPresent answers
    std::string lastBoxCaption;

    // The text that reportAssertion(expr, file, line) produces.
    static std::string text(const char* expr, const char* file, int line);
    // The text that reportAssertionMessage(msg, expr, file, line) produces.
    static std::string text(const char* msg, const char* expr, const char* file, int line);

    size_t count() const { return texts.size(); }
    void clear() { texts.clear(); }
};
