// The three time limits of run, validate and explore, each said as what it
// is: a module that answers every call late but answers is slow (its life ran
// out of its budget), never hung; a call that does not answer within its own
// limit is a hang in that call, named; and --time bounds the whole command,
// stopping its children and saying what it did and what it did not run.
// Short times keep the suite fast; the wall times are measured against
// generous but real bounds.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An environment variable for the commands this test starts, as it was
// before once the test ends however it ends (under wine every test shares
// one process).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        set(name, value);
    }
    ~ScopedEnv() { set(name_, had_ ? old_ : ""); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void set(const char* name, const std::string& value) {
#if defined(_WIN32)
        _putenv_s(name, value.c_str()); // "" removes it
#else
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
#endif
    }
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The slow test module answers each component message this many ms late.
struct SlowAnswers : ScopedEnv {
    explicit SlowAnswers(int ms) : ScopedEnv("MISBEHAVE_SLOW_MS", std::to_string(ms)) {}
};

json parsedFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return json::parse(in, nullptr, false);
}

} // namespace

// Each call answers in 150 ms; the budget of 0.5 s runs out after a few of
// them. Nothing hangs, so nothing is called a hang.
TEST_F(Command, SlowAnswersAreSlowNotAHang) {
    const SlowAnswers slow(150);
    const std::string module = testpaths::module("misbehave_slow");

    const ChildResult run =
        kophost({"run", module, "--no-store", "--quiet", "--timeout", "0.5"}, 60);
    EXPECT_EQ(run.exitCode, kExitSlow) << run.err;
    EXPECT_TRUE(has(run.err, "slow: the run ran out of its 0.5 s budget after ")) << run.err;
    EXPECT_TRUE(has(run.err, " calls, each answered (slowest 0.")) << run.err;
    EXPECT_FALSE(has(run.err, "timeout")) << run.err;
    EXPECT_LT(run.seconds, 20);

    // Each call is measured alone: calls of 150 ms under a limit of 0.8 s
    // per call are no hang, however long the life takes in all.
    const ChildResult inTime =
        kophost({"run", module, "--no-store", "--quiet", "--call-timeout", "0.8"}, 60);
    EXPECT_EQ(inTime.exitCode, kExitOk) << inTime.err;
    EXPECT_GT(inTime.seconds, 0.8) << "the life is longer than one call's limit";

    // The judge says the same, with its own status.
    const ChildResult judged =
        kophost({"run", module, "--no-store", "--quiet", "--judge", "--timeout", "0.5"}, 60);
    EXPECT_EQ(judged.exitCode, kExitSlow) << judged.err;
    EXPECT_TRUE(has(judged.err, "the judge found: slow in life")) << judged.err;
    EXPECT_TRUE(has(judged.err, "the life ran out of its 0.5 s budget after ")) << judged.err;

    const std::string report = path("slow.json"), junit = path("slow.xml");
    const ChildResult val = kophost({"validate", module, "--check", "identity", "--timeout", "0.5",
                                     "--json", report, "--junit", junit},
                                    60);
    EXPECT_EQ(val.exitCode, kExitNegative) << val.out << val.err;
    EXPECT_TRUE(has(val.out, "  SLOW  identity")) << val.out;
    EXPECT_TRUE(has(val.out, "        slow: the check ran out of its 0.5 s budget after "))
        << val.out;
    EXPECT_TRUE(has(val.out, "0 TIMEOUT, 1 SLOW\n")) << val.out;
    const json j = parsedFile(report);
    ASSERT_TRUE(j.is_object()) << slurp(report);
    ASSERT_EQ(j["checks"].size(), 1u);
    EXPECT_EQ(j["checks"][0].value("status", ""), "SLOW");
    EXPECT_EQ(j["checks"][0].value("ending", "").rfind("the check ran out of its 0.5 s budget", 0),
              0u)
        << j.dump(2);
    EXPECT_EQ(j["summary"].value("slow", -1), 1);
    EXPECT_EQ(j["summary"].value("timeout", -1), 0);
    EXPECT_EQ(j["settings"].value("callTimeoutSeconds", 0.0), 0.5);
    const std::string xml = slurp(junit);
    EXPECT_TRUE(has(xml, "type=\"SLOW\"")) << xml;
    EXPECT_TRUE(has(xml, "slow: the check ran out of its 0.5 s budget")) << xml;
    // A slow check is run again by --rerun-failed.
    const ChildResult rerun = kophost({"validate", "--rerun-failed", report}, 60);
    EXPECT_TRUE(has(rerun.out, "rerun of " + report + ": 1 check(s)")) << rerun.out;

    const std::string summary = path("explore.json");
    const ChildResult exp = kophost({"explore", module, "--timeout", "0.5", "--time", "2", "--out",
                                     path("out"), "--json", summary},
                                    60);
    EXPECT_EQ(exp.exitCode, kExitNegative) << exp.out << exp.err;
    const json e = parsedFile(summary);
    ASSERT_TRUE(e.is_object()) << exp.out << exp.err;
    ASSERT_EQ(e["failures"].size(), 1u) << e.dump(2);
    EXPECT_EQ(e["failures"][0].value("kind", ""), "slow") << e.dump(2);
    EXPECT_EQ(e["failures"][0].value("where", ""), "life") << e.dump(2);
    EXPECT_TRUE(has(e["failures"][0].value("detail", ""), "ran out of its 0.5 s budget after "))
        << e.dump(2);
}

