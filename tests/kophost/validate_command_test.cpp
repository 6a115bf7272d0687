// kophost validate as a user drives it: the list of checks, choosing and
// skipping checks (each still in its own process with the time limit), a
// module that cannot be loaded, the JSON report's fields, and the command
// printed under a check that did not pass, which runs that check again.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/version.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>

using namespace kophost;
using namespace kophosttest;

namespace {

// Each test runs kophost as a child process through the Command fixture and judges it by exit
// code, printed text and JSON report. checksRun turns the printed status lines into a list of
// names, so a test can compare which checks ran, and in what order, with a literal list. The
// readable report is read from standard output, except where the JSON takes that stream with
// "--json -"; then it is read from standard error. This array is the order --list has to print, so
// a check added to the tool needs its entry here at the same place.
const char* kAllChecks[] = {"exports",  "identity",        "unknown-messages", "lifecycle",
                            "repeat",   "config-protocol", "argument-values",  "no-assertions",
                            "lifetime", "stack-pointer"};

// The check names of a readable report's status lines, in order.
std::vector<std::string> checksRun(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        // The head is matched with exactly two spaces before and after the status, at column 0.
        // Lines indented deeper and the summary line therefore add no name. From "  PASS  exports
        // ..." the first word after the head, "exports", is kept. The name is not compared with
        // kAllChecks, so the "load" line of a module that cannot be loaded is returned as well.
        for (const char* status : {"PASS", "FAIL", "SKIP", "CRASH", "TIMEOUT"}) {
            const std::string head = std::string("  ") + status + "  ";
            if (l.rfind(head, 0) == 0) {
                std::istringstream words(l.substr(head.size()));
                std::string name;
                words >> name;
                names.push_back(name);
            }
        }
    }
    return names;
}

TEST_F(Command, ValidateListsEveryCheckWithWhatItChecks) {
    const ChildResult c = kophost({"validate", "--list"});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    std::istringstream in(c.out);
    std::vector<std::string> names;
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string name, firstWord;
        words >> name >> firstWord;
        // A line holding just a name leaves firstWord empty and fails here, and so does a blank
        // line.
        EXPECT_FALSE(firstWord.empty()) << "no description: " << l;
        names.push_back(name);
    }
    // Comparing whole vectors makes a missing, doubled or reordered check fail, not just an
    // unknown name.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kAllChecks), std::end(kAllChecks)));
}

