// kophost as a command: load errors, script errors, a crash, reports in the
// trace, replay and comparison of traces, and validation of a module that
// crashes in one check and hangs in another. Runs the real executable on
// the small test modules.
#include "tests/kophost/command_fixture.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: tlhelp32.h relies on its types.
#include <tlhelp32.h>
#else
#include <csignal>
#include <unistd.h>
#endif

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;

namespace {

TEST_F(Command, LoadErrorsAreClearAndExitTwo) {
    const std::string text = file("text.dll", "just text");
    struct Row {
        std::string module;
        const char* phrase;
    } rows[] = {
        {"no-such-module.dll", "no such file"},
        {text, "header"},
        {testpaths::module("fake_component_noinit"), "does not export KOP_init"},
        {testpaths::module("fake_component_v7"), "answers version 7; this host speaks version 8"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost({"run", r.module, "--no-store"});
        EXPECT_EQ(c.exitCode, 2) << r.module << "\n" << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.module << ": " << c.err;
    }
}

TEST_F(Command, ABadScriptLineStopsBeforeAnyCall) {
    const std::string script = file("bad.kop", "connect\n# fine so far\nconect\ncreate\n");
    const ChildResult c =
        kophost({"run", testpaths::module("fake_component"), "--no-store", "--script", script});
    EXPECT_EQ(c.exitCode, kExitCannotUse) << c.err;
    EXPECT_TRUE(has(c.err, "bad.kop:3: unknown word 'conect'")) << c.err;
    EXPECT_FALSE(has(c.out, "host -> component")) << c.out;
}

// A long script is read one line at a time, twice: every line is checked
// before the first runs (a bad last line stops it before any call), then
// the lines run and their trace is written as they come.
TEST_F(Command, ALongScriptIsCheckedWholeThenStreamed) {
    constexpr int kLines = 20000;
    std::string text = "path\nconnect\n";
    for (int i = 0; i < kLines; i++)
        text += i % 2 == 0 ? "send 100\n" : "theme 1\n";
    const std::string good = file("long.kop", text);
    const std::string bad = file("bad.kop", text + "conect\n");
    const std::string module = testpaths::module("fake_component");
    const ChildResult refused = kophost({"run", module, "--no-store", "--script", bad});
    EXPECT_EQ(refused.exitCode, kExitCannotUse) << refused.err;
    EXPECT_TRUE(has(refused.err, "bad.kop:" + std::to_string(kLines + 3) + ": unknown word"))
        << refused.err;
    EXPECT_FALSE(has(refused.out, "host -> component")) << "a line ran before the bad one";

    const std::string trace = path("long.jsonl");
    const ChildResult c =
        kophost({"run", module, "--no-store", "--quiet", "--script", good, "--trace", trace});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    const ChildResult actions = kophost({"script", trace});
    EXPECT_EQ(std::count(actions.out.begin(), actions.out.end(), '\n'), kLines + 2) << actions.err;
    EXPECT_TRUE(has(actions.out, "connect\nsend 100\ntheme 1\nsend 100\n")) << actions.err;
}

TEST_F(Command, AFailingLineGivesItsNumberAndExitThree) {
    const std::string script = file("run.kop", "connect\nset accent red\ncreate\n");
    const ChildResult c =
        kophost({"run", testpaths::module("fake_component"), "--no-store", "--script", script});
    EXPECT_EQ(c.exitCode, 3) << c.err;
    EXPECT_TRUE(has(c.err, "run.kop:2: set: no config item is registered")) << c.err;
    EXPECT_FALSE(has(c.out, "== create")) << "the script went on after the failing line";
}

TEST_F(Command, ReportsStandInTheTraceAndTheBoxIsAnswered) {
    const std::string script = file("report.kop", "send 4243\n");
    const ChildResult c =
        kophost({"run", testpaths::module("fake_component"), "--no-store", "--script", script});
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "debug output: \"fake report\\n\"")) << c.out;
    EXPECT_TRUE(has(c.out, "box \"Assertion failed\": \"fake report\\n\" answered 2 (Cancel)"))
        << c.out;
    EXPECT_TRUE(has(c.out, "host -> component 4243() => 2")) << c.out;
}