// A life shorter than the watch's step of a few milliseconds is still
// measured against its budget: one call of 3 ms under a budget of 1 ms (and
// a limit per call that it keeps).
TEST_F(Command, ALifeShorterThanTheWatchsStepIsMeasuredToo) {
    const SlowAnswers slow(3);
    const std::string script = file("one.kop", "send 100\n");
    for (int i = 0; i < 5; i++) {
        const ChildResult c =
            kophost({"run", testpaths::module("misbehave_slow"), "--no-store", "--quiet",
                     "--script", script, "--timeout", "0.001", "--call-timeout", "5"},
                    60);
        EXPECT_EQ(c.exitCode, kExitSlow) << c.err;
        EXPECT_TRUE(has(c.err, "slow: the run ran out of its 0.001 s budget ")) << c.err;
    }
}

// A call that does not answer within its own limit is a hang in that call,
// named, however much of the budget is left; the explorer's children and
// its reproduce line carry the limit.
TEST_F(Command, ACallOverItsLimitIsAHangInThatCall) {
    const SlowAnswers slow(3000);
    const std::string module = testpaths::module("misbehave_slow");

    const ChildResult run = kophost(
        {"run", module, "--no-store", "--quiet", "--timeout", "30", "--call-timeout", "0.3"}, 60);
    EXPECT_EQ(run.exitCode, kExitTimeout) << run.err;
    EXPECT_TRUE(has(run.err, "timeout: no answer within 0.3 s\n")) << run.err;
    EXPECT_TRUE(has(run.err, "in flight (outermost first):\n    host -> component ")) << run.err;
    EXPECT_LT(run.seconds, 2.9) << "it waited for the slow answer";

    const std::string report = path("hang.json");
    const ChildResult val = kophost(
        {"validate", module, "--check", "identity", "--call-timeout", "0.3", "--json", report}, 60);
    EXPECT_EQ(val.exitCode, kExitNegative) << val.out << val.err;
    EXPECT_TRUE(has(val.out, "        timeout: no answer within 0.3 s\n")) << val.out;
    const json j = parsedFile(report);
    ASSERT_TRUE(j.is_object()) << slurp(report);
    EXPECT_EQ(j["checks"][0].value("status", ""), "TIMEOUT");
    ASSERT_FALSE(j["checks"][0]["inFlight"].empty()) << j.dump(2);
    EXPECT_EQ(j["checks"][0]["inFlight"][0].get<std::string>().rfind("host -> component ", 0), 0u);
    EXPECT_TRUE(has(j["checks"][0].value("reproduce", ""), " --call-timeout 0.3 ")) << j.dump(2);
    EXPECT_EQ(j["settings"].value("callTimeoutSeconds", 0.0), 0.3);
    // Run again from the report, the check keeps its limit per call.
    const std::string again = path("again.json");
    const ChildResult rerun = kophost({"validate", "--rerun-failed", report, "--json", again}, 60);
    EXPECT_EQ(rerun.exitCode, kExitNegative) << rerun.out << rerun.err;
    EXPECT_TRUE(has(rerun.out, "        timeout: no answer within 0.3 s\n")) << rerun.out;
    EXPECT_EQ(parsedFile(again)["settings"].value("callTimeoutSeconds", 0.0), 0.3);

    const std::string summary = path("explore.json");
    const ChildResult exp = kophost({"explore", module, "--call-timeout", "0.3", "--time", "6",
                                     "--out", path("out"), "--json", summary},
                                    60);
    EXPECT_EQ(exp.exitCode, kExitNegative) << exp.out << exp.err;
    const json e = parsedFile(summary);
    ASSERT_TRUE(e.is_object()) << exp.out << exp.err;
    ASSERT_EQ(e["failures"].size(), 1u) << e.dump(2);
    const json& f = e["failures"][0];
    EXPECT_EQ(f.value("kind", ""), "hang") << f.dump(2);
    EXPECT_EQ(f.value("where", "").rfind("component ", 0), 0u) << f.dump(2);
    EXPECT_EQ(
        f.value("detail", "").rfind("no answer within 0.3 s\n  in flight: host -> component ", 0),
        0u)
        << f.dump(2);
    EXPECT_TRUE(has(f.value("reproduce", ""), " --judge --timeout 10 --call-timeout 0.3"))
        << f.dump(2);
}

