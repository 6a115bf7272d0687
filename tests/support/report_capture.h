// tests/support/report_capture: watches the assertion reporter in a test.
//
// While a ReportCapture lives, every report goes through it instead of the
// real debug output, atom table, debugger and box: it records the text of
// each report and, in `events`, every operation the reporter asks for in the
// order asked. By default there is no debugger and the box answers Cancel, so
// the reporter returns to the checking code; an exit the reporter asks for is
// recorded and returns too, so a test sees what would have ended the process.
//
// Captures nest: the newest one sees the reports, and its end brings back the
// one before it (or the real operations). Not for use across threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bfc {
struct ReporterOps;
}

class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::string> texts; // debug output, one entry per report
    // Every operation asked for, in order: "output", "addAtom NAME",
    // "debuggerPresent", "box", "break", "exit CODE", "deleteAtom 0xC001".
    std::vector<std::string> events;
    int boxes = 0;               // boxes asked for
    int breaks = 0;              // debugger breaks asked for
    int exits = 0;               // process exits asked for
    int64_t lastExitCode = -1;   // code of the last exit asked for
    int32_t boxAnswer = 2;       // what the box answers (2 Cancel)
    int32_t debugger = 0;        // what debuggerPresent answers
    uint16_t atomValue = 0xC001; // what addAtom answers, unless realAtoms
    bool realAtoms = false;      // use the process's real atom table
    std::string lastBoxText;
    // The text pointer the last box was given; valid only while that box is
    // up (from whileBoxUp), to see that the report's own buffer holds it.
    const char* liveBoxText = nullptr;
    // reportInProgress as deleteAtom found it, in order of the deletes.
    std::vector<int32_t> flagAtDeleteAtom;
    std::string lastBoxCaption;
    uint32_t lastBoxFlags = 0xdeadbeef;
    // Runs while the box is up, before it answers (to start a nested report,
    // or to look at the reporter's state then).
    std::function<void()> whileBoxUp;

    // The text that reportAssertion(expr, file, line) produces.
    static std::string text(const char* expr, const char* file, int line);
    // The text that reportAssertionMessage(msg, expr, file, line) produces;
    // a null expr is printed empty, as the reporter does.
    static std::string text(const char* msg, const char* expr, const char* file, int line);

    size_t count() const { return texts.size(); }
    void clear() {
        texts.clear();
        events.clear();
    }

private:
    ReportCapture* previous;
    const bfc::ReporterOps* previousOps;
};
