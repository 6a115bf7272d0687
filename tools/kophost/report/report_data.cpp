// tools/kophost/report/report_data: the page's document from the inputs.
#include "tools/kophost/report/report_data.h"

#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/file_hash.h"
#include "tools/kophost/common/version.h"

#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace kophost {

using nlohmann::json;

namespace {

// Text the page shows: valid UTF-8, stray bytes as \xHH (as the readable
// trace shows them).
std::string shown(const std::string& text) {
    return hostlib::isValidUtf8(text) ? text : hostlib::escapeInvalidUtf8(text);
}

RowKind kindOf(const std::string& dir) {
    if (dir == "host>module")
        return RowKind::CallIn;
    if (dir == "module>host")
        return RowKind::CallOut;
    if (dir == "debug")
        return RowKind::Debug;
    if (dir == "box")
        return RowKind::Box;
    if (dir == "note")
        return RowKind::Note;
    if (dir == "action")
        return RowKind::Action;
    return RowKind::Other;
}

bool isCallKind(RowKind k) {
    return k == RowKind::CallIn || k == RowKind::CallOut;
}

// A note of the bench that reports a fault of the module.
bool reportsFault(const std::string& text) {
    return text.find("wrote past") != std::string::npos || text.rfind("handler failed", 0) == 0;
}

// Start offsets of each line of text (line 1 at [0]).
std::vector<size_t> lineStarts(const std::string& text) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

// A box's caption and answer, from its line in the file.
std::string boxCaption(const TraceInput& t, const std::vector<size_t>& starts, int line) {
    if (line < 1 || size_t(line) > starts.size())
        return "";
    const size_t from = starts[size_t(line - 1)];
    const size_t end = t.text.find('\n', from);
    const json j = json::parse(t.text.substr(from, end == std::string::npos ? end : end - from),
                               nullptr, false);
    if (!j.is_object())
        return "";
    std::string caption;
    if (const auto bytes = j.find("caption"); bytes != j.end() && bytes->is_string())
        caption = bytes->get<std::string>();
    if (const auto a = j.find("answer"); a != j.end() && a->is_number_integer())
        caption += " (answered " + std::to_string(a->get<int64_t>()) + ")";
    return caption;
}

std::string utcText(std::time_t now) {
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string utcNow() {
    return utcText(std::time(nullptr));
}

std::string fileStem(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

} // namespace

std::string fileWrittenTime(const std::string& path) {
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(hostlib::pathFromUtf8(path), ec);
    if (ec)
        return "";
    const auto sys = std::chrono::file_clock::to_sys(when);
    return utcText(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
}

json traceTable(const TraceInput& t) {
    json strings = json::array();
    std::unordered_map<std::string, int> index;
    auto intern = [&](const std::string& s) {
        const auto [it, added] = index.emplace(s, int(strings.size()));
        if (added)
            strings.push_back(shown(s));
        return it->second;
    };
    std::vector<size_t> starts;
    json rows = json::array();
    for (const TraceRecord& r : t.records) {
        const RowKind kind = kindOf(r.dir);
        int marks = 0;
        std::string text, answer;
        int to = -1, op = -1;
        if (isCallKind(kind)) {
            to = intern(r.to);
            op = intern(r.op);
            for (size_t i = 0; i < r.args.size(); i++)
                text += (i > 0 ? ", " : "") + shown(r.args[i]);
            if (!r.done) {
                marks |= kMarkNoAnswer | kMarkFailure;
            } else if (!r.handled) {
                answer = "unhandled";
                marks |= kMarkUnhandled;
            } else {
                answer = r.result.empty() ? "handled" : shown(r.result);
            }
            if (r.espChecked && r.espDelta != 0)
                marks |= kMarkStack;
        } else {
            text = shown(r.text);
            if (kind == RowKind::Box) {
                if (starts.empty())
                    starts = lineStarts(t.text);
                answer = shown(boxCaption(t, starts, r.line));
                marks |= kMarkBox;
            }
            if (kind == RowKind::Note && reportsFault(r.text))
                marks |= kMarkFailure;
        }
        rows.push_back(
            json::array({r.seq, r.depth, int(kind), intern(r.from), to, r.msg, op, std::move(text),
                         std::move(answer), marks, r.espChecked ? r.espDelta : 0, r.line}));
    }
    json header = nullptr;
    if (t.header.present) {
        header = headerJson(t.header);
        header["module"] = shown(t.header.module);
    }
    return {{"name", shown(t.name)},
            {"path", shown(t.path)},
            {"header", header},
            {"warning", t.warning},
            {"strings", std::move(strings)},
            {"rows", std::move(rows)},
            {"coverage", coverageTable(t.records)}};
}

json coverageTable(const std::vector<TraceRecord>& records) {
    struct Count {
        std::string op;
        uint64_t sent = 0, handled = 0;
    };
    std::map<std::pair<std::string, std::string>, std::map<int32_t, Count>> seen;
    for (const TraceRecord& r : records) {
        if (!isCallKind(kindOf(r.dir)))
            continue;
        const std::string iface = r.iface.empty() ? r.to : r.iface;
        if (iface == "exports")
            continue;
        Count& c = seen[{r.dir, iface}][r.msg];
        if (c.op.empty())
            c.op = r.op;
        c.sent++;
        c.handled += r.handled ? 1 : 0;
    }
    json out = json::array();
    for (const auto& [key, msgs] : seen) {
        json list = json::array();
        for (const auto& [msg, c] : msgs)
            list.push_back(json::array({msg, shown(c.op), c.sent, c.handled}));
        out.push_back({{"dir", key.first}, {"iface", shown(key.second)}, {"messages", list}});
    }
    return out;
}

ReportData::ReportData() {
    doc_ = {{"format", "kophost-report-data"},
            {"version", 1},
            {"tool", std::string("kophost ") + kVersion},
            {"made", utcNow()},
            {"sources", json::array()},
            {"validate", nullptr},
            {"explore", nullptr},
            {"traces", json::array()},
            {"compare", nullptr}};
}

void ReportData::addValidate(const json& report, const std::string& path,
                             const std::string& written) {
    doc_["validate"] = report;
    doc_["sources"].push_back({{"path", shown(path)}, {"kind", "validate"}, {"written", written}});
}

void ReportData::addExplore(const json& summary, const std::string& path,
                            const std::string& written) {
    doc_["explore"] = summary;
    doc_["sources"].push_back({{"path", shown(path)}, {"kind", "explore"}, {"written", written}});
}

size_t ReportData::addTrace(const TraceInput& trace) {
    // One trace given twice (an input and a comparison side) is one table.
    for (size_t i = 0; i < tracePaths_.size(); i++)
        if (tracePaths_[i] == trace.path && !trace.path.empty())
            return i;
    doc_["traces"].push_back(traceTable(trace));
    traceNames_.push_back(trace.name);
    tracePaths_.push_back(trace.path);
    std::vector<int> lines;
    lines.reserve(trace.records.size());
    for (const TraceRecord& r : trace.records)
        lines.push_back(r.line);
    traceLines_.push_back(std::move(lines));
    doc_["sources"].push_back({{"path", shown(trace.path)}, {"kind", "trace"}});
    return traceNames_.size() - 1;
}

void ReportData::addComparison(const TraceInput& first, const TraceInput& second) {
    const size_t ta = addTrace(first), tb = addTrace(second);
    const TraceAlignment al = alignTraces(first.records, second.records);
    // Rows by their line in the file: the aligned events are copies.
    auto rowOf = [&](size_t table) {
        std::unordered_map<int, size_t> m;
        for (size_t i = 0; i < traceLines_[table].size(); i++)
            m.emplace(traceLines_[table][i], i);
        return m;
    };
    const auto rowsA = rowOf(ta), rowsB = rowOf(tb);
    auto rowIndex = [](const std::unordered_map<int, size_t>& m, const TraceRecord& r,
                       size_t fallback) -> int64_t {
        const auto it = m.find(r.line);
        return it != m.end() ? int64_t(it->second) : int64_t(fallback);
    };
    // Steps: [row of the first, row of the second, kind]; kind 0 the same,
    // 1 changed (a run of events only in one side set against a run only in
    // the other, pair by pair), 2 only in the first, 3 only in the second.
    json steps = json::array();
    size_t same = 0, changed = 0, onlyA = 0, onlyB = 0;
    const auto& s = al.steps;
    constexpr size_t kNo = TraceAlignment::kNoEvent;
    for (size_t k = 0; k < s.size();) {
        if (s[k].same) {
            steps.push_back(json::array(
                {rowIndex(rowsA, al.a[s[k].a], s[k].a), rowIndex(rowsB, al.b[s[k].b], s[k].b), 0}));
            same++;
            k++;
            continue;
        }
        std::vector<int64_t> left, right;
        for (; k < s.size() && !s[k].same; k++) {
            if (s[k].a != kNo)
                left.push_back(rowIndex(rowsA, al.a[s[k].a], s[k].a));
            if (s[k].b != kNo)
                right.push_back(rowIndex(rowsB, al.b[s[k].b], s[k].b));
        }
        for (size_t i = 0; i < std::max(left.size(), right.size()); i++) {
            const bool l = i < left.size(), r = i < right.size();
            steps.push_back(json::array({l ? left[i] : -1, r ? right[i] : -1,
                                         l && r ? 1
                                         : l    ? 2
                                                : 3}));
            changed += l && r;
            onlyA += l && !r;
            onlyB += r && !l;
        }
    }
    doc_["compare"] = {
        {"a", ta},
        {"b", tb},
        {"steps", std::move(steps)},
        {"counts",
         {{"same", same}, {"changed", changed}, {"onlyFirst", onlyA}, {"onlySecond", onlyB}}},
        {"boundaryEvents", {al.a.size(), al.b.size()}}};
}

void ReportData::setModuleFile(size_t trace, const std::string& modulePath) {
    const FileHash hash = hashFile(modulePath);
    doc_["traces"][trace]["moduleFile"] = {
        {"path", shown(absolutePath(modulePath))},
        {"sha256", hash.sha256.empty() ? json(nullptr) : json(hash.sha256)},
        {"bytes", hash.sha256.empty() ? json(nullptr) : json(hash.bytes)}};
}

void ReportData::link() {
    auto traceNamed = [&](const std::string& stem) -> json {
        for (size_t i = 0; i < traceNames_.size(); i++)
            if (fileStem(traceNames_[i]) == stem)
                return i;
        return nullptr;
    };
    json& v = doc_["validate"];
    if (v.is_object() && v.contains("checks") && v["checks"].is_array()) {
        json& checks = v["checks"];
        // The only trace and the only check that did not pass belong
        // together too (a reproduce command run with its own trace name).
        size_t notPassed = 0;
        for (const json& c : checks)
            notPassed +=
                c.is_object() && c.value("status", "") != "PASS" && c.value("status", "") != "SKIP";
        for (json& c : checks) {
            if (!c.is_object())
                continue;
            json idx = traceNamed(c.value("name", ""));
            const bool failed = c.value("status", "") != "PASS" && c.value("status", "") != "SKIP";
            if (idx.is_null() && traceNames_.size() == 1 && notPassed == 1 && failed &&
                doc_["compare"].is_null())
                idx = 0;
            c["traceIndex"] = idx;
        }
    }
    json& e = doc_["explore"];
    if (e.is_object() && e.contains("failures") && e["failures"].is_array())
        for (json& f : e["failures"]) {
            if (!f.is_object())
                continue;
            json idx = nullptr;
            const std::string trace = f.value("trace", "");
            for (size_t i = 0; i < tracePaths_.size() && !trace.empty(); i++)
                if (tracePaths_[i] == trace || fileStem(tracePaths_[i]) == fileStem(trace))
                    idx = i;
            f["traceIndex"] = idx;
        }
}

std::string ReportData::title() const {
    auto moduleOf = [](const json& j) {
        return j.is_object() && j.contains("module") && j["module"].is_string()
                   ? j["module"].get<std::string>()
                   : std::string();
    };
    if (hasValidate())
        return "validate " + moduleOf(doc_["validate"]);
    if (hasExplore())
        return "explore " + moduleOf(doc_["explore"]);
    if (!doc_["compare"].is_null())
        return "compare " + shown(traceNames_[doc_["compare"]["a"].get<size_t>()]) + " " +
               shown(traceNames_[doc_["compare"]["b"].get<size_t>()]);
    if (!traceNames_.empty())
        return "trace " + shown(traceNames_[0]);
    return "report";
}

} // namespace kophost
