// tools/kophost/validate: the battery of boundary checks.
//
// Each check drives a fresh host around the module and answers PASS, FAIL or
// SKIP with its reasons; information that is no failure (a skin part the
// component leaves loaded, the name it reports) is kept apart. validate()
// runs every check in a child process of its own with a time limit, so a
// crash or a hang in one check is that check's failure and the others still
// run; a check's own process writes its result as JSON to a file.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kophost {

struct ValidateSettings {
    std::string modulePath;
    std::string componentPath; // "" -> the module's folder
    std::string skin = "Basalt";
    double timeoutSeconds = 60;
    bool coverage = false;
};

struct CheckResult {
    std::string name, title;
    std::string status = "PASS"; // PASS, FAIL or SKIP
    std::vector<std::string> failures, info;
    double seconds = 0;
};

struct CheckInfo {
    const char* name;
    const char* title;
};
const std::vector<CheckInfo>& checkList();

// Runs one check in this process (the child's part). tracePath, when not
// empty, receives the check's trace as JSON Lines (for coverage).
CheckResult runCheck(const std::string& name, const ValidateSettings& settings,
                     const std::string& tracePath);

nlohmann::json toJson(const CheckResult& r);
CheckResult checkFromJson(const nlohmann::json& j);

// Runs every check in its own process; prints the report; writes the JSON
// report when jsonPath is not empty. Answers the exit status: 0 only when
// no check failed.
int validate(const ValidateSettings& settings, const std::string& jsonPath);

} // namespace kophost
