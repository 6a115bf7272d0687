// kophost validate for CI: the JUnit XML report (--junit), well-formed and
// of the shape CI systems read whatever text the module or its path holds,
// and --rerun-failed, which runs again only the checks an earlier JSON
// report did not pass.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/validate/junit_report.h"

#include "tools/hostlib/utf.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

using namespace kophost;
using namespace kophosttest;

namespace {

size_t count(const std::string& text, const std::string& phrase) {
    size_t n = 0;
    for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1))
        n++;
    return n;
}

// The XML of one check's test case, "" when there is none.
std::string caseText(const std::string& xml, const std::string& check) {
    const size_t at = xml.find("<testcase name=\"" + check + "\"");
    if (at == std::string::npos)
        return "";
    return xml.substr(at, xml.find("</testcase>", at) - at);
}

// The element a test case holds for its check's status, "" for none.
std::string caseVerdict(const std::string& xml, const std::string& check) {
    const std::string item = caseText(xml, check);
    if (item.empty())
        return "missing";
    for (const char* e : {"failure", "error", "skipped"})
        if (has(item, std::string("<") + e))
            return e;
    return "";
}

// Bytes XML 1.0 cannot hold at all (C0 controls other than tab and line
// ends), or that are not UTF-8.
bool holdsNoForbiddenByte(const std::string& xml) {
    for (unsigned char c : xml)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    return hostlib::isValidUtf8(xml);
}

#if !defined(_WIN32)
// xmllint's verdict on file against the common JUnit shape ("" when valid).
std::string schemaProblems(const std::string& file) {
    const ChildResult r = runChild({"xmllint", "--noout", "--schema", KOPHOST_JUNIT_XSD, file}, 60);
    if (!r.started)
        return "xmllint did not start: " + r.error;
    return r.exitCode == 0 ? "" : r.out + r.err;
}
#endif