// --time ends the whole command near its bound, whatever its children are
// doing, and says what it did and what it did not run; nothing of it stays in
// the temporary folder.
TEST_F(Command, TheCommandStopsAtItsTimeBound) {
    const SlowAnswers slow(400);
    const std::string module = testpaths::module("misbehave_slow");
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
#if defined(_WIN32)
    const ScopedEnv tmp("TMP", temp.string()), tempVar("TEMP", temp.string());
#else
    const ScopedEnv tmpdir("TMPDIR", temp.string());
#endif
    // Starting kophost (under wine above all) is not the command's time.
    constexpr double kBound = 1, kGenerous = 4;

    const ChildResult run = kophost({"run", module, "--no-store", "--quiet", "--time", "1"}, 60);
    EXPECT_EQ(run.exitCode, kExitTimeBound) << run.err;
    EXPECT_TRUE(has(run.err, "stopped: the run reached its --time bound of 1 s\n")) << run.err;
    EXPECT_TRUE(has(run.err, "in flight (outermost first):\n    host -> component ")) << run.err;
    EXPECT_LT(run.seconds, kBound + kGenerous);

    const std::string report = path("bound.json"), junit = path("bound.xml");
    const ChildResult val =
        kophost({"validate", module, "--time", "1", "--json", report, "--junit", junit}, 120);
    EXPECT_EQ(val.exitCode, kExitTimeBound) << val.out << val.err;
    EXPECT_TRUE(has(val.out, "summary: stopped at the --time bound of 1 s after ")) << val.out;
    EXPECT_TRUE(has(val.out, " (stopped)")) << val.out;
    EXPECT_LT(val.seconds, kBound + kGenerous);
    const json j = parsedFile(report);
    ASSERT_TRUE(j.is_object()) << slurp(report);
    ASSERT_TRUE(j["timeBound"].is_object()) << j.dump(2);
    EXPECT_EQ(j["timeBound"].value("seconds", 0.0), 1.0);
    EXPECT_FALSE(j["timeBound"]["notRun"].empty());
    EXPECT_EQ(j["checks"].size() + j["timeBound"]["notRun"].size(), 10u) << j.dump(2);
    EXPECT_TRUE(has(slurp(junit), "stopped at the --time bound of 1 s; not run: ")) << slurp(junit);
    // The checks it did not run are what --rerun-failed runs.
    const size_t passed =
        size_t(j["summary"].value("pass", 0)) + size_t(j["summary"].value("skip", 0));
    const ChildResult listed = kophost({"validate", "--rerun-failed", report, "--time", "0.2"}, 60);
    EXPECT_TRUE(has(listed.out, "rerun of " + report + ": " +
                                    std::to_string(j["timeBound"]["notRun"].size() +
                                                   j["checks"].size() - passed) +
                                    " check(s)"))
        << listed.out;

    // A life takes longer than the whole bound: none ends, and explore still
    // ends at its bound, not at the life's budget of 10 s.
    const std::string summary = path("explore.json");
    const ChildResult exp =
        kophost({"explore", module, "--time", "1", "--out", path("out"), "--json", summary}, 120);
    EXPECT_EQ(exp.exitCode, kExitOk) << exp.out << exp.err;
    EXPECT_TRUE(has(exp.out, "summary: stopped at the --time bound of 1 s; lives from 0 on were "
                             "not run"))
        << exp.out;
    EXPECT_LT(exp.seconds, kBound + kGenerous);
    const json e = parsedFile(summary);
    ASSERT_TRUE(e.is_object()) << exp.out << exp.err;
    EXPECT_EQ(e["timeBound"].value("reached", false), true) << e.dump(2);
    EXPECT_EQ(e["runs"], 0);

    // (The test's own children have a folder there too.)
#if defined(_WIN32)
    const std::string own = "kophost-" + std::to_string(_getpid()) + "-";
#else
    const std::string own = "kophost-" + std::to_string(getpid()) + "-";
#endif
    for (const auto& entry : fs::directory_iterator(temp))
        EXPECT_EQ(entry.path().filename().string().rfind(own, 0), 0u)
            << "left in the temporary folder: " << entry.path();
}

