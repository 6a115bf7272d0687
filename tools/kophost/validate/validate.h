// tools/kophost/validate/validate: the battery of boundary checks.
//
// Each check drives a fresh host around the module and answers PASS, FAIL or
// SKIP with its reasons; information that is no failure (a skin part the
// component leaves loaded, the name it reports) is kept apart. validate()
// runs every selected check in a child process of its own, so a crash or a
// hang in one check is that check's result and the others still run:
// CRASH (with the exception and the calls in flight), TIMEOUT (a call that
// did not answer within its limit, with the calls in flight) or SLOW (the
// check's budget ran out while every call answered). A check's own process writes its result as
// JSON to a file, also when it dies.
//
// The JSON report (--json) is one object, "format": "kophost-validate",
// "version": 2; README.md lists its fields.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kophost {

struct ValidateSettings {
    std::string modulePath;
    std::string componentPath; // "" -> the module's folder
    std::string skin = "Basalt";
    double timeoutSeconds = 60;    // each check's budget
    double callTimeoutSeconds = 0; // each call's limit; 0: the check's budget
    double timeSeconds = 0;        // the whole command's hard bound; 0: none
    bool coverage = false;
    std::vector<std::string> checks; // the checks to run; empty: all
    std::vector<std::string> skips;  // checks not to run
    std::string tracePath;           // the one selected check's trace, as JSON Lines
    // The trace keeps every call of the unknown-message sweep, not only
    // those that said something (65,536 and more per object).
    bool traceSweep = false;
    std::string jsonPath;  // "" no report, "-" standard output
    std::string junitPath; // "" no JUnit XML, "-" standard output
    std::string htmlPath;  // "" no page, "-" standard output
    // --rerun-failed: the earlier report, the checks that did not pass in it
    // (only these run), and the module's SHA-256 it names ("" unknown).
    std::string rerunReport;
    std::vector<std::string> rerunChecks;
    std::string rerunSha256;
};

struct CheckResult {
    std::string name, title;
    std::string status = "PASS"; // PASS, FAIL, SKIP, CRASH, TIMEOUT or SLOW
    std::vector<std::string> failures, info;
    std::string ending;                // CRASH: the exception; TIMEOUT, SLOW: the limit
    std::vector<std::string> inFlight; // CRASH, TIMEOUT: open calls, outermost first
    std::string loadError;             // the module could not be loaded at all
    std::string reproduce;             // the command that runs this check again
    double seconds = 0;
    bool passed() const { return status == "PASS" || status == "SKIP"; }
};

struct CheckInfo {
    const char* name;
    const char* title;
};
const std::vector<CheckInfo>& checkList();
bool isCheckName(const std::string& name);
// "  NAME  what it checks" lines.
std::string checkListText();

// The checks to run, in the list's order: `only` (all when empty) without
// `skip`. Names must be check names.
std::vector<std::string> selectChecks(const std::vector<std::string>& only,
                                      const std::vector<std::string>& skip);

// The checks validate runs: selectChecks of --check and --skip, and with
// --rerun-failed only those that did not pass in the earlier report.
std::vector<std::string> checksToRun(const ValidateSettings& settings);

// Runs one check in this process, filling r as it goes (a crash hook may
// read it). tracePath, when not empty, receives the check's trace.
void runCheck(const std::string& name, const ValidateSettings& settings,
              const std::string& tracePath, CheckResult& r);

// The child's part of validate: one check under the crash guard and the
// time limit; its result goes to resultPath as JSON whichever way it ends.
// Answers 0 when the check passed or was skipped.
int runCheckInProcess(const std::string& name, const ValidateSettings& settings,
                      const std::string& resultPath);

nlohmann::json toJson(const CheckResult& r);
CheckResult checkFromJson(const nlohmann::json& j);
// JSON as text that never throws: text that is not UTF-8 is replaced.
std::string jsonText(const nlohmann::json& j, int indent = 2);

// Runs the selected checks, each in its own process; prints the report;
// writes the JSON report when settings.jsonPath is set. Answers the exit
// status (exit_codes.h).
int validate(const ValidateSettings& settings);

} // namespace kophost
