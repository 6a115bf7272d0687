// tools/kophost/report/report: reading the inputs, writing the page.
#include "tools/kophost/report/report.h"

#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/input_file.h"
#include "tools/kophost/report/report_html.h"

#include "tools/hostlib/file_path.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#define KOPHOST_GETPID _getpid
#else
#include <unistd.h>
#define KOPHOST_GETPID getpid
#endif

namespace kophost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* typeName(const json& v) {
    return v.is_string()    ? "text"
           : v.is_boolean() ? "true or false"
           : v.is_number()  ? "number"
           : v.is_null()    ? "null"
           : v.is_array()   ? "list"
                            : "object";
}

// Why a report or summary cannot be shown: a list that is no list of
// objects ("" when none). The page reads every other field as it comes.
std::string listProblem(const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end())
        return "";
    if (!it->is_array())
        return std::string("field '") + key + "' is " + typeName(*it) + ", not a list";
    for (const json& item : *it)
        if (!item.is_object())
            return std::string("an item of '") + key + "' is " + typeName(item) + ", not an object";
    return "";
}

// A trace an explore summary names: as written, or beside the summary.
void addExploreTraces(const json& summary, const std::string& summaryPath, ReportData& data) {
    const auto failures = summary.find("failures");
    if (failures == summary.end() || !failures->is_array())
        return;
    for (const json& f : *failures) {
        const std::string trace = f.value("trace", "");
        if (trace.empty())
            continue;
        std::vector<std::string> candidates{trace};
        const fs::path beside = hostlib::pathFromUtf8(summaryPath).parent_path() /
                                hostlib::pathFromUtf8(trace).filename();
        candidates.push_back(hostlib::utf8OfPath(beside));
        bool found = false;
        for (const std::string& c : candidates) {
            std::error_code ec;
            if (found || !fs::is_regular_file(hostlib::pathFromUtf8(c), ec))
                continue;
            TraceInput t;
            if (const std::string err = loadTrace(c, t); !err.empty()) {
                std::cerr << "kophost: warning: " << err << " (the trace of a failure; left out)\n";
                found = true;
                continue;
            }
            t.path = trace;
            data.addTrace(t);
            found = true;
        }
        if (!found)
            std::cerr << "kophost: warning: " << trace
                      << ": the trace of a failure cannot be found; left out\n";
    }
}

// Adds one input; answers "" or the error.
std::string addInput(const std::string& path, ReportData& data) {
    std::string text;
    if (std::string err = readInputFile(path, "report or trace", text); !err.empty())
        return err;
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_object() && doc.contains("format") && !doc.contains("dir")) {
        const std::string format =
            doc["format"].is_string() ? doc["format"].get<std::string>() : "";
        if (format == "kophost-validate") {
            if (const std::string why = listProblem(doc, "checks"); !why.empty())
                return path + ": " + why;
            data.addValidate(doc, path, fileWrittenTime(path));
            return "";
        }
        if (format == "kophost-explore") {
            if (const std::string why = listProblem(doc, "failures"); !why.empty())
                return path + ": " + why;
            data.addExplore(doc, path, fileWrittenTime(path));
            addExploreTraces(doc, path, data);
            return "";
        }
        return path + ": a JSON document of format '" +
               doc["format"].dump(-1, ' ', false, json::error_handler_t::replace) +
               "', not a validate report, an explore summary or a trace";
    }
    TraceInput t;
    if (std::string err = loadTrace(path, t); !err.empty())
        return err;
    data.addTrace(t);
    return "";
}

} // namespace

std::string loadTrace(const std::string& path, TraceInput& out) {
    out = TraceInput{};
    out.name = baseName(path);
    out.path = path;
    if (std::string err = readInputFile(path, "trace", out.text); !err.empty())
        return err;
    std::istringstream in(out.text);
    std::string err;
    if (!readTrace(in, out.records, err, &out.header, &out.warning))
        return path + ": " + err;
    if (!out.warning.empty())
        std::cerr << "kophost: warning: " << path << ": " << out.warning << "\n";
    return "";
}

std::string temporaryTracePath() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        dir = ".";
    return hostlib::utf8OfPath(dir /
                               ("kophost-page-" + std::to_string(KOPHOST_GETPID()) + ".jsonl"));
}

std::string reportPathProblem(const std::string& path) {
    return path == "-" ? std::string() : outputPathProblem(path, "page");
}

std::string writeReportPage(const ReportData& data, const std::string& path) {
    const std::string page = reportPage(data.document(), data.title());
    if (path == "-") {
        std::cout << page;
        std::cout.flush();
        return std::cout ? "" : "standard output: cannot write the page";
    }
    if (std::string err = reportPathProblem(path); !err.empty())
        return err;
    // Whole or not at all: the page goes to a file of its own beside the
    // target, which then takes the target's place.
    const fs::path target = hostlib::pathFromUtf8(path);
    fs::path temp = target;
    temp += ".tmp-" + std::to_string(KOPHOST_GETPID());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return path + ": cannot write the page";
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return path + ": cannot write the page (" + ec.message() + ")";
    }
    return "";
}

int reportCommand(const ReportOptions& o) {
    if (const std::string err = reportPathProblem(o.htmlPath); !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        return kExitCannotUse;
    }
    ReportData data;
    for (const std::string& path : o.inputs)
        if (const std::string err = addInput(path, data); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    if (!o.compareFirst.empty()) {
        TraceInput a, b;
        if (const std::string err = loadTrace(o.compareFirst, a); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
        if (const std::string err = loadTrace(o.compareSecond, b); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
        data.addComparison(a, b);
    }
    data.link();
    if (const std::string err = writeReportPage(data, o.htmlPath); !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        return kExitCannotUse;
    }
    return kExitOk;
}

} // namespace kophost
