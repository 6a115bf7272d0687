// tests/support/report_capture: the recording reporter operations.
#include "tests/support/report_capture.h"

#include "bfc/assert.h"
#include "platform/platform.h"

#include <cstdio>

namespace {
// Plain functions stand in for the reporter's operations and find their recorder through `active`,
// because the operations carry no context of their own. The constructor saves the current recorder
// and operations table before installing its own, and the destructor puts both back, so nested
// captures must end in the reverse order of their start.
ReportCapture* active = nullptr;

// Pads to at least four digits, so 0x1F becomes "0x001F" and event strings compare exactly.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", unsigned(v));
    return buf;
}

void capOutput(const char* t) {
    active->texts.emplace_back(t);
    active->events.emplace_back("output");
}
uint16_t capAddAtom(const char* name) {
    active->events.push_back(std::string("addAtom ") + name);
    return active->realAtoms ? platform::addAtom(name) : active->atomValue;
}
void capDeleteAtom(uint16_t atom) {
    active->events.push_back("deleteAtom " + hex(atom));
    active->flagAtDeleteAtom.push_back(reportInProgress);
    if (active->realAtoms)
        platform::deleteAtom(atom);
}
int32_t capDebugger() {
    active->events.emplace_back("debuggerPresent");
    return active->debugger;
}
void capBreak() {
    active->breaks++;
    active->events.emplace_back("break");
}
int32_t capBox(const char* text, const char* caption, uint32_t flags) {
    // Held locally so that the answer comes from the capture that got the box, even if whileBoxUp
    // changes `active`.
    ReportCapture* self = active;
    self->boxes++;
    self->events.emplace_back("box");
    self->lastBoxText = text;
    self->liveBoxText = text;
    self->lastBoxCaption = caption;
    self->lastBoxFlags = flags;
    if (self->whileBoxUp)
        self->whileBoxUp();
    // Read after the callback, which can therefore still change the answer.
    return self->boxAnswer;
}
void capExit(uint32_t code) {
    active->exits++;
    active->lastExitCode = code;
    active->events.push_back("exit " + std::to_string(code));
}

const bfc::ReporterOps kCaptureOps = {capOutput, capAddAtom, capDeleteAtom, capDebugger,
                                      capBreak,  capBox,     capExit};
} // namespace

ReportCapture::ReportCapture() : previous(active), previousOps(&bfc::reporterOps()) {
    active = this;
    bfc::setReporterOps(&kCaptureOps);
}

ReportCapture::~ReportCapture() {
    bfc::setReporterOps(previousOps);
    active = previous;
}

std::string ReportCapture::text(const char* expr, const char* file, int line) {
    return std::string("Expression: ") + expr + "\nFile: " + file +
           "\nLine: " + std::to_string(line) + "\n";
}

std::string ReportCapture::text(const char* msg, const char* expr, const char* file, int line) {
    // A null expr must become "" first, since the three-argument overload appends it to a
    // std::string.
    return std::string("\"") + msg + "\"\n" + text(expr != nullptr ? expr : "", file, line);
}
