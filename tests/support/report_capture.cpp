#include "tests/support/report_capture.h"

#include "bfc/assert.h"

namespace {
ReportCapture* active = nullptr;

void capOutput(const char* t) { active->texts.emplace_back(t); }
uint16_t capAddAtom(const char*) { return 0xC001; }
void capDeleteAtom(uint16_t) {}
int32_t capDebugger() { return active->debugger; }
void capBreak() { active->breaks++; }
int32_t capBox(const char*, const char* caption, uint32_t) {
    active->boxes++;
    active->lastBoxCaption = caption;
    return active->boxAnswer;
}
void capExit(uint32_t) { active->exits++; }

const bfc::ReporterOps kCaptureOps = {capOutput,   capAddAtom, capDeleteAtom, capDebugger,
                                      capBreak,    capBox,     capExit};
} // namespace

ReportCapture::ReportCapture() {
    active = this;
    bfc::setReporterOps(&kCaptureOps);
}

ReportCapture::~ReportCapture() {
    bfc::setReporterOps(nullptr);
    active = nullptr;
}

std::string ReportCapture::text(const char* expr, const char* file, int line) {
    return std::string("Expression: ") + expr + "\nFile: " + file + "\nLine: " +
           std::to_string(line) + "\n";
}

std::string ReportCapture::text(const char* msg, const char* expr, const char* file, int line) {
    return std::string("\"") + msg + "\"\n" + text(expr, file, line);
}