TEST_F(Command, ACrashIsReportedWithTheMessageInFlight) {
    const std::string script = file("crash.kop", "send 100\nsend 4242 7\nsend 100\n");
    const std::string trace = path("crash.jsonl");
    const ChildResult c = kophost({"run", testpaths::module("fake_component"), "--no-store",
                                   "--script", script, "--trace", trace});
    EXPECT_EQ(c.exitCode, 70) << c.err;
    EXPECT_TRUE(has(c.err, "crash: ")) << c.err;
    EXPECT_TRUE(has(c.err, "in flight (outermost first):\n    host -> component 4242(7)")) << c.err;
    // The JSON Lines trace holds the call that never returned.
    std::ifstream in(trace);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    const auto j = nlohmann::json::parse(last, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << last;
    EXPECT_EQ(j.value("msg", 0), 4242);
    EXPECT_FALSE(j.value("done", true));
}

TEST_F(Command, AReplayedTraceAgreesAndAnotherLifeDrifts) {
    const std::string module = testpaths::module("fake_component");
    const std::string script = file("life.kop", "send 100\nsend 4243\nsend 910\n");
    const std::string first = path("first.jsonl"), again = path("again.jsonl"),
                      other = path("other.jsonl");
    ASSERT_EQ(
        kophost({"run", module, "--no-store", "--quiet", "--script", script, "--trace", first})
            .exitCode,
        0);
    const ChildResult replay =
        kophost({"replay", first, module, "--no-store", "--quiet", "--trace", again});
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const ChildResult same = kophost({"compare", first, again});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_TRUE(has(same.out, "the traces agree")) << same.out;

    const ChildResult derived = kophost({"script", first});
    EXPECT_EQ(derived.out, "send 100\nsend 4243\nsend 910\n");

    const std::string otherScript = file("other.kop", "send 100\nsend 911\nsend 910\n");
    ASSERT_EQ(
        kophost({"run", module, "--no-store", "--quiet", "--script", otherScript, "--trace", other})
            .exitCode,
        0);
    const ChildResult drift = kophost({"compare", first, other});
    EXPECT_EQ(drift.exitCode, 1) << drift.out;
    EXPECT_TRUE(has(drift.out, "drift apart")) << drift.out;
    EXPECT_TRUE(has(drift.out, "send 4243")) << drift.out;
    EXPECT_TRUE(has(drift.out, "send 911")) << drift.out;

    const ChildResult cov = kophost({"coverage", first});
    EXPECT_TRUE(has(cov.out, "host>module component: 100 910 4243")) << cov.out;
}

TEST_F(Command, ValidationSurvivesACrashAndAHangInItsChecks) {
    const std::string json = path("report.json");
    const ChildResult c = kophost(
        {"validate", testpaths::module("fake_component_bad"), "--json", json, "--timeout", "8"},
        600);
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "  PASS  exports")) << c.out;
    // A crash and a hang have statuses of their own, with what was in flight.
    EXPECT_TRUE(has(c.out, "  CRASH  identity")) << c.out;
    EXPECT_TRUE(has(c.out, "        crash: ")) << c.out;
    EXPECT_TRUE(has(c.out, "        in flight: host -> component 900 setModuleHandle(")) << c.out;
    EXPECT_TRUE(has(c.out, "  TIMEOUT  repeat")) << c.out;
    EXPECT_TRUE(has(c.out, "        timeout: no answer within 8 s")) << c.out;
    EXPECT_TRUE(has(c.out, "        in flight: host -> component 210 connectServices(")) << c.out;
    // Its fault on request (message 4242) is an unknown number, which the
    // sweep of unknown messages sends too.
    EXPECT_TRUE(has(c.out, "  CRASH  unknown-messages")) << c.out;
    EXPECT_TRUE(has(c.out, "        in flight: host -> component 4242(")) << c.out;
    EXPECT_TRUE(has(c.out, "summary: 10 checks: ")) << c.out;
    EXPECT_TRUE(has(c.out, " FAIL, ")) << c.out;
    EXPECT_TRUE(has(c.out, " SKIP, 2 CRASH, 1 TIMEOUT\n")) << c.out;

    auto report = nlohmann::json::parse(slurp(json), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << slurp(json);
    std::map<std::string, nlohmann::json> checks;
    for (const auto& check : report["checks"])
        checks[check.value("name", "")] = check;
    EXPECT_EQ(checks["exports"].value("status", ""), "PASS");
    EXPECT_EQ(checks["identity"].value("status", ""), "CRASH");
    EXPECT_EQ(checks["repeat"].value("status", ""), "TIMEOUT");
    EXPECT_TRUE(has(checks["identity"].value("ending", ""), "access violation"))
        << checks["identity"].dump();
    EXPECT_EQ(checks["repeat"].value("ending", ""), "no answer within 8 s");
    for (const char* name : {"identity", "repeat"}) {
        const auto& open = checks[name]["inFlight"];
        ASSERT_TRUE(open.is_array() && open.size() == 1) << checks[name].dump();
        EXPECT_TRUE(has(open[0].get<std::string>(), "host -> component ")) << open.dump();
    }
    EXPECT_EQ(report["summary"].value("total", 0), 10);
    EXPECT_EQ(report["summary"].value("crash", 0), 2);
    EXPECT_EQ(report["summary"].value("timeout", 0), 1);
    EXPECT_GE(report["summary"].value("fail", 0), 1);
    int counted = 0;
    for (const auto& [name, check] : checks) {
        const std::string st = check.value("status", "");
        counted += st == "PASS" || st == "FAIL" || st == "SKIP" || st == "CRASH" || st == "TIMEOUT";
    }
    EXPECT_EQ(counted, 10) << "every check has one of the five statuses";
    const auto& sum = report["summary"];
    EXPECT_EQ(sum.value("pass", 0) + sum.value("fail", 0) + sum.value("skip", 0) +
                  sum.value("crash", 0) + sum.value("timeout", 0),
              10);
}