TEST(JunitXml, TextIsEscapedForElementsAndAttributes) {
    struct Row {
        std::string in, element, attribute;
    } rows[] = {
        {"plain text", "plain text", "plain text"},
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d", "a &lt; b &amp;&amp; c &gt; d"},
        {"say \"it's\"", "say \"it's\"", "say &quot;it&apos;s&quot;"},
        {"]]> ends CDATA", "]]&gt; ends CDATA", "]]&gt; ends CDATA"},
        {"two\nlines\tand\rreturn", "two\nlines\tand&#13;return",
         "two&#10;lines&#9;and&#13;return"},
        // Control characters that XML 1.0 cannot hold, not even as references.
        {std::string("nul\0bell\x07"
                     "esc\x1b",
                     13),
         "nul\\x00bell\\x07esc\\x1b", "nul\\x00bell\\x07esc\\x1b"},
        // Bytes that are not UTF-8: stray, cut, overlong, a surrogate.
        {"stray \xff\xfe", "stray \\xff\\xfe", "stray \\xff\\xfe"},
        {"cut \xc3", "cut \\xc3", "cut \\xc3"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80", "surrogate \\xed\\xa0\\x80"},
        // Not characters in XML although valid UTF-8.
        {"\xef\xbf\xbe and \xef\xbf\xbf", "\\uFFFE and \\uFFFF", "\\uFFFE and \\uFFFF"},
        // Real characters pass as they are, up to the last plane.
        {"s\xc3\xa4mple \xe4\xb8\xad \xf0\x9f\x8e\xa8 \xef\xbf\xbd",
         "s\xc3\xa4mple \xe4\xb8\xad \xf0\x9f\x8e\xa8 \xef\xbf\xbd",
         "s\xc3\xa4mple \xe4\xb8\xad \xf0\x9f\x8e\xa8 \xef\xbf\xbd"},
    };
    int row = 0;
    for (const Row& r : rows) {
        row++;
        EXPECT_EQ(xmlEscaped(r.in, false), r.element) << "row " << row;
        EXPECT_EQ(xmlEscaped(r.in, true), r.attribute) << "row " << row;
    }
}

// A report as validate's JSON gives it, with every status and hostile text
// in each field the XML shows.
nlohmann::json hostileReport() {
    const std::string bad = "x\x01y\xff<&>\"'\xef\xbf\xbe";
    auto check = [&](const char* name, const char* status) {
        return nlohmann::json{{"name", name},
                              {"title", "title " + bad},
                              {"status", status},
                              {"seconds", 0.25},
                              {"failures", nlohmann::json::array({"first " + bad + "\nsecond"})},
                              {"info", nlohmann::json::array({"info " + bad})},
                              {"ending", std::string(status) == "CRASH" ? "ending " + bad : ""},
                              {"inFlight", nlohmann::json::array({"call " + bad})},
                              {"loadError", nullptr},
                              {"reproduce", "kophost validate '" + bad + "' --check " + name}};
    };
    return {{"format", "kophost-validate"},
            {"version", 2},
            {"tool", {{"name", "kophost"}, {"version", "1"}}},
            {"host", "native"},
            {"module", "m" + bad},
            {"moduleFile", {{"path", "/p/m" + bad}, {"sha256", "ab"}, {"bytes", 3}}},
            {"settings", {{"componentPath", bad}, {"skin", "Basalt"}, {"timeoutSeconds", 60}}},
            {"loadError", nullptr},
            {"checks",
             {check("exports", "PASS"), check("identity", "FAIL"), check("lifecycle", "CRASH"),
              check("repeat", "TIMEOUT"), check("stack-pointer", "SKIP")}}};
}

TEST(JunitXml, EveryStatusHasItsElementAndNoTextBreaksTheXml) {
    const std::string xml = junitXml(hostileReport(), "2026-12-31T23:59:59");
    EXPECT_TRUE(holdsNoForbiddenByte(xml)) << xml;
    EXPECT_EQ(caseVerdict(xml, "exports"), "");
    EXPECT_EQ(caseVerdict(xml, "identity"), "failure");
    EXPECT_EQ(caseVerdict(xml, "lifecycle"), "error");
    EXPECT_EQ(caseVerdict(xml, "repeat"), "error");
    EXPECT_EQ(caseVerdict(xml, "stack-pointer"), "skipped");
    EXPECT_TRUE(has(xml, "<testsuites name=\"kophost validate\" tests=\"5\" failures=\"1\" "
                         "errors=\"2\" skipped=\"1\" time=\"1.250\">"))
        << xml;
    EXPECT_TRUE(has(xml, "timestamp=\"2026-12-31T23:59:59\"")) << xml;
    // The failure's body says what the readable report says, reproduce line
    // included; the message is its first line.
    EXPECT_TRUE(has(xml, "<failure message=\"first x\\x01y\\xff&lt;&amp;&gt;&quot;&apos;\\uFFFE\" "
                         "type=\"FAIL\">"))
        << xml;
    EXPECT_TRUE(has(xml, "fail: first x\\x01y\\xff&lt;&amp;&gt;\"'\\uFFFE\n      second\n")) << xml;
    EXPECT_TRUE(has(xml, "crash: ending x\\x01y")) << xml;
    EXPECT_TRUE(has(xml, "in flight: call x\\x01y")) << xml;
    EXPECT_TRUE(has(xml, "reproduce with: kophost validate 'x\\x01y")) << xml;
    EXPECT_TRUE(has(xml, "<system-out>info: info x\\x01y")) << xml;
    EXPECT_TRUE(has(xml, "<property name=\"componentPath\" value=\"x\\x01y\\xff&lt;")) << xml;
    EXPECT_EQ(count(xml, "<testcase "), 5u) << xml;
    EXPECT_EQ(count(xml, "</testcase>"), 5u) << xml;
#if !defined(_WIN32)
    const std::string file =
        (std::filesystem::temp_directory_path() / testpaths::scratchName("kophost-junit.xml"))
            .string();
    std::ofstream(file, std::ios::binary) << xml;
    EXPECT_EQ(schemaProblems(file), "") << xml;
    std::filesystem::remove(file);
#endif
}

// A run stopped from outside holds the checks that ended; the XML says it
// was stopped.
TEST(JunitXml, AnInterruptedReportSaysSo) {
    nlohmann::json report = hostileReport();
    EXPECT_FALSE(has(junitXml(report, ""), "interrupted"));
    report["interrupted"] = "SIGINT";
    const std::string xml = junitXml(report, "");
    EXPECT_TRUE(has(xml, "<property name=\"interrupted\" value=\"SIGINT\"/>")) << xml;
    EXPECT_TRUE(has(xml, "<system-err>interrupted by SIGINT: the checks after these did not "
                         "run\n</system-err>\n  </testsuite>"))
        << xml;
    EXPECT_EQ(count(xml, "<testcase "), 5u) << xml;
}

TEST(JunitXml, AModuleThatCannotBeLoadedIsOneErrorCase) {
    nlohmann::json report = hostileReport();
    report["checks"] = nlohmann::json::array();
    report["loadError"] = "m: no such file";
    const std::string xml = junitXml(report, "");
    EXPECT_EQ(count(xml, "<testcase "), 1u) << xml;
    EXPECT_EQ(caseVerdict(xml, "load"), "error") << xml;
    EXPECT_TRUE(has(xml, "tests=\"1\" failures=\"0\" errors=\"1\"")) << xml;
    EXPECT_TRUE(has(xml, "message=\"the module cannot be loaded: m: no such file\"")) << xml;
    EXPECT_FALSE(has(xml, "timestamp=")) << xml;
}

TEST_F(Command, ValidateWritesOneJunitCasePerCheck) {
    const std::string xmlFile = path("report.xml"), jsonFile = path("report.json");
    const ChildResult c = kophost({"validate", testpaths::module("fake_component_bad"), "--timeout",
                                   "3", "--junit", xmlFile, "--json", jsonFile});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    const std::string xml = slurp(xmlFile);
    const auto report = nlohmann::json::parse(slurp(jsonFile), nullptr, false);
    ASSERT_TRUE(report.is_object()) << c.out << c.err;
    ASSERT_EQ(report["checks"].size(), 10u);
    EXPECT_EQ(count(xml, "<testcase "), 10u) << xml;
    // Each check's status as its element; a check that did not pass carries
    // its reproduce line.
    for (const auto& check : report["checks"]) {
        const std::string name = check.value("name", ""), status = check.value("status", "");
        const std::string want = status == "PASS"   ? ""
                                 : status == "FAIL" ? "failure"
                                 : status == "SKIP" ? "skipped"
                                                    : "error";
        EXPECT_EQ(caseVerdict(xml, name), want) << name << " " << status << "\n" << xml;
        const bool reproduced = has(caseText(xml, name), "reproduce with: kophost validate ") &&
                                has(caseText(xml, name), " --check " + name + " ");
        EXPECT_EQ(reproduced, status != "PASS" && status != "SKIP") << name << "\n" << xml;
    }
    EXPECT_EQ(caseVerdict(xml, "identity"), "error");
    EXPECT_TRUE(has(xml, "type=\"CRASH\"")) << xml;
    EXPECT_EQ(caseVerdict(xml, "repeat"), "error");
    EXPECT_TRUE(has(xml, "type=\"TIMEOUT\"")) << xml;
    EXPECT_TRUE(has(xml, "in flight: host -&gt; component 900")) << xml;
    EXPECT_TRUE(holdsNoForbiddenByte(xml)) << xml;
#if !defined(_WIN32)
    EXPECT_EQ(schemaProblems(xmlFile), "") << xml;
#endif
}

#if !defined(_WIN32)
// Natively a path is bytes: control characters and bytes that are not
// UTF-8 in the module's name reach the report's properties, its case
// bodies and its reproduce lines.
TEST_F(Command, TheJunitReportIsValidForAHostileModulePath) {
    const std::string module = path("bad\x01\x1b\xff<&>\".so");
    std::filesystem::copy_file(testpaths::module("fake_component_bad"), module);
    const std::string xmlFile = path("report.xml");
    const ChildResult c = kophost({"validate", module, "--check", "identity", "--junit", xmlFile});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    const std::string xml = slurp(xmlFile);
    EXPECT_TRUE(has(xml, "bad\\x01\\x1b\\xff&lt;&amp;&gt;")) << xml;
    EXPECT_TRUE(holdsNoForbiddenByte(xml)) << xml;
    EXPECT_EQ(schemaProblems(xmlFile), "") << xml;
}
#endif

TEST_F(Command, TheJunitReportGoesToStandardOutputWithADash) {
    const ChildResult c = kophost(
        {"validate", testpaths::module("fake_component"), "--check", "exports", "--junit", "-"});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    EXPECT_EQ(c.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << c.out;
    EXPECT_EQ(caseVerdict(c.out, "exports"), "") << c.out;
    EXPECT_TRUE(has(c.err, "summary: 1 checks")) << "the readable report goes to standard error";
    const ChildResult both = kophost(
        {"validate", testpaths::module("fake_component"), "--junit", "-", "--json", "-"}, 30);
    EXPECT_EQ(both.exitCode, kExitUsage) << both.err;
}

// The checks of a readable report, in order (the names after the status).
std::vector<std::string> checksIn(const std::string& out) {
    std::vector<std::string> names;
    static const std::regex line("^  (PASS|FAIL|SKIP|CRASH|TIMEOUT)  ([a-z-]+) ");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (std::smatch m; std::regex_search(l, m, line))
            names.push_back(m[2]);
    return names;
}

TEST_F(Command, RerunFailedRunsOnlyTheChecksThatDidNotPass) {
    const std::string module = testpaths::module("fake_component_bad");
    const std::string first = path("first.json");
    // identity crashes, lifecycle fails, exports passes.
    const ChildResult c = kophost({"validate", module, "--check", "exports,identity,lifecycle",
                                   "--skin", "Other", "--json", first});
    ASSERT_EQ(checksIn(c.out), (std::vector<std::string>{"exports", "identity", "lifecycle"}))
        << c.out;
    const auto report = nlohmann::json::parse(slurp(first));

    const std::string again = path("again.json");
    const ChildResult r = kophost({"validate", module, "--rerun-failed", first, "--json", again});
    EXPECT_EQ(r.exitCode, kExitNegative) << r.out << r.err;
    EXPECT_EQ(checksIn(r.out), (std::vector<std::string>{"identity", "lifecycle"})) << r.out;
    EXPECT_TRUE(has(r.out, "rerun of " + first + ": 2 check(s) that did not pass there")) << r.out;
    EXPECT_FALSE(has(r.out, "note: the module is not the build")) << r.out;
    // The earlier run's settings came along: its skin is in the reproduce
    // line and in the new report.
    EXPECT_TRUE(has(r.out, "--check identity --skin Other")) << r.out;
    const auto rerun = nlohmann::json::parse(slurp(again));
    EXPECT_EQ(rerun["settings"].value("skin", ""), "Other");
    EXPECT_EQ(rerun["rerunOf"].value("report", ""), first);
    EXPECT_EQ(rerun["rerunOf"].value("sha256", ""), report["moduleFile"].value("sha256", ""));
    EXPECT_EQ(rerun["summary"].value("total", 0), 2);

    // MODULE may be left out (the report names it); --check narrows; the
    // command line's settings win over the report's.
    const ChildResult narrowed = kophost(
        {"validate", "--rerun-failed", first, "--check", "lifecycle,exports", "--skin", "Basalt"});
    EXPECT_EQ(checksIn(narrowed.out), std::vector<std::string>{"lifecycle"}) << narrowed.out;
    EXPECT_FALSE(has(narrowed.out, "--skin")) << narrowed.out;

    // A report of another build is accepted (the fixed build is what a
    // rerun is for), and said.
    nlohmann::json other = report;
    other["moduleFile"]["sha256"] = std::string(64, '0');
    const std::string otherFile = file("other.json", other.dump());
    const ChildResult changed = kophost({"validate", module, "--rerun-failed", otherFile});
    EXPECT_EQ(checksIn(changed.out), (std::vector<std::string>{"identity", "lifecycle"}))
        << changed.out;
    EXPECT_TRUE(has(changed.out, "note: the module is not the build that report was made on "
                                 "(sha256 000000000000... there, "))
        << changed.out;

    // Nothing failed: nothing runs, and the answer is yes (with the reports
    // still written, empty).
    nlohmann::json passed = report;
    for (auto& check : passed["checks"])
        check["status"] = "PASS";
    const std::string passedFile = file("passed.json", passed.dump());
    const std::string xml = path("none.xml");
    const ChildResult none =
        kophost({"validate", module, "--rerun-failed", passedFile, "--junit", xml});
    EXPECT_EQ(none.exitCode, kExitOk) << none.out << none.err;
    EXPECT_TRUE(checksIn(none.out).empty()) << none.out;
    EXPECT_TRUE(has(none.out, "summary: 0 checks")) << none.out;
    EXPECT_TRUE(has(slurp(xml), "tests=\"0\"")) << slurp(xml);

    // A module that could not be loaded ran no check: all run again.
    nlohmann::json unloadable = report;
    unloadable["checks"] = nlohmann::json::array();
    unloadable["loadError"] = "no such file";
    const ChildResult all =
        kophost({"validate", testpaths::module("fake_component"), "--rerun-failed",
                 file("unloadable.json", unloadable.dump()), "--skip", "repeat"});
    EXPECT_EQ(checksIn(all.out).size(), 9u) << all.out;

    // A run stopped from outside after two checks: what failed there and
    // every check it never reached run again.
    nlohmann::json stopped = report;
    stopped["interrupted"] = "SIGINT";
    stopped["checks"] = {{{"name", "exports"}, {"status", "PASS"}},
                         {{"name", "identity"}, {"status", "FAIL"}}};
    const ChildResult rest =
        kophost({"validate", testpaths::module("fake_component"), "--rerun-failed",
                 file("stopped.json", stopped.dump()), "--skip", "repeat"});
    EXPECT_EQ(
        checksIn(rest.out),
        (std::vector<std::string>{"identity", "unknown-messages", "lifecycle", "config-protocol",
                                  "argument-values", "no-assertions", "lifetime", "stack-pointer"}))
        << rest.out;
}

TEST_F(Command, RerunFailedRefusesWhatIsNoReportItCanRead) {
    const std::string module = testpaths::module("fake_component");
    nlohmann::json good = {{"format", "kophost-validate"},
                           {"version", 2},
                           {"module", module},
                           {"checks", {{{"name", "identity"}, {"status", "FAIL"}}}}};
    auto with = [&](const char* key, const nlohmann::json& value) {
        nlohmann::json j = good;
        j[key] = value;
        return j.dump();
    };
    struct Row {
        std::string content;
        const char* phrase;
    } rows[] = {
        {"", "not a report of kophost validate"},
        {"{\"format\": \"kophost-validate\"", "not a report of kophost validate"},
        {with("format", "kophost-explore"), "not a report of kophost validate"},
        {with("version", 3), "the report is of version 3, newer than this kophost reads (2)"},
        {with("version", "2"), "the report has no version"},
        {with("checks", {{{"name", "no-such-check"}, {"status", "FAIL"}}}),
         "the report names a check this kophost does not have ('no-such-check')"},
        {with("checks", {{{"name", "identity"}, {"status", "BROKEN"}}}),
         "check 'identity' has an unknown status 'BROKEN'"},
        {with("checks", "identity"), "the report has no list of checks"},
        {with("settings", {{"timeoutSeconds", 1e-300}}),
         "the report's timeoutSeconds (1e-300) is not a number of seconds from 0.001 to "
         "100000000"},
        {with("settings", {{"timeoutSeconds", "60"}}), "the report's timeoutSeconds (\"60\")"},
    };
    int row = 0;
    for (const Row& r : rows) {
        const std::string report = file("report" + std::to_string(++row) + ".json", r.content);
        const ChildResult c = kophost({"validate", module, "--rerun-failed", report}, 30);
        EXPECT_EQ(c.exitCode, kExitCannotUse) << "row " << row << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, "kophost: " + report + ": " + r.phrase))
            << "row " << row << ": " << c.err;
        EXPECT_TRUE(checksIn(c.out).empty()) << "row " << row << "\n" << c.out;
    }
    const ChildResult missing = kophost({"validate", module, "--rerun-failed", path("none.json")});
    EXPECT_EQ(missing.exitCode, kExitCannotUse) << missing.err;
    EXPECT_TRUE(has(missing.err, "no such file")) << missing.err;
}

} // namespace
