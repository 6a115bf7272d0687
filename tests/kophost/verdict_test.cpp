// One verdict for every way a module fails, the same on both builds: the
// module ending the process itself, its C++ exception, abort and stack
// overflow are its crash (70) with the call in flight in the text, the trace
// and the validator's JSON; a crash while it loads and a null component are
// said as such by run, validate and explore; a thread that faults after its
// call or never ends is found the same way on every run; result slots
// written for messages without a result are seen by validate.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/child_process.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kophost;
using namespace kophosttest;

namespace {

nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

// The trace's records of calls that never returned.
std::vector<nlohmann::json> openCalls(const std::string& trace) {
    std::vector<nlohmann::json> out;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        const nlohmann::json j = parsed(l);
        if (j.is_object() && j.contains("msg") && !j.value("done", true))
            out.push_back(j);
    }
    return out;
}

struct CrashRow {
    const char* module;
    const char* crash; // what the report's crash line says
};

const CrashRow kCrashRows[] = {
    {"misbehave_exit0", "the module ended the process itself with exit(0)"},
    {"misbehave_exit3", "the module ended the process itself with exit(3)"},
    // Its own crash handler ends the process with status 0.
#if defined(_WIN32)
    {"misbehave_exit_handler", "the module ended the process itself with ExitProcess(0)"},
#else
    {"misbehave_exit_handler", "the module ended the process itself with _exit(0)"},
#endif
    {"misbehave_throw",
     "the module let a C++ exception out of the call: std::runtime_error (\"the module gave up\")"},
    {"misbehave_abort", "abort (abort() was called"},
    {"misbehave_stack_overflow", "stack overflow ("},
};

TEST_F(Command, AModuleThatEndsTheProcessCrashedWithTheCallInFlight) {
    for (const CrashRow& row : kCrashRows) {
        SCOPED_TRACE(row.module);
        const std::string module = testpaths::module(row.module);
        const std::string trace = path(std::string(row.module) + ".jsonl");
        const ChildResult c =
            kophost({"run", module, "--no-store", "--quiet", "--trace", trace});
        EXPECT_EQ(c.exitCode, kExitCrash) << c.err;
        EXPECT_TRUE(has(c.err, std::string("crash: ") + row.crash)) << c.err;
        EXPECT_TRUE(has(c.err, "in flight (outermost first):\n    host -> component 400 onCreate()"))
            << c.err;
        EXPECT_FALSE(has(c.err, "terminate called")) << c.err;
        const std::vector<nlohmann::json> open = openCalls(slurp(trace));
        ASSERT_EQ(open.size(), 1u) << slurp(trace);
        EXPECT_EQ(open[0].value("msg", 0), 400);

        const std::string json = path(std::string(row.module) + ".json");
        const ChildResult v =
            kophost({"validate", module, "--check", "lifecycle", "--json", json}, 300);
        EXPECT_EQ(v.exitCode, kExitNegative) << v.out << v.err;
        EXPECT_TRUE(has(v.out, "  CRASH  lifecycle")) << v.out;
        EXPECT_TRUE(has(v.out, std::string("        crash: ") + row.crash)) << v.out;
        EXPECT_FALSE(has(v.out + v.err, "terminate called")) << v.out << v.err;
        const nlohmann::json report = parsed(slurp(json));
        ASSERT_TRUE(report.is_object()) << slurp(json);
        const nlohmann::json& check = report["checks"][0];
        EXPECT_EQ(check.value("status", ""), "CRASH") << check.dump();
        ASSERT_TRUE(check["ending"].is_string()) << check.dump();
        EXPECT_TRUE(has(check["ending"].get<std::string>(), row.crash)) << check.dump();
        ASSERT_EQ(check["inFlight"].size(), 1u) << check.dump();
        EXPECT_TRUE(has(check["inFlight"][0].get<std::string>(), "host -> component 400"))
            << check.dump();
    }
}

// The exception used to unwind through the explorer's life, whose judge was
// then used after it was gone.
TEST_F(Command, ExploreJudgesAModuleThatThrowsOrExits) {
    for (const char* module : {"misbehave_throw", "misbehave_exit0"}) {
        SCOPED_TRACE(module);
        const ChildResult c = kophost({"explore", testpaths::module(module), "--runs", "5",
                                       "--out", path(std::string("out-") + module)},
                                      300);
        EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
        EXPECT_TRUE(has(c.out, "failure: crash in component 400")) << c.out;
        EXPECT_TRUE(has(c.out, "    create\n")) << c.out;
        EXPECT_FALSE(has(c.out + c.err, "sanitizer")) << c.out << c.err;
    }
}

struct LoadRow {
    const char* module;
    const char* says;
    int runExit;
};

