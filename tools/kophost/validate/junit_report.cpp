// tools/kophost/validate/junit_report: the JUnit XML rendering of validate's report.
#include "tools/kophost/validate/junit_report.h"

#include "tools/kophost/common/markup_escape.h"
#include "tools/kophost/common/seconds.h"

#include <cstdio>

namespace kophost {

using nlohmann::json;

namespace {

std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return "";
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

std::vector<std::string> strs(const json& j, const char* key) {
    std::vector<std::string> out;
    const auto it = j.find(key);
    if (it != j.end() && it->is_array())
        for (const json& v : *it)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}

double number(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

std::string attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xmlEscaped(value, true) + "\"";
}

// Each line of text under a label, as the readable report prints it.
void addLabelled(std::string& body, const char* label, const std::string& text) {
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        body +=
            (first ? std::string(label) : std::string(std::char_traits<char>::length(label), ' ')) +
            text.substr(start, end - start) + "\n";
        first = false;
        start = end + 1;
    }
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string testcase(const json& check) {
    const std::string status = str(check, "status");
    const std::string ending = str(check, "ending");
    const std::vector<std::string> failures = strs(check, "failures");
    std::string body;
    if (!ending.empty())
        addLabelled(body,
                    status == "TIMEOUT" ? "timeout: "
                    : status == "SLOW"  ? "slow: "
                                        : "crash: ",
                    ending);
    for (const std::string& f : strs(check, "inFlight"))
        addLabelled(body, "in flight: ", f);
    for (const std::string& f : failures)
        addLabelled(body, "fail: ", f);
    if (const std::string repro = str(check, "reproduce"); !repro.empty())
        body += "reproduce with: " + repro + "\n";

    std::string x = "    <testcase" + attr("name", str(check, "name")) +
                    attr("classname", "kophost.validate") +
                    attr("time", seconds(number(check, "seconds"))) + ">\n";
    std::string message = !ending.empty()     ? firstLine(ending)
                          : !failures.empty() ? firstLine(failures.front())
                                              : status;
    if (status == "FAIL") {
        x += "      <failure" + attr("message", message) + attr("type", status) + ">" +
             xmlEscaped(body, false) + "</failure>\n";
    } else if (status == "CRASH" || status == "TIMEOUT" || status == "SLOW") {
        x += "      <error" + attr("message", message) + attr("type", status) + ">" +
             xmlEscaped(body, false) + "</error>\n";
    } else if (status == "SKIP") {
        const std::vector<std::string> info = strs(check, "info");
        x += "      <skipped" +
             attr("message", !failures.empty() ? firstLine(failures.front())
                             : !info.empty()   ? firstLine(info.front())
                                               : "the check does not apply here") +
             "/>\n";
    } else if (status != "PASS") {
        // A status this writer does not know is no pass either.
        x += "      <error" + attr("message", "status " + status) + attr("type", status) + ">" +
             xmlEscaped(body, false) + "</error>\n";
    }
    std::string out;
    for (const std::string& i : strs(check, "info"))
        addLabelled(out, "info: ", i);
    if (!out.empty())
        x += "      <system-out>" + xmlEscaped(out, false) + "</system-out>\n";
    return x + "    </testcase>\n";
}

} // namespace

std::string xmlEscaped(const std::string& text, bool inAttribute) {
    return escapeMarkup(text, inAttribute ? Markup::XmlAttribute : Markup::XmlText);
}

std::string junitXml(const json& report, const std::string& timestamp) {
    const json checks =
        report.contains("checks") && report["checks"].is_array() ? report["checks"] : json::array();
    const std::string loadError = str(report, "loadError");
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    double total = 0;
    for (const json& c : checks) {
        const std::string s = str(c, "status");
        tests++;
        failures += s == "FAIL";
        skipped += s == "SKIP";
        errors += s != "FAIL" && s != "SKIP" && s != "PASS";
        total += number(c, "seconds");
    }
    if (!loadError.empty()) {
        tests++;
        errors++;
    }
    const std::string module = str(report, "module");
    const json file = report.value("moduleFile", json::object());
    const json settings = report.value("settings", json::object());
    const json tool = report.value("tool", json::object());
    auto counts = [&] {
        return attr("tests", std::to_string(tests)) + attr("failures", std::to_string(failures)) +
               attr("errors", std::to_string(errors)) + attr("skipped", std::to_string(skipped)) +
               attr("time", seconds(total));
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites" + attr("name", "kophost validate") + counts() + ">\n";
    x += "  <testsuite" + attr("name", "kophost validate " + module) + counts();
    if (!timestamp.empty())
        x += attr("timestamp", timestamp);
    x += ">\n    <properties>\n";
    const std::pair<const char*, std::string> props[] = {
        {"tool", "kophost " + str(tool, "version")},
        {"host", str(report, "host")},
        {"module", module},
        {"moduleFile", str(file, "path")},
        {"sha256", str(file, "sha256")},
        {"bytes", str(file, "bytes")},
        {"componentPath", str(settings, "componentPath")},
        {"skin", str(settings, "skin")},
        {"timeoutSeconds", str(settings, "timeoutSeconds")},
    };
    for (const auto& [name, value] : props)
        x += "      <property" + attr("name", name) + attr("value", value) + "/>\n";
    if (const std::string stop = str(report, "interrupted"); !stop.empty())
        x += "      <property" + attr("name", "interrupted") + attr("value", stop) + "/>\n";
    const json bound = report.value("timeBound", json());
    if (bound.is_object())
        x += "      <property" + attr("name", "timeBound") +
             attr("value", secondsText(number(bound, "seconds"))) + "/>\n";
    x += "    </properties>\n";
    if (!loadError.empty()) {
        std::string body;
        addLabelled(body, "fail: ", loadError);
        x += "    <testcase" + attr("name", "load") + attr("classname", "kophost.validate") +
             attr("time", seconds(0)) + ">\n      <error" +
             attr("message", "the module cannot be loaded: " + firstLine(loadError)) +
             attr("type", "LOAD") + ">" + xmlEscaped(body, false) + "</error>\n    </testcase>\n";
    }
    for (const json& c : checks)
        x += testcase(c);
    // A run stopped from outside holds only the checks that ended.
    if (const std::string stop = str(report, "interrupted"); !stop.empty())
        x +=
            "    <system-err>" +
            xmlEscaped("interrupted by " + stop + ": the checks after these did not run\n", false) +
            "</system-err>\n";
    // A run stopped at its --time bound names the checks it did not run.
    if (bound.is_object()) {
        std::string notRun;
        for (const std::string& n : strs(bound, "notRun"))
            notRun += " " + n;
        x += "    <system-err>" +
             xmlEscaped("stopped at the --time bound of " + secondsText(number(bound, "seconds")) +
                            " s; not run:" + notRun + "\n",
                        false) +
             "</system-err>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    return x;
}

} // namespace kophost
