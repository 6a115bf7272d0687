// fuzz/support/report_watch: keeps the reports of one fuzz input.
#include "fuzz/support/report_watch.h"

#include "bfc/assert.h"

#include <cstdio>
#include <cstdlib>

namespace {
// The reporter's callbacks carry no context argument, so they find the current watch through this
// pointer; the destructor nulls it whichever watch it names, so lifetimes must not overlap.
ReportWatch* active = nullptr;

void keepText(const char* text) {
    if (active != nullptr)
        active->texts.emplace_back(text);
}
uint16_t noAtom(const char*) {
    return 0;
}
void dropAtom(uint16_t) {
}
int32_t noDebugger() {
    return 0;
}
void noBreak() {
}
int32_t answerCancel(const char*, const char*, uint32_t) {
    return 2;
}
// Never returns, because fuzzFail aborts; the reports kept so far become the detail text.
void refuseExit(uint32_t) {
    fuzzFail("the reporter asked to end the process",
             active != nullptr ? active->dump() : std::string());
}

// Positional initializers: the order must match the members of ReporterOps.
const bfc::ReporterOps kWatchOps = {keepText, noAtom,       dropAtom,  noDebugger,
                                    noBreak,  answerCancel, refuseExit};
} // namespace

ReportWatch::ReportWatch() {
    active = this;
    bfc::setReporterOps(&kWatchOps);
}

ReportWatch::~ReportWatch() {
    bfc::setReporterOps(nullptr);
    active = nullptr;
}

size_t ReportWatch::count(const char* fragment) const {
    size_t n = 0;
    // Counts reports, not occurrences: a text holding the fragment twice adds one, and an empty
    // fragment matches every report.
    for (const std::string& t : texts)
        if (t.find(fragment) != std::string::npos)
            n++;
    return n;
}

std::string ReportWatch::dump() const {
    std::string out;
    for (const std::string& t : texts) {
        out += "  report: ";
        // Newlines become bars so that each report stays on one line: "a\nb" gives "  report:
        // a|b".
        for (char c : t)
            out += c == '\n' ? '|' : c;
        out += '\n';
    }
    return out;
}

void fuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, detail.c_str());
    // Flushed by hand because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}
