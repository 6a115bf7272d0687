// bfc/assert: the module-wide assertion reporter.
//
// Every check in the module reports a failed condition through one of the two
// entry forms below, with the literal expression text, the source path without
// extension ("bfc/ptrlist") and the line the check names. The reporter writes
// the text to the debug output, then breaks into an attached debugger or shows
// the "Assertion failed" box (OK ends the process with exit code 0, Cancel
// breaks and returns). When it returns, the caller goes on as its rules say.
//
// The reporter keeps one plain module-wide re-entry flag; it takes no locks.
#pragma once

#include <cstdint>

void reportAssertion(const char* expression, const char* file, int32_t line);
void reportAssertionMessage(const char* message, const char* expression, const char* file,
                            int32_t line);

// 1 while a report is running (from its re-entry test until it returns).
extern int32_t reportInProgress;

namespace bfc {

// The operating-system operations a report uses. The default table calls the
// platform layer; tests install their own to observe every report without
// ending the process. Setting null restores the default.
struct ReporterOps {
    void (*debugOutput)(const char* text);
    uint16_t (*addAtom)(const char* name);
    void (*deleteAtom)(uint16_t atom);
    int32_t (*debuggerPresent)();
    void (*debugBreak)();
    int32_t (*messageBox)(const char* text, const char* caption, uint32_t flags);
    void (*exitProcess)(uint32_t code); // may return only in tests
};

void setReporterOps(const ReporterOps* ops);
const ReporterOps& reporterOps();

} // namespace bfc