TEST_F(Command, ChecksAreChosenAndSkippedByName) {
    const std::string module = testpaths::module("fake_component");
    struct Row {
        std::vector<std::string> options;
        std::vector<std::string> run;
    } rows[] = {
        {{"--check", "lifecycle"}, {"lifecycle"}},
        // Repeated, a comma list, a name twice: the list's order, once each.
        {{"--check", "lifecycle,exports", "--check", "identity", "--check", "exports"},
         {"exports", "identity", "lifecycle"}},
        {{"--skip", "identity,repeat", "--skip", "stack-pointer"},
         {"exports", "unknown-messages", "lifecycle", "config-protocol", "argument-values",
          "no-assertions", "lifetime"}},
        {{"--check", "exports,identity", "--skip", "identity"}, {"exports"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> args = {"validate", module};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const ChildResult c = kophost(args);
        EXPECT_EQ(checksRun(c.out), r.run) << c.out << c.err;
        // The summary counts the checks left after the selection: the second row names four, one
        // of them twice, and has to give "summary: 3 checks: ". A skipped check is left out of the
        // count rather than reported as SKIP.
        EXPECT_TRUE(has(c.out, "summary: " + std::to_string(r.run.size()) + " checks: ")) << c.out;
        // The filtered run reports like the full one: the same lines, not
        // the child's JSON.
        EXPECT_FALSE(has(c.out, "\"status\"")) << c.out;
    }
}

TEST_F(Command, UnknownCheckNamesAndEmptySelectionsAreUsageErrors) {
    const std::string module = testpaths::module("fake_component");
    struct Row {
        std::vector<std::string> args;
        const char* phrase;
    } rows[] = {
        {{"validate", module, "--check", "identiti"}, "no check is called 'identiti'"},
        {{"validate", module, "--check", "exports,nope"}, "no check is called 'nope'"},
        {{"validate", module, "--skip", "nope"}, "no check is called 'nope'"},
        {{"validate", module, "--check", "exports", "--skip", "exports"}, "no check to run"},
        {{"validate", module, "--trace", path("t.jsonl")}, "--trace records one check"},
        {{"validate"}, "MODULE is required"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args, 30);
        EXPECT_EQ(c.exitCode, kExitUsage) << r.args.back() << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.args.back() << ": " << c.err;
        // A usage error has to be found before the first check starts, even when the list also
        // holds a valid name, as in "exports,nope".
        EXPECT_TRUE(checksRun(c.out).empty()) << c.out;
    }
}

TEST_F(Command, AChosenCheckStillRunsApartWithTheTimeLimit) {
    const std::string module = testpaths::module("fake_component_bad");
    // The steady clock keeps a change of the system time from distorting the measured duration.
    const auto start = std::chrono::steady_clock::now();
    // The module never answers its second message 210: the check's time
    // limit, not the test's, has to end it.
    const ChildResult hang =
        kophost({"validate", module, "--check", "repeat", "--timeout", "3", "--json", "-"}, 60);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(hang.timedOut) << "validate --check hung";
    // The bound lies between the check's limit of 3 seconds and the test's own 60. It leaves a
    // slow machine room, yet fails a run that ended long after the limit it was given.
    EXPECT_LT(took, 30);
    EXPECT_EQ(hang.exitCode, kExitNegative) << hang.err;
    // The JSON occupies standard output here, so the status lines are looked for in err.
    EXPECT_EQ(checksRun(hang.err), std::vector<std::string>{"repeat"}) << hang.err;
    EXPECT_TRUE(has(hang.err, "  TIMEOUT  repeat")) << hang.err;
    auto report = parsed(hang.out);
    ASSERT_TRUE(report.is_object()) << hang.out;
    // This has to be an ASSERT because element 0 is read next.
    ASSERT_EQ(report["checks"].size(), 1u) << hang.out;
    EXPECT_EQ(report["checks"][0].value("status", ""), "TIMEOUT");
    EXPECT_EQ(report["summary"].value("timeout", 0), 1);

    // A crash in the chosen check is that check's result; the bench lives.
    const ChildResult crash = kophost({"validate", module, "--check", "identity"});
    // Without --json the readable report is back on standard output, so the checks below read out,
    // not err.
    EXPECT_EQ(crash.exitCode, kExitNegative) << crash.err;
    EXPECT_TRUE(has(crash.out, "  CRASH  identity")) << crash.out;
    EXPECT_TRUE(has(crash.out, "in flight: host -> component 900")) << crash.out;
    EXPECT_TRUE(has(crash.out, "summary: 1 checks: 0 PASS, 0 FAIL, 0 SKIP, 1 CRASH")) << crash.out;
}

TEST_F(Command, AModuleThatCannotBeLoadedGivesOneResult) {
    const std::string text = file("text.dll", "just text");
    struct Row {
        std::string module;
        std::string phrase;
    } rows[] = {
        {"no-such-module.dll", "no such file"},
        {text, "header"},
        {dir.string(), dir.string() + ": is a directory, not a module"},
        {testpaths::module("fake_component_noinit"), "does not export KOP_init"},
        {testpaths::module("fake_component_v7"), "answers version 7"},
    };
    for (const Row& r : rows) {
        const std::string json = path("report.json");
        const ChildResult c = kophost({"validate", r.module, "--json", json});
        EXPECT_EQ(c.exitCode, kExitCannotUse) << r.module << "\n" << c.out << c.err;
        // The failure to load is printed as a status line called "load", which is no entry of
        // kAllChecks. The JSON differs: its checks array stays empty and the reason stands in
        // loadError.
        EXPECT_EQ(checksRun(c.out), std::vector<std::string>{"load"}) << c.out;
        EXPECT_TRUE(has(c.out, "fail: " + r.module + ": " + r.phrase) || has(c.out, r.phrase))
            << c.out;
        EXPECT_TRUE(has(c.out, "summary: the module cannot be loaded; no check ran")) << c.out;
        auto report = parsed(slurp(json));
        ASSERT_TRUE(report.is_object()) << slurp(json);
        // value() falls back to "" just for a missing key. A loadError that is null would throw a
        // type error, which also fails the test.
        EXPECT_TRUE(has(report.value("loadError", ""), r.phrase)) << report.dump();
        EXPECT_TRUE(report["checks"].empty()) << report.dump();
    }
}

TEST_F(Command, TheJsonReportNamesToolModuleAndEachCheck) {
    const std::string module = testpaths::module("fake_component");
    const std::string copy = path(module);
    std::filesystem::copy_file(module, copy);
    // Each call writes the same report.json and parses it before returning, so an earlier result
    // stays usable after the next call. The exit code is not looked at, since the helper also runs
    // on the bad module.
    auto report = [&](const std::string& m) {
        const std::string json = path("report.json");
        kophost({"validate", m, "--json", json, "--check", "exports,lifecycle,identity"});
        return parsed(slurp(json));
    };
    auto r = report(module);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r.value("format", ""), "kophost-validate");
    EXPECT_EQ(r.value("version", 0), 2);
    EXPECT_EQ(r["tool"].value("name", ""), "kophost");
    EXPECT_EQ(r["tool"].value("version", ""), kVersion);
    EXPECT_EQ(r.value("module", ""), module);
    const std::string sha = r["moduleFile"].value("sha256", "");
    // A SHA-256 is 32 bytes, so 64 hex digits; the next check admits lower case only.
    EXPECT_EQ(sha.size(), 64u) << r["moduleFile"].dump();
    EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos) << sha;
    // The type of the default decides what value() returns; a plain 0 would read the size as an
    // int.
    EXPECT_EQ(r["moduleFile"].value("bytes", uint64_t(0)), std::filesystem::file_size(module));
    EXPECT_TRUE(r["loadError"].is_null());
    // The same bytes elsewhere hash the same; another build does not.
    EXPECT_EQ(report(copy)["moduleFile"].value("sha256", ""), sha);
    EXPECT_NE(report(testpaths::module("fake_component_bad"))["moduleFile"].value("sha256", ""),
              sha);

    ASSERT_EQ(r["checks"].size(), 3u) << r.dump(2);
    for (const auto& c : r["checks"]) {
        const std::string name = c.value("name", "");
        EXPECT_TRUE(c["seconds"].is_number()) << name;
        EXPECT_TRUE(c["failures"].is_array()) << name;
        EXPECT_TRUE(c["info"].is_array()) << name;
        EXPECT_TRUE(c["title"].is_string()) << name;
        const bool passed = c.value("status", "") == "PASS";
        // This tests both directions: a check that did not pass needs a command as a string, and
        // one that passed must not have one.
        EXPECT_EQ(c["reproduce"].is_string(), !passed) << c.dump();
    }
    EXPECT_EQ(r["summary"].value("total", 0), 3);
}

