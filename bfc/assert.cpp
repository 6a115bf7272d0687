// bfc/assert: the assertion reporter (see assert.h for the contract).
#include "bfc/assert.h"

#include "platform/platform.h"

int32_t reportInProgress = 0;

namespace bfc {
namespace {

void realExit(uint32_t code) {
    platform::exitProcess(code);
}

const ReporterOps kPlatformOps = {
    platform::debugOutput,
    platform::addAtom,
    platform::deleteAtom,
    platform::debuggerPresent,
    platform::debugBreak,
    platform::messageBox,
    realExit,
};

const ReporterOps* currentOps = &kPlatformOps;

constexpr int kReportBufferSize = 4096;
constexpr uint32_t kBoxFlags = 0x2001; // MB_OKCANCEL | MB_TASKMODAL, no icon
constexpr int32_t kCancel = 2;

// Steps 2 to 8 of a report, once its text is built.
void runReport(const char* text) {
    const ReporterOps& ops = *currentOps;
    // The text reaches the debug output before anything can end the process.
    ops.debugOutput(text);
    if (reportInProgress != 0)
        ops.debugBreak();
    reportInProgress = 1;
    const uint16_t atom = ops.addAtom("BYPASS_DEACTIVATE_MGR");
    // With a debugger attached no box is shown; Cancel in the box also breaks.
    // Any other answer, a failed box included, ends the process.
    const bool breakIn = ops.debuggerPresent() != 0 ||
                         ops.messageBox(text, "Assertion failed", kBoxFlags) == kCancel;
    if (breakIn)
        ops.debugBreak();
    else
        ops.exitProcess(0);
    ops.deleteAtom(atom);
    reportInProgress = 0;
}

} // namespace

void setReporterOps(const ReporterOps* ops) {
    currentOps = ops != nullptr ? ops : &kPlatformOps;
}
const ReporterOps& reporterOps() {
    return *currentOps;
}

} // namespace bfc

void reportAssertion(const char* expression, const char* file, int32_t line) {
    char text[bfc::kReportBufferSize];
    text[0] = '\0';
    platform::formatNarrow(text, sizeof text, "Expression: %s\nFile: %s\nLine: %d\n", expression,
                           file, int(line));
    bfc::runReport(text);
}

void reportAssertionMessage(const char* message, const char* expression, const char* file,
                            int32_t line) {
    char text[bfc::kReportBufferSize];
    text[0] = '\0';
    platform::formatNarrow(text, sizeof text, "\"%s\"\nExpression: %s\nFile: %s\nLine: %d\n",
                           message, expression != nullptr ? expression : "", file, int(line));
    bfc::runReport(text);
}
