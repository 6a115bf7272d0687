// fuzz/kophost_trace_fuzz: kophost's trace reader (JSON Lines), as replay,
// compare and coverage use it, on any text.
//
// Reading either gives records or an error naming a line (a text of no line at
// all is "empty"), never throws. What
// is done with a read trace must work on any records: the coverage report,
// the replay script (which must then parse or name its bad line), and the
// comparison, which must find a trace equal to itself and different from
// itself with its last record dropped.
#include "tools/kophost/common/script.h"
#include "tools/kophost/trace/trace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<kophost::TraceRecord> trace;
    std::string error;
    if (!kophost::readTrace(in, trace, error)) {
        const bool empty = size == 0 && error == "the file is empty, not a trace";
        if (error.rfind("line ", 0) != 0 && !empty)
            fail("a read error that names no line", error);
        return 0;
    }
    (void)kophost::coverageReport(trace);
    const std::string script = kophost::scriptOf(trace);
    std::vector<kophost::ScriptLine> lines;
    kophost::ScriptError scriptError;
    (void)kophost::parseScript(script, lines, scriptError);
    if (!kophost::compareTraces(trace, trace).empty())
        fail("a trace differs from itself", kophost::compareTraces(trace, trace));
    // Dropping the last record must show, unless it is one of the bench's
    // notes or the header, which are not compared.
    if (!trace.empty()) {
        const bool compared = trace.back().dir != "note" && trace.back().dir != "header";
        const std::vector<kophost::TraceRecord> shorter(trace.begin(), trace.end() - 1);
        if (kophost::compareTraces(trace, shorter).empty() == compared)
            fail(compared ? "a trace equals itself without its last record"
                          : "a trace differs from itself without its last note or header",
                 std::string());
    }
    return 0;
}
