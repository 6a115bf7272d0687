// tools/kophost/trace/trace_commands: the commands that read traces.
#include "tools/kophost/trace/trace_commands.h"

#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/input_file.h"

#include <fstream>
#include <iostream>
#include <memory>

namespace kophost {

namespace {

// The stream a trace is read from: standard input for "-", else the file.
// Answers null after printing why it cannot be read.
std::istream* openTrace(const std::string& path, std::unique_ptr<std::ifstream>& file) {
    if (path == "-")
        return &std::cin;
    file = std::make_unique<std::ifstream>();
    if (const std::string err = openInputStream(path, "trace", *file); !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        return nullptr;
    }
    return file.get();
}

std::string shownPath(const std::string& path) {
    return path == "-" ? std::string("standard input") : path;
}

// Reports the reader's end: kExitOk, or the error.
int finish(const std::string& path, const TraceReader& reader) {
    if (!reader.error().empty()) {
        std::cerr << "kophost: " << shownPath(path) << ": " << reader.error() << "\n";
        return kExitCannotUse;
    }
    if (!reader.warning().empty())
        std::cerr << "kophost: warning: " << shownPath(path) << ": " << reader.warning() << "\n";
    return kExitOk;
}

} // namespace

std::string notReplayable(const std::string& path, const TraceHeader& header) {
    if (header.source != "validate")
        return "";
    const std::string check = header.check.empty() ? std::string("CHECK") : header.check;
    return shownPath(path) + ": the trace of validate's check '" + check +
           "': the check made its calls itself, not through script actions, so they cannot be "
           "driven again; run the check again with: kophost validate " +
           (header.module.empty() ? std::string("MODULE") : header.module) + " --check " + check;
}

int readTraceFile(const std::string& path, std::vector<TraceRecord>& out, TraceHeader* header) {
    out.clear();
    std::unique_ptr<std::ifstream> file;
    std::istream* in = openTrace(path, file);
    if (in == nullptr)
        return kExitCannotUse;
    TraceReader reader(*in);
    for (TraceRecord r; reader.next(r);)
        out.push_back(std::move(r));
    if (header != nullptr)
        *header = reader.header();
    return finish(path, reader);
}

int scriptCommand(const std::string& tracePath) {
    std::unique_ptr<std::ifstream> file;
    std::istream* in = openTrace(tracePath, file);
    if (in == nullptr)
        return kExitCannotUse;
    TraceReader reader(*in);
    TraceRecord r;
    bool first = true;
    std::string out;
    while (reader.next(r)) {
        if (first) {
            first = false;
            if (const std::string why = notReplayable(tracePath, reader.header()); !why.empty()) {
                std::cerr << "kophost: " << why << "\n";
                return kExitCannotUse;
            }
        }
        if (r.dir == "action" && r.from == "script") {
            out += actionLine(r.text);
            out += '\n';
            // Written in pieces: the script of a long life need not fit in memory.
            if (out.size() >= size_t(64) * 1024) {
                std::cout << out;
                out.clear();
            }
        }
    }
    std::cout << out;
    std::cout.flush();
    return finish(tracePath, reader);
}

int coverageCommand(const std::string& tracePath) {
    std::unique_ptr<std::ifstream> file;
    std::istream* in = openTrace(tracePath, file);
    if (in == nullptr)
        return kExitCannotUse;
    TraceReader reader(*in);
    CoverageCounter counter;
    for (TraceRecord r; reader.next(r);)
        counter.add(r);
    if (const int rc = finish(tracePath, reader); rc != kExitOk)
        return rc;
    std::cout << counter.report();
    return kExitOk;
}

int compareCommand(const std::string& first, const std::string& second) {
    if (first == "-" && second == "-") {
        std::cerr << "kophost: compare reads standard input for one trace only\n";
        return kExitUsage;
    }
    std::vector<TraceRecord> a, b;
    if (const int rc = readTraceFile(first, a); rc != kExitOk)
        return rc;
    if (const int rc = readTraceFile(second, b); rc != kExitOk)
        return rc;
    const std::string diff = compareTraces(a, b);
    if (diff.empty()) {
        std::cout << "the traces agree (" << a.size() << " events)\n";
        return kExitOk;
    }
    std::cout << diff;
    return kExitNegative;
}

} // namespace kophost
