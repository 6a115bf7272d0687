// tests/support/unexpected_reports: every assertion report that no
// ReportCapture is there to see fails the test it happens in.
//
// Without this, a report in a test would reach the real reporter: natively
// there is no box to answer, so it ends the process with exit code 0, the
// rest of the test never runs, and the run looks like a pass. A global
// environment installs reporter operations that record the report as a
// failure of the running test and then return to the checking code as a
// Cancel would, so the test goes on and its other checks still count. A
// ReportCapture replaces these operations while it lives and brings them back
// when it ends.
//
// Linked into every test executable that links the module's code (as an
// object of the test support library, so its registration is never dropped).
#include "bfc/assert.h"

#include <gtest/gtest.h>

namespace {

void failOnReport(const char* text) {
    ADD_FAILURE() << "assertion report that no ReportCapture expects:\n" << text;
}
uint16_t noAtom(const char*) {
    return 0;
}
void noAtomToDelete(uint16_t) {
}
// As if a debugger were attached: no box, a break that does nothing, and the
// report returns.
int32_t debuggerAttached() {
    return 1;
}
void breakDoesNothing() {
}
int32_t cancel(const char*, const char*, uint32_t) {
    return 2;
}
void failOnExit(uint32_t code) {
    ADD_FAILURE() << "the assertion reporter asked to end the process (code " << code << ")";
}

const bfc::ReporterOps kFailingOps = {failOnReport,     noAtom, noAtomToDelete, debuggerAttached,
                                      breakDoesNothing, cancel, failOnExit};

class UnexpectedReports : public ::testing::Environment {
public:
    void SetUp() override {
        previous = &bfc::reporterOps();
        bfc::setReporterOps(&kFailingOps);
    }
    void TearDown() override { bfc::setReporterOps(previous); }

private:
    const bfc::ReporterOps* previous = nullptr;
};

// Registered before main runs; GoogleTest owns the environment.
::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new UnexpectedReports);

} // namespace