// The folder's path as a Unix user types it: natively the path itself,
// under wine the Unix path wine maps it to (by wine's own conversion); ""
// on Windows proper.
std::string unixSpelling(const fs::path& p) {
#if defined(_WIN32)
    using UnixNameFn = char* (*)(const wchar_t*);
    const HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC fn = k32 != nullptr ? GetProcAddress(k32, "wine_get_unix_file_name") : nullptr;
    if (fn == nullptr)
        return "";
    const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(fn));
    char* u = unixName(fs::absolute(p).c_str());
    if (u == nullptr)
        return "";
    std::string out(u);
    HeapFree(GetProcessHeap(), 0, u);
    return out;
#else
    return fs::absolute(p).string();
#endif
}

// A folder whose name is outside every ANSI code page, reached by its
// native spelling and (under wine too) by its Unix spelling: the module, the
// script, the trace and the store are all found and written there, and the
// component path handed to the module is that folder, character for
// character.
TEST_F(Command, NonAsciiAndUnixPathsReachTheirFiles) {
    const std::string folderName = "s\u00e4mple \u4e2d";
    const fs::path folder = dir / hostlib::pathFromUtf8(folderName);
    fs::create_directories(folder);
    const std::string moduleName = testpaths::module("fake_component");
    fs::copy_file(moduleName, folder / moduleName);
    std::ofstream(folder / "life.kop", std::ios::binary) << "path\nsend 100\n";
    const std::string expectedFolder = hostlib::utf8OfPath(fs::absolute(folder)) +
                                       std::string(1, char(fs::path::preferred_separator));

    struct Row {
        const char* spelling;
        std::string base; // the folder as given on the command line
    } rows[] = {
        {"native", hostlib::utf8OfPath(fs::absolute(folder))},
        {"unix", unixSpelling(folder)},
    };
    for (const Row& r : rows) {
        if (r.base.empty())
            continue; // Windows proper has no Unix spelling
        if (std::string_view(r.spelling) == "unix") {
            EXPECT_EQ(r.base.front(), '/') << r.base;
        }
        const std::string module = r.base + "/" + moduleName;
        const std::string trace = r.base + "/tr\u00e4ce.jsonl";
        const std::string trace2 = r.base + "/again.jsonl";
        const ChildResult c = kophost({"run", module, "--config", r.base + "/st\u00f6re.json",
                                       "--script", r.base + "/life.kop", "--trace", trace});
        ASSERT_EQ(c.exitCode, 0) << r.spelling << ": " << c.out << c.err;
        EXPECT_TRUE(has(c.out, "host -> component 100 getName() => u\"Fake\"")) << c.out;
        EXPECT_TRUE(has(c.out, folderName + "/st\u00f6re.json does not exist yet") ||
                    has(c.out, folderName + "\\st\u00f6re.json does not exist yet"))
            << r.spelling << ": " << c.out;

        std::ifstream in(folder / hostlib::pathFromUtf8("tr\u00e4ce.jsonl"), std::ios::binary);
        ASSERT_TRUE(in) << r.spelling << ": no trace in the folder";
        std::string componentPath;
        for (std::string line; std::getline(in, line);) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << line;
            if (j.value("msg", 0) == 1100 && j.value("dir", "") == "host>module")
                componentPath = j["args"][0].value("str", "");
        }
        EXPECT_EQ(componentPath, expectedFolder) << r.spelling;

        // A second trace and the comparison of the two, by the same spelling.
        ASSERT_EQ(kophost({"run", module, "--no-store", "--quiet", "--script", r.base + "/life.kop",
                           "--trace", trace2})
                      .exitCode,
                  0);
        const ChildResult same = kophost({"compare", trace, trace2});
        EXPECT_FALSE(has(same.err, "is required")) << r.spelling << ": " << same.err;
        EXPECT_TRUE(has(same.out, "agree") || has(same.out, "drift")) << same.out << same.err;

        // validate, whose checks run in processes of their own, finds the
        // module there too and writes its report there.
        const std::string report = r.base + "/r\u00e9port.json";
        const ChildResult v = kophost({"validate", module, "--check", "exports", "--json", report});
        EXPECT_TRUE(has(v.out, "PASS  exports")) << r.spelling << ": " << v.out << v.err;
        std::ifstream rep(folder / hostlib::pathFromUtf8("r\u00e9port.json"), std::ios::binary);
        std::stringstream text;
        text << rep.rdbuf();
        EXPECT_FALSE(nlohmann::json::parse(text.str(), nullptr, false).is_discarded())
            << r.spelling << ": " << text.str();
    }
}

