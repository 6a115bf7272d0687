// tools/kophost/validate/rerun_failed: reading the earlier report for --rerun-failed.
#include "tools/kophost/validate/rerun_failed.h"

#include "tools/kophost/common/input_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kophost {

using nlohmann::json;

namespace {

// The newest report version this kophost writes (and so reads).
constexpr int kReportVersion = 2;

// A missing key, a null and a value of another type all read as "", so callers have one case to
// test for "not given".
std::string text(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// The format, the version and the list of checks are tested before settings is touched. The later
// refusals (no module, a time out of range) come after some fields are set, so settings is only
// meaningful when the answer is "".
std::string applyRerunFailed(const std::string& reportPath, const RerunGiven& given,
                             ValidateSettings& settings) {
    std::string content;
    if (std::string err = readInputFile(reportPath, "report", content, true); !err.empty())
        return err;
    const std::string name = reportPath == "-" ? std::string("standard input") : reportPath;
    // Parsing without exceptions: broken JSON gives a discarded value, which the next test refuses
    // along with JSON of another kind.
    const json report = json::parse(content, nullptr, false);
    if (report.is_discarded() || !report.is_object() ||
        text(report, "format") != "kophost-validate")
        return name + ": not a report of kophost validate (written with --json)";
    const auto version = report.find("version");
    if (version == report.end() || !version->is_number_integer())
        return name + ": the report has no version";
    // Read as 64 bits so that a huge version is not cut down to a small one that would pass. Older
    // versions are accepted.
    if (version->get<int64_t>() > kReportVersion)
        return name + ": the report is of version " + std::to_string(version->get<int64_t>()) +
               ", newer than this kophost reads (" + std::to_string(kReportVersion) + ")";
    const auto checks = report.find("checks");
    if (checks == report.end() || !checks->is_array())
        return name + ": the report has no list of checks";

    std::vector<std::string> again;
    for (const json& c : *checks) {
        const std::string check = c.is_object() ? text(c, "name") : std::string();
        const std::string status = c.is_object() ? text(c, "status") : std::string();
        std::string problem = name;
        if (!isCheckName(check)) {
            problem += ": the report names a check this kophost does not have ('";
            problem += check;
            problem += "'); run the whole battery instead";
            return problem;
        }
        // SLOW is run again too, since such a check was stopped before it was done. PASS and SKIP
        // are left out, and another status is refused rather than taken for a pass.
        if (status == "FAIL" || status == "CRASH" || status == "TIMEOUT" || status == "SLOW") {
            again.push_back(check);
        } else if (status != "PASS" && status != "SKIP") {
            problem += ": check '";
            problem += check;
            problem += "' has an unknown status '";
            problem += status;
            problem += "'";
            return problem;
        }
    }
    // A module that could not be loaded ran no check, and a run stopped
    // from outside did not reach the checks it does not list: those did not
    // pass either.
    const auto loadError = report.find("loadError");
    // validate writes null for both keys when the run reached its end, so it is the type that
    // tells, not the presence of the key.
    const auto interrupted = report.find("interrupted");
    const auto bound = report.find("timeBound");
    const bool unfinished = (interrupted != report.end() && interrupted->is_string()) ||
                            (bound != report.end() && bound->is_object());
    // Needed to tell a check that passed from one that was not reached. With checks A, B and C,
    // and a stopped run listing A as PASS and B as FAIL, the result is B and C.
    std::vector<std::string> listed;
    for (const json& c : *checks)
        if (c.is_object())
            listed.push_back(text(c, "name"));
    if (unfinished)
        for (const CheckInfo& c : checkList())
            if (std::find(listed.begin(), listed.end(), c.name) == listed.end() &&
                std::find(again.begin(), again.end(), c.name) == again.end())
                again.emplace_back(c.name);
    // Here the listed checks do not matter: whatever is not in the set yet is added.
    if (loadError != report.end() && loadError->is_string())
        for (const CheckInfo& c : checkList())
            if (std::find(again.begin(), again.end(), c.name) == again.end())
                again.emplace_back(c.name);

    settings.rerunReport = reportPath;
    settings.rerunChecks = again;
    const json file = report.value("moduleFile", json::object());
    settings.rerunSha256 = file.is_object() ? text(file, "sha256") : std::string();
    if (!given.module) {
        // The absolute path comes first, because it still leads to the module when the rerun
        // starts in another folder; "module" is the path as it was given then.
        settings.modulePath = file.is_object() ? text(file, "path") : std::string();
        if (settings.modulePath.empty())
            settings.modulePath = text(report, "module");
        if (settings.modulePath.empty())
            return name + ": the report names no module; give MODULE";
    }
    const json s = report.value("settings", json::object());
    if (!s.is_object())
        return "";
    if (!given.componentPath)
        settings.componentPath = text(s, "componentPath");
    // An empty skin in the report leaves the default standing instead of overwriting it with
    // nothing.
    if (!given.skin && !text(s, "skin").empty())
        settings.skin = text(s, "skin");
    if (!given.timeout) {
        const auto t = s.find("timeoutSeconds");
        if (t != s.end() && !t->is_null()) {
            // The range --timeout takes; another value is no setting of a run.
            if (!t->is_number() || !(t->get<double>() >= 1e-3 && t->get<double>() <= 1e8))
                return name + ": the report's timeoutSeconds (" + t->dump() +
                       ") is not a number of seconds from 0.001 to 100000000";
            settings.timeoutSeconds = t->get<double>();
        }
    }
    // A limit per call of its own (not the budget it defaults to) is a
    // setting of that run too.
    const auto call = s.find("callTimeoutSeconds");
    // Compared with the report's own budget, not with settings.timeoutSeconds, which the command
    // line may have changed. 60 and 60 means that no separate limit was set, so none is carried
    // over; 60 and 5 carries over the 5.
    const auto budget = s.find("timeoutSeconds");
    if (!given.callTimeout && call != s.end() && call->is_number() && budget != s.end() &&
        *call != *budget) {
        if (!(call->get<double>() >= 1e-3 && call->get<double>() <= 1e8))
            return name + ": the report's callTimeoutSeconds (" + call->dump() +
                   ") is not a number of seconds from 0.001 to 100000000";
        settings.callTimeoutSeconds = call->get<double>();
    }
    return "";
}

} // namespace kophost