// The limits take what the clock can keep and nothing else.
TEST_F(Command, TimeLimitsRefuseWhatTheClockCannotKeep) {
    const std::string module = testpaths::module("fake_component");
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } rows[] = {
        {{"run", module, "--no-store", "--quiet", "--call-timeout", "0"}, kExitUsage},
        {{"run", module, "--no-store", "--quiet", "--call-timeout", "1e-9"}, kExitUsage},
        {{"run", module, "--no-store", "--quiet", "--time", "0"}, kExitUsage},
        {{"run", module, "--no-store", "--quiet", "--time", "nan"}, kExitUsage},
        {{"validate", module, "--time", "-1"}, kExitUsage},
        {{"validate", module, "--call-timeout", "1e9"}, kExitUsage},
        {{"explore", module, "--call-timeout", "inf"}, kExitUsage},
        // The largest limits wait as long as one can, and a quick life
        // ends at once under them.
        {{"run", module, "--no-store", "--quiet", "--time", "1e8", "--timeout", "1e8",
          "--call-timeout", "1e8"},
         kExitOk},
        {{"validate", module, "--check", "exports", "--time", "1e8", "--call-timeout", "1e8"},
         kExitOk},
    };
    for (const auto& r : rows) {
        const ChildResult c = kophost(r.args, 60);
        EXPECT_EQ(c.exitCode, r.exitCode)
            << r.args[r.args.size() - 2] << " " << r.args.back() << ": " << c.out << c.err;
        EXPECT_LT(c.seconds, 20);
        if (r.exitCode == kExitUsage) {
            EXPECT_TRUE(has(c.err, "is not a positive number of seconds")) << c.err;
        }
    }
}

// replay leads a recorded life under the same three limits as run.
TEST_F(Command, ReplayKeepsTheSameLimits) {
    const SlowAnswers slow(400);
    const std::string module = testpaths::module("misbehave_slow");
    const std::string script = file("two.kop", "send 100\nsend 100\n");
    const std::string trace = path("two.jsonl");
    const ChildResult recorded =
        kophost({"run", module, "--no-store", "--quiet", "--script", script, "--trace", trace}, 60);
    ASSERT_EQ(recorded.exitCode, kExitOk) << recorded.err;
    const struct {
        std::vector<std::string> limit;
        int exitCode;
        const char* says;
    } rows[] = {
        {{"--timeout", "0.5"}, kExitSlow, "slow: the run ran out of its 0.5 s budget after "},
        {{"--call-timeout", "0.2"}, kExitTimeout, "timeout: no answer within 0.2 s\n"},
        // Its second action is under way at the bound; the trace's line names it.
        {{"--time", "0.5"},
         kExitTimeBound,
         "stopped: the run reached its --time bound of 0.5 s at line "},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = {"replay", trace, module, "--quiet"};
        args.insert(args.end(), r.limit.begin(), r.limit.end());
        const ChildResult c = kophost(args, 60);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.limit[0] << ": " << c.err;
        EXPECT_TRUE(has(c.err, r.says)) << r.limit[0] << ": " << c.err;
        EXPECT_LT(c.seconds, 10) << r.limit[0];
    }
    // A script says at which of its lines the bound came, and that the rest
    // did not run.
    const std::string three = file("three.kop", "send 100\nsend 100\nsend 100\n");
    const ChildResult run =
        kophost({"run", module, "--no-store", "--quiet", "--script", three, "--time", "0.6"}, 60);
    EXPECT_EQ(run.exitCode, kExitTimeBound) << run.err;
    EXPECT_TRUE(has(run.err, "stopped: the run reached its --time bound of 0.6 s at line 2 of the "
                             "script (the lines after it did not run)\n"))
        << run.err;
}