// Readable output, errors, crash reports and the validator's JSON carry LF
// line ends only, as natively.
TEST_F(Command, OutputLinesEndInLfOnly) {
    const std::string module = testpaths::module("fake_component");
    const std::string crash = file("crash.kop", "send 100\nsend 4242\n");
    const std::string bad = file("bad.kop", "send 100\nconect\n");
    const std::string json = path("report.json");
    struct Row {
        const char* what;
        std::vector<std::string> args;
    } rows[] = {
        {"run", {"run", module, "--no-store"}},
        {"bad script", {"run", module, "--no-store", "--script", bad}},
        {"crash", {"run", module, "--no-store", "--script", crash}},
        {"validate",
         {"validate", testpaths::module("fake_component_bad"), "--json", json, "--timeout", "3"}},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophostRaw(r.args, 300);
        EXPECT_FALSE(c.out.empty() && c.err.empty()) << r.what;
        EXPECT_EQ(c.out.find('\r'), std::string::npos) << r.what << ": " << c.out;
        EXPECT_EQ(c.err.find('\r'), std::string::npos) << r.what << ": " << c.err;
    }
    std::ifstream in(json, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(has(s.str(), "access violation")) << "the crash is described in the report";
    EXPECT_EQ(s.str().find("\\r"), std::string::npos) << s.str();
    EXPECT_EQ(s.str().find('\r'), std::string::npos) << s.str();
}

// Bytes that are not UTF-8, from the module's debug output and box and from
// the script, never end a run: the readable trace shows them as \xHH, the
// JSON trace keeps them exactly (a script derived from it has the same
// bytes), and the validator reports them as a check's failure.
TEST_F(Command, TextThatIsNotUtf8IsKeptAndNeverAborts) {
    const std::string module = testpaths::module("fake_component_badtext");
    const std::string script = file("odd.kop", "skin Bas\xff"
                                               "alt\ncreate\n");
    const std::string trace = path("odd.jsonl");
    const ChildResult c =
        kophost({"run", module, "--no-store", "--script", script, "--trace", trace});
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "== skin Bas\\xffalt")) << c.out;
    EXPECT_TRUE(has(c.out, "debug output: \"bad \\xff\\xfe text\\n\"")) << c.out;
    EXPECT_TRUE(has(c.out, "box \"Capt\\xe9on\": \"bad \\xc3 box\"")) << c.out;

    std::ifstream in(trace, std::ios::binary);
    std::map<std::string, nlohmann::json> byDir;
    int lines = 0;
    for (std::string line; std::getline(in, line); lines++) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "line " << lines + 1 << ": " << line;
        byDir[j.value("dir", "")] = j;
    }
    EXPECT_EQ(byDir["debug"].value("textBytes", ""), "62616420fffe20746578740a");
    EXPECT_EQ(byDir["box"].value("textBytes", ""), "62616420c320626f78");
    EXPECT_EQ(byDir["box"].value("captionBytes", ""), "43617074e96f6e");
    EXPECT_EQ(kophost({"script", trace}).out, "skin Bas\xff"
                                              "alt\ncreate\n");

    const std::string json = path("report.json");
    const ChildResult v = kophost({"validate", module, "--json", json});
    EXPECT_TRUE(has(v.out, "FAIL  no-assertions")) << v.out;
    EXPECT_TRUE(has(v.out, "report: \"bad \\xff\\xfe text\\n\"")) << v.out;
    EXPECT_FALSE(has(v.out, "before it reported")) << v.out;
    std::ifstream report(json, std::ios::binary);
    std::stringstream text;
    text << report.rdbuf();
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text.str();
    bool found = false;
    for (const auto& check : j["checks"])
        if (check.value("name", "") == "no-assertions")
            for (const auto& f : check["failures"])
                found = found || has(f.get<std::string>(), "bad \\xff\\xfe text");
    EXPECT_TRUE(found) << text.str();
}