TEST_F(Command, AModuleThatCrashesWhileLoadingOrGivesNoComponentIsSaidSo) {
    const LoadRow rows[] = {
        {"misbehave_static_crash", ": cannot be loaded: the module crashed while loading (",
         kExitCrash},
        {"misbehave_null_component",
         ": the module gave no component (KOP_enumComponent answered null)", kExitCannotUse},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.module);
        const std::string module = testpaths::module(row.module);
        const std::string says = module + row.says;
        const ChildResult r = kophost({"run", module, "--no-store", "--quiet"});
        EXPECT_EQ(r.exitCode, row.runExit) << r.err;
        EXPECT_TRUE(has(r.err, says)) << r.err;
        EXPECT_FALSE(has(r.err, "unload came before")) << r.err;

        const std::string json = path(std::string(row.module) + ".json");
        const ChildResult v = kophost({"validate", module, "--json", json}, 300);
        EXPECT_EQ(v.exitCode, kExitCannotUse) << v.out << v.err;
        EXPECT_TRUE(has(v.out, "summary: the module cannot be loaded; no check ran")) << v.out;
        EXPECT_FALSE(has(v.out, "CRASH")) << v.out;
        const nlohmann::json report = parsed(slurp(json));
        ASSERT_TRUE(report.is_object()) << slurp(json);
        ASSERT_TRUE(report["loadError"].is_string()) << report.dump();
        EXPECT_TRUE(has(report["loadError"].get<std::string>(), says)) << report.dump();

        const ChildResult e =
            kophost({"explore", module, "--runs", "20", "--out", path("out")}, 300);
        EXPECT_EQ(e.exitCode, kExitCannotUse) << e.out << e.err;
        EXPECT_TRUE(has(e.err, says)) << e.err;
        EXPECT_FALSE(has(e.out, "0 distinct failure")) << e.out;
        EXPECT_FALSE(has(e.out, "crash in unload")) << e.out;
    }
}

// Identical runs, one verdict: the host waits for the module's threads at
// the end of a life, so the late fault always falls into that wait.
TEST_F(Command, AThreadThatCrashesAfterItsCallGivesOneVerdict) {
    const std::string module = testpaths::module("misbehave_late_crash");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        const ChildResult r = kophost({"run", module, "--no-store", "--quiet"});
        EXPECT_EQ(r.exitCode, kExitCrash) << r.err;
        EXPECT_TRUE(has(r.err, "the host was waiting for the module's threads to end")) << r.err;
        const ChildResult v = kophost({"validate", module, "--check", "lifecycle"}, 300);
        EXPECT_EQ(v.exitCode, kExitNegative) << v.out;
        EXPECT_TRUE(has(v.out, "  CRASH  lifecycle")) << v.out;
        EXPECT_TRUE(has(v.out, "the host was waiting for the module's threads to end")) << v.out;
    }
    const ChildResult e = kophost({"explore", module, "--runs", "5", "--out", path("out")}, 300);
    EXPECT_EQ(e.exitCode, kExitNegative) << e.out << e.err;
    EXPECT_TRUE(has(e.out, "failure: crash in thread after its call")) << e.out;
}

TEST_F(Command, AThreadLeftRunningAtTheEndOfALifeIsAFinding) {
    const std::string module = testpaths::module("misbehave_spin");
    const std::string left = "the module left 1 thread(s) running at the end of its life";
    const ChildResult r = kophost({"run", module, "--no-store", "--quiet"});
    EXPECT_EQ(r.exitCode, kExitScriptFailed) << r.err;
    EXPECT_TRUE(has(r.err, left)) << r.err;
    const ChildResult v = kophost({"validate", module, "--check", "lifecycle"}, 300);
    EXPECT_EQ(v.exitCode, kExitNegative) << v.out;
    EXPECT_TRUE(has(v.out, "  FAIL  lifecycle")) << v.out;
    EXPECT_TRUE(has(v.out, "fail: " + left)) << v.out;
    const ChildResult e = kophost({"explore", module, "--runs", "5", "--out", path("out")}, 300);
    EXPECT_EQ(e.exitCode, kExitNegative) << e.out << e.err;
    EXPECT_TRUE(has(e.out, "failure: thread-left in unload")) << e.out;
    // A module whose threads end is not held to it.
    const ChildResult clean =
        kophost({"run", testpaths::module("misbehave_none"), "--no-store", "--quiet"});
    EXPECT_EQ(clean.exitCode, kExitOk) << clean.err;
}

TEST_F(Command, ValidateSeesResultSlotsOfMessagesWithoutAResult) {
    const auto slotFailure = [](int32_t msg) {
        return "fail: component message " + std::to_string(msg) +
               " wrote its result slot, but it has no result";
    };
    const ChildResult bad = kophost({"validate", testpaths::module("misbehave_no_result_slot"),
                                     "--check", "identity,lifecycle"},
                                    300);
    const ChildResult clean =
        kophost({"validate", testpaths::module("misbehave_none"), "--check", "identity,lifecycle"},
                300);
    EXPECT_EQ(bad.exitCode, kExitNegative) << bad.out;
    for (int32_t msg : {210, 400, 410, 900, 1000, 1100}) {
        EXPECT_TRUE(has(bad.out, slotFailure(msg))) << "message " << msg << ":\n" << bad.out;
        EXPECT_FALSE(has(clean.out, slotFailure(msg))) << "message " << msg << ":\n" << clean.out;
    }
}

TEST(ExitCodeText, NamesWhatAnExitStatusMeans) {
    const struct {
        int code;
        const char* says;
    } rows[] = {
        {int(0xC0000005u), "exit code 0xC0000005 (access violation)"},
        {int(0xC00000FDu), "exit code 0xC00000FD (stack overflow)"},
        {int(0xC0000135u), "exit code 0xC0000135 (an exception code)"},
        {1, "exit code 1"},
#if defined(_WIN32)
        {3, "exit code 3 (abort"},
#else
        {137, "exit code 137 (SIGKILL"},
        {134, "exit code 134 (SIGABRT, abort)"},
        {139, "exit code 139 (SIGSEGV"},
#endif
    };
    for (const auto& row : rows)
        EXPECT_TRUE(has(exitCodeText(row.code), row.says))
            << row.code << ": " << exitCodeText(row.code);
}

} // namespace
