// tools/kophost/validate: one child process per check, then the report.
#include "tools/kophost/validate.h"

#include "tools/kophost/child_process.h"
#include "tools/kophost/exit_codes.h"
#include "tools/kophost/input_file.h"
#include "tools/kophost/stop_cleanup.h"
#include "tools/kophost/trace.h"

#include "tools/hostlib/file_path.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kophost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Empty lines are dropped before counting, so n counts lines with text. With 14 such lines and n =
// 12, the loop starts at index 2 and joins the last 12 with LF and no trailing one.
std::string lastLines(const std::string& text, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    std::string out;
    // The comparison comes first because size() - n is unsigned: with 3 lines and n = 12 it would
    // wrap to a huge index and nothing would be returned.
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); i++)
        out += (out.empty() ? "" : "\n") + lines[i];
    return out;
}

// The name depends only on the check and the extension, so a check's result (.json) and its trace
// (.jsonl) can lie side by side in the scratch folder.
fs::path tempFile(const std::string& check, const char* ext) {
    return scratchFolder() / ("check-" + check + "." + ext);
}

} // namespace

int validate(const ValidateSettings& settings, const std::string& jsonPath) {
    if (!jsonPath.empty() && jsonPath != "-") {
        if (const std::string err = outputPathProblem(jsonPath, "report"); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    // With the JSON report on standard output, the readable one must not mix
    // into it.
    std::ostream& out = jsonPath == "-" ? std::cerr : std::cout;
    out << "kophost validate " << settings.modulePath << "\n";
    std::vector<CheckResult> results;
    std::vector<TraceRecord> allTraces;
    const std::string self = selfPath();
    for (const CheckInfo& info : checkList()) {
        const fs::path resultFile = tempFile(info.name, "json");
        const fs::path traceFile = tempFile(info.name, "jsonl");
        const RemoveOnStop cleanup({resultFile, traceFile});
        std::vector<std::string> argv = {self,
                                         "validate",
                                         settings.modulePath,
                                         "--check",
                                         info.name,
                                         "--result",
                                         hostlib::utf8OfPath(resultFile),
                                         "--skin",
                                         settings.skin};
        if (!settings.componentPath.empty()) {
            argv.push_back("--component-path");
            argv.push_back(settings.componentPath);
        }
        if (settings.coverage) {
            argv.push_back("--trace");
            argv.push_back(hostlib::utf8OfPath(traceFile));
        }
        const ChildResult child = runChild(argv, settings.timeoutSeconds);
        CheckResult r;
        r.name = info.name;
        r.title = info.title;
        std::ifstream in(resultFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        const json j = json::parse(text.str(), nullptr, false);
        if (!child.started) {
            r.status = "FAIL";
            r.failures.push_back(child.error);
        } else if (child.timedOut) {
            r.status = "FAIL";
            r.failures.push_back("no answer within " +
                                 std::to_string(int(settings.timeoutSeconds)) +
                                 " s (a hang); the check's process was ended");
        } else if (j.is_discarded() || !j.is_object()) {
            r.status = "FAIL";
            r.failures.push_back("the check's process ended with exit code " +
                                 std::to_string(child.exitCode) + " before it reported");
        } else {
            r = checkFromJson(j);
            if (child.exitCode != 0 && r.status != "FAIL") {
                r.status = "FAIL";
                r.failures.push_back("the check's process ended with exit code " +
                                     std::to_string(child.exitCode));
            }
        }
        if (r.status == "FAIL" && (child.timedOut || j.is_discarded())) {
            const std::string tail = lastLines(child.err, 12);
            if (!tail.empty())
                r.failures.push_back("its last words:\n" + tail);
        }
        r.seconds = child.seconds;
        if (settings.coverage) {
            std::ifstream t(traceFile, std::ios::binary);
            std::vector<TraceRecord> recs;
            std::string err;
            if (t && readTrace(t, recs, err))
                allTraces.insert(allTraces.end(), recs.begin(), recs.end());
        }
        std::error_code ec;
        fs::remove(resultFile, ec);
        fs::remove(traceFile, ec);

        char head[160];
        std::snprintf(head, sizeof head, "  %-4s  %-17s %s (%.1f s)", r.status.c_str(),
                      r.name.c_str(), r.title.c_str(), r.seconds);
        out << head << "\n";
        for (const std::string& f : r.failures) {
            std::istringstream lines(f);
            std::string l;
            bool first = true;
            while (std::getline(lines, l)) {
                out << (first ? "        fail: " : "              ") << l << "\n";
                first = false;
            }
        }
        for (const std::string& i : r.info)
            out << "        info: " << i << "\n";
        out.flush();
        results.push_back(r);
    }
    int pass = 0, fail = 0, skip = 0;
    for (const CheckResult& r : results) {
        pass += r.status == "PASS";
        fail += r.status == "FAIL";
        skip += r.status == "SKIP";
    }
    out << "summary: " << results.size() << " checks: " << pass << " PASS, " << fail << " FAIL, "
        << skip << " SKIP\n";
    if (settings.coverage)
        out << coverageReport(allTraces);
    if (!jsonPath.empty()) {
        json report = {
            {"module", settings.modulePath},
#if defined(_WIN32)
            {"host", "win32"},
#else
            {"host", "native"},
#endif
            {"checks", json::array()},
            {"summary", {{"total", results.size()}, {"pass", pass}, {"fail", fail}, {"skip", skip}}}
        };
        for (const CheckResult& r : results)
            report["checks"].push_back(toJson(r));
        const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        if (jsonPath == "-") {
            std::cout << text;
            std::cout.flush();
        } else {
            std::ofstream file(hostlib::pathFromUtf8(jsonPath), std::ios::binary);
            file << text;
            if (!file) {
                std::cerr << "kophost: " << jsonPath << ": cannot write the report\n";
                return kExitCannotUse;
            }
        }
    }
    return fail == 0 ? kExitOk : kExitNegative;
}

} // namespace kophost