// A script for the real module that adds and sets count attributes.
std::string setsScript(const std::string& prefix, int count) {
    std::string text = "connect\ncreate\n";
    for (int i = 0; i < count; i++) {
        const std::string name = prefix + std::to_string(i);
        text += "add " + name + " x\n";
        text += "set " + name + " v" + std::to_string(i) + "\n";
    }
    return text;
}

// Two runs at once on one store, each storing its own values: every value
// is in the store afterwards.
TEST_F(Command, TwoRunsOnOneStoreKeepEveryValue) {
    constexpr int kEach = 150;
    const std::string module = testpaths::module("hueworkshop");
    const std::string store = path("store.json");
    ChildResult results[2];
    std::thread runs[2];
    for (int k = 0; k < 2; k++) {
        const std::string script =
            file("sets" + std::to_string(k) + ".kop", setsScript(k == 0 ? "a" : "b", kEach));
        runs[k] = std::thread([this, k, module, store, script, &results] {
            results[k] = kophost({"run", module, "--config", store, "--quiet", "--script", script});
        });
    }
    for (std::thread& t : runs)
        t.join();
    for (const ChildResult& c : results)
        EXPECT_EQ(c.exitCode, 0) << c.err;
    std::ifstream in(store, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const auto j = nlohmann::json::parse(s.str(), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << s.str();
    EXPECT_EQ(j["strings"].size(), size_t(2 * kEach));
}

// A store that is refused, or that cannot be saved, is an error on standard
// error with exit status 4, also with --quiet; a refused store is left as
// it is and nothing runs.
TEST_F(Command, AStoreThatIsRefusedOrCannotBeSavedFailsTheRun) {
    const std::string other = "{\"format\": \"something-else\"}\n";
    const std::string otherStore = file("other.json", other);
    const std::string notAFolder = file("plain-file", "x");
    const std::string script = file("set.kop", setsScript("k", 1));
    struct Row {
        const char* what;
        std::string store;
        const char* phrase;
    } rows[] = {
        {"another format", otherStore, "another format"},
        {"a folder", dir.string(), "is a folder"},
        {"cannot be saved", notAFolder + "/store.json", "could not be saved"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost({"run", testpaths::module("hueworkshop"), "--config", r.store,
                                       "--quiet", "--script", script});
        EXPECT_EQ(c.exitCode, 4) << r.what << ": " << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.what << ": " << c.err;
        EXPECT_TRUE(c.out.empty()) << r.what << ": " << c.out;
    }
    std::ifstream in(otherStore, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), other);
    EXPECT_FALSE(fs::exists(otherStore + ".broken"));
}

// run --timeout: a hang ends the run with exit status 124 and the call in
// flight, on standard error and as the trace's last, unanswered record; a
// run that ends in time is not held up by the limit.
TEST_F(Command, RunTimeoutReportsTheMessageInFlight) {
    const std::string hang = file("hang.kop", "send 100\nsend 210\nsend 210\nsend 100\n");
    const std::string quick = file("quick.kop", "send 100\n");
    const std::string trace = path("hang.jsonl");
    struct Row {
        const char* what;
        std::string module, script;
        int exitCode;
    } rows[] = {
        {"hang", testpaths::module("fake_component_bad"), hang, 124},
        {"in time", testpaths::module("fake_component"), quick, 0},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost({"run", r.module, "--no-store", "--script", r.script,
                                       "--timeout", "2", "--trace", trace},
                                      60);
        EXPECT_FALSE(c.timedOut) << r.what;
        EXPECT_EQ(c.exitCode, r.exitCode) << r.what << ": " << c.err;
        EXPECT_LT(c.seconds, 30) << r.what;
        if (r.exitCode == 0)
            continue;
        EXPECT_TRUE(has(c.err, "timeout: ")) << c.err;
        EXPECT_TRUE(has(c.err, "in flight (outermost first):\n    host -> component 210")) << c.err;
        std::ifstream in(trace);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        const auto j = nlohmann::json::parse(last, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << last;
        EXPECT_EQ(j.value("msg", 0), 210);
        EXPECT_FALSE(j.value("done", true));
    }
}

// Every user32 box entry point, also one looked up at run time, is answered
// by the bench at once and recorded like MessageBoxA: none opens a real box
// (which would wait for ever with a display, and answers no Cancel without
// one).
TEST_F(Command, EveryBoxEntryPointIsCaughtAndRecorded) {
#if !defined(_WIN32)
    GTEST_SKIP() << "the box entry points are Windows's; natively the module reports through "
                    "the bench's own function";
#else
    const std::string script = file("boxes.kop", "send 4244\n");
    const ChildResult c =
        kophost({"run", testpaths::module("fake_component"), "--no-store", "--script", script});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "host -> component 4244() => 63")) << "every box answered Cancel\n"
                                                              << c.out;
    for (const char* line :
         {"box \"W\": \"wide \u00e9\" answered 2", "box \"ExA\": \"ex narrow\"",
          "box \"ExW\": \"ex wide\"", "box \"IndirectA\": \"indirect narrow\"",
          "box \"IndirectW\": \"indirect wide\"", "box \"GetProcAddress\": \"looked up\""})
        EXPECT_TRUE(has(c.out, line)) << line << "\n" << c.out;
#endif
}

// Processes of this machine: the children of pid, and whether one still runs.
std::vector<unsigned long> childrenOf(unsigned long pid) {
    std::vector<unsigned long> out;
#if defined(_WIN32)
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == pid && e.th32ProcessID != pid)
            out.push_back(e.th32ProcessID);
    CloseHandle(snap);
#else
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after ')'.
        const size_t close = text.rfind(')');
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        unsigned long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid && state != 'Z')
            out.push_back(std::stoul(entry.path().filename().string()));
    }
