// kophost as a command: load errors, script errors, a crash, reports in the
// trace, replay and comparison of traces, and validation of a module that
// crashes in one check and hangs in another. Runs the real executable on
// the small test modules.
#include "tests/kophost/test_paths.h"
#include "tools/kophost/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

using namespace kophost;
namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char* kKophost = "kophost.exe";
#else
const char* kKophost = "./kophost";
#endif

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kophost-cmd-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Output with Windows line ends turned into plain ones.
    ChildResult kophost(std::vector<std::string> args, double timeout = 120) {
        args.insert(args.begin(), kKophost);
        ChildResult r = runChild(args, timeout);
        for (std::string* s : {&r.out, &r.err})
            s->erase(std::remove(s->begin(), s->end(), '\r'), s->end());
        return r;
    }
    std::string file(std::string_view name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    fs::path dir;
};

bool has(const std::string& text, const std::string& phrase) {
    return text.find(phrase) != std::string::npos;
}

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
    EXPECT_EQ(c.exitCode, 1) << c.err;
    EXPECT_TRUE(has(c.err, "bad.kop:3: unknown word 'conect'")) << c.err;
    EXPECT_FALSE(has(c.out, "host -> component")) << c.out;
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
    EXPECT_EQ(c.exitCode, 1) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "  PASS  exports")) << c.out;
    EXPECT_TRUE(has(c.out, "  FAIL  identity")) << c.out;
    EXPECT_TRUE(has(c.out, "crash: ")) << "the crashed check's last words: " << c.out;
    EXPECT_TRUE(has(c.out, "  FAIL  repeat")) << c.out;
    EXPECT_TRUE(has(c.out, "no answer within 8 s")) << c.out;
    EXPECT_TRUE(has(c.out, "summary: 10 checks: ")) << c.out;

    std::ifstream in(json);
    std::stringstream s;
    s << in.rdbuf();
    const auto report = nlohmann::json::parse(s.str(), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << s.str();
    std::map<std::string, std::string> status;
    for (const auto& check : report["checks"])
        status[check.value("name", "")] = check.value("status", "");
    EXPECT_EQ(status["exports"], "PASS");
    EXPECT_EQ(status["identity"], "FAIL");
    EXPECT_EQ(status["repeat"], "FAIL");
    EXPECT_EQ(report["summary"].value("total", 0), 10);
    EXPECT_GE(report["summary"].value("fail", 0), 2);
    int counted = 0;
    for (const auto& [name, st] : status)
        counted += st == "PASS" || st == "FAIL" || st == "SKIP";
    EXPECT_EQ(counted, 10) << "every check has one of the three statuses";
}

} // namespace