#if !defined(_WIN32)
// Natively a path is bytes: one that is not UTF-8 still gives valid JSON.
TEST_F(Command, TheJsonReportIsValidForAPathThatIsNotUtf8) {
    // The bytes FF and FE occur nowhere in UTF-8. The dot also ends the second hex escape; a hex
    // digit directly after it would be read as part of the escape.
    const std::string module = path("fake\xff\xfe.so");
    std::filesystem::copy_file(testpaths::module("fake_component"), module);
    const ChildResult c = kophost({"validate", module, "--json", "-", "--check", "exports"});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    auto r = parsed(c.out);
    ASSERT_TRUE(r.is_object()) << c.out << c.err;
    EXPECT_EQ(r["checks"].size(), 1u);
}
#endif

// The line under a check that did not pass runs that check again, alone,
// and records its trace.
TEST_F(Command, TheReproduceLineRunsThatCheckAgain) {
    // Both checks run in one go, so the loop has to find the reproduce line that belongs to each
    // of them.
    const ChildResult c = kophost(
        {"validate", testpaths::module("fake_component_bad"), "--check", "lifecycle,identity"});
    for (const char* check : {"lifecycle", "identity"}) {
        const std::string marker = "reproduce with: kophost ";
        std::istringstream in(c.out);
        std::string command;
        bool inCheck = false;
        for (std::string l; std::getline(in, l);) {
            // Exactly two leading spaces mark a status line, and only such a line changes inCheck.
            // The deeper indented lines after it, the reproduce line among them, count towards
            // that check until the next status line.
            if (l.rfind("  ", 0) == 0 && l.rfind("   ", 0) != 0)
                inCheck = has(l, std::string(" ") + check + " ");
            if (inCheck && has(l, marker))
                command = l.substr(l.find(marker) + marker.size());
        }
        ASSERT_FALSE(command.empty()) << check << "\n" << c.out;
        std::vector<std::string> args;
        // The command is split at white space with no regard to quotes, so this works as long as
        // no argument, the module's path included, holds a space.
        std::istringstream words(command);
        for (std::string w; words >> w;)
            args.push_back(w);
        const std::string trace = std::string(check) + ".jsonl";
        ASSERT_EQ(args.back(), trace) << command;
        // The printed trace name is relative, for example "identity.jsonl". Replacing it puts the
        // file at the fixture's path instead of the current directory.
        args.back() = path(trace);
        const ChildResult again = kophost(args);
        EXPECT_EQ(again.exitCode, kExitNegative) << command << "\n" << again.out << again.err;
        // The command must select this one check, although the run that printed it had two.
        EXPECT_EQ(checksRun(again.out), std::vector<std::string>{check}) << again.out;
        std::ifstream t(path(trace));
        std::string line;
        int records = 0;
        // Each line is parsed by itself and adds 1 when it is a JSON object, so lines that are not
        // do not count. At least four records are needed to pass.
        while (std::getline(t, line))
            records += parsed(line).is_object();
        EXPECT_GT(records, 3) << "the check's trace was not recorded: " << trace;
    }
}

} // namespace