#endif
    return out;
}

unsigned long selfId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Sets an environment variable for this process and its children, and puts
// the old value back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value.c_str());
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) {
#if defined(_WIN32)
        // The environment block children inherit, and the C runtime's copy.
        const std::u16string n = hostlib::fromUtf8(name_);
        const std::u16string v = hostlib::fromUtf8(value != nullptr ? value : "");
        SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()),
                                value != nullptr ? reinterpret_cast<const wchar_t*>(v.c_str())
                                                 : nullptr);
        _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

// validate killed while a check hangs: the check's process ends with it,
// and its temporary files go (natively at once, from the signal handler;
// under wine, where the parent is ended outright, by the next validate).
TEST_F(Command, KillingValidateEndsItsCheckAndItsFilesGo) {
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
#if defined(_WIN32)
    const ScopedEnv tmp("TMP", hostlib::utf8OfPath(temp)), temp2("TEMP", hostlib::utf8OfPath(temp));
#else
    const ScopedEnv tmp("TMPDIR", temp.string());
#endif
    ChildResult validate;
    std::thread runner([this, &validate] {
        validate =
            kophost({"validate", testpaths::module("fake_component_bad"), "--timeout", "90"}, 120);
    });
    // The validate process, then its check that has been running for a while
    // (the hanging one: the others end within milliseconds).
    unsigned long parent = 0, check = 0;
    int seen = 0;
    for (int i = 0; i < 400 && seen < 15; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto kids = childrenOf(selfId());
        if (kids.empty())
            continue;
        parent = kids.front();
        const auto checks = childrenOf(parent);
        if (checks.empty()) {
            seen = 0;
            continue;
        }
        seen = checks.front() == check ? seen + 1 : 0;
        check = checks.front();
    }
    ASSERT_GE(seen, 15) << "no long-running check under validate";
#if defined(_WIN32)
    HANDLE checkHandle = OpenProcess(SYNCHRONIZE, FALSE, DWORD(check));
    ASSERT_NE(checkHandle, nullptr);
    HANDLE parentHandle = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(parent));
    ASSERT_NE(parentHandle, nullptr);
    TerminateProcess(parentHandle, 143);
    CloseHandle(parentHandle);
    runner.join();
    EXPECT_EQ(WaitForSingleObject(checkHandle, 10000), WAIT_OBJECT_0)
        << "the check kept running after validate was killed";
    CloseHandle(checkHandle);
    // The next validate removes the folder the killed one left.
    kophost({"validate", testpaths::module("fake_component"), "--timeout", "30"}, 300);
#else
    kill(pid_t(parent), SIGTERM);
    runner.join();
    EXPECT_EQ(validate.exitCode, 128 + SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; i++) {
        std::ifstream stat("/proc/" + std::to_string(check) + "/stat");
        std::string text;
        ended = !std::getline(stat, text) || text.find(") Z ") != std::string::npos;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended) << "the check kept running after validate was stopped";
#endif
    // This test's own runs of kophost keep their files in a folder of the
    // test process, which goes when it ends.
    const std::string own = "kophost-" + std::to_string(selfId()) + "-";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp))
        if (hostlib::utf8OfPath(entry.path().filename()).rfind(own, 0) != 0)
            left.push_back(hostlib::utf8OfPath(entry.path()));
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
