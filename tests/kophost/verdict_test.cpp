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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <unistd.h>
#endif

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;

namespace {

// validate of a module that cannot be loaded (v, after it ran; jsonText, the
// report it wrote): one summary line, no check run (so no CRASH), and the
// load error, which holds says, in its JSON.
void expectValidateCannotLoad(const ChildResult& v, const std::string& jsonText,
                              const std::string& says) {
    EXPECT_EQ(v.exitCode, kExitCannotUse) << v.out << v.err;
    EXPECT_TRUE(has(v.out, "summary: the module cannot be loaded; no check ran")) << v.out;
    EXPECT_FALSE(has(v.out, "CRASH")) << v.out;
    const nlohmann::json report = parsed(jsonText);
    ASSERT_TRUE(report.is_object()) << jsonText;
    ASSERT_TRUE(report["loadError"].is_string()) << report.dump();
    EXPECT_TRUE(has(report["loadError"].get<std::string>(), says)) << report.dump();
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
        const ChildResult c = kophost({"run", module, "--no-store", "--quiet", "--trace", trace});
        EXPECT_EQ(c.exitCode, kExitCrash) << c.err;
        EXPECT_TRUE(has(c.err, std::string("crash: ") + row.crash)) << c.err;
        EXPECT_TRUE(
            has(c.err, "in flight (outermost first):\n    host -> component 400 onCreate()"))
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
        const ChildResult c = kophost({"explore", testpaths::module(module), "--runs", "5", "--out",
                                       path(std::string("out-") + module)},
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
        expectValidateCannotLoad(v, slurp(json), says);

        const ChildResult e =
            kophost({"explore", module, "--runs", "20", "--out", path("out")}, 300);
        EXPECT_EQ(e.exitCode, kExitCannotUse) << e.out << e.err;
        EXPECT_TRUE(has(e.err, says)) << e.err;
        EXPECT_FALSE(has(e.out, "0 distinct failure")) << e.out;
        EXPECT_FALSE(has(e.out, "crash in unload")) << e.out;
    }
}

// A module file cut short (a copy that stopped early) is the user's input
// that cannot be used, said once by each command and the same on both
// builds; natively it used to be a bus error taken for the module's crash.
TEST_F(Command, AModuleFileCutShortCannotBeLoaded) {
    std::ifstream in(testpaths::module("misbehave_none"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 40000u);
    const std::string module =
        file(std::string("cut") + testpaths::kModuleSuffix, whole.substr(0, 20000));
    const std::string says = module + ": cannot be loaded (the file is cut short: its ";

    const ChildResult r = kophost({"run", module, "--no-store", "--quiet"});
    EXPECT_EQ(r.exitCode, kExitCannotUse) << r.err;
    EXPECT_TRUE(has(r.err, says)) << r.err;
    EXPECT_FALSE(has(r.err, "crash")) << r.err;

    const std::string json = path("cut.json");
    const ChildResult v = kophost({"validate", module, "--json", json}, 300);
    expectValidateCannotLoad(v, slurp(json), says);

    const ChildResult e = kophost({"explore", module, "--runs", "20", "--out", path("out")}, 300);
    EXPECT_EQ(e.exitCode, kExitCannotUse) << e.out << e.err;
    EXPECT_TRUE(has(e.err, says)) << e.err;
    EXPECT_FALSE(has(e.out + e.err, "crash")) << e.out << e.err;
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
    const ChildResult clean = kophost(
        {"validate", testpaths::module("misbehave_none"), "--check", "identity,lifecycle"}, 300);
    EXPECT_EQ(bad.exitCode, kExitNegative) << bad.out;
    for (int32_t msg : {210, 400, 410, 900, 1000, 1100}) {
        EXPECT_TRUE(has(bad.out, slotFailure(msg))) << "message " << msg << ":\n" << bad.out;
        EXPECT_FALSE(has(clean.out, slotFailure(msg))) << "message " << msg << ":\n" << clean.out;
    }
}

// Killed outright (natively no handler runs), the check still has an
// ending: what its exit status says.
TEST_F(Command, ACheckWhoseProcessWasKilledSaysHow) {
    const std::string json = path("report.json");
    const ChildResult v = kophost({"validate", testpaths::module("misbehave_kill_self"), "--check",
                                   "lifecycle", "--json", json},
                                  300);
    EXPECT_EQ(v.exitCode, kExitNegative) << v.out << v.err;
    EXPECT_TRUE(has(v.out, "  CRASH  lifecycle")) << v.out;
    const nlohmann::json report = parsed(slurp(json));
    ASSERT_TRUE(report.is_object()) << slurp(json);
    const nlohmann::json& check = report["checks"][0];
    ASSERT_TRUE(check["ending"].is_string()) << check.dump();
#if defined(_WIN32)
    EXPECT_TRUE(has(check["ending"].get<std::string>(),
                    "the module ended the process itself with TerminateProcess(0xC0000005)"))
        << check.dump();
#else
    EXPECT_EQ(check["ending"].get<std::string>(),
              "exit code 137 (SIGKILL: killed, perhaps for using too much memory)")
        << check.dump();
#endif
}

// A hang in the module's detach is said to be one, not a life without a
// call, whichever limit ends it. Under wine the limit's thread, started just
// before the module loaded, used to be still starting when the detach took
// the loader's lock, and no report came at all: a few rounds, as it did not
// fail every time.
TEST_F(Command, AHangWhileUnloadingSaysSo) {
    const struct {
        const char* option;
        int exitCode;
    } rows[] = {
        {"--call-timeout", kExitTimeout}, {"--timeout", kExitTimeout}, {"--time", kExitTimeBound}};
    for (const auto& row : rows)
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(std::string(row.option) + ", round " + std::to_string(round));
            const ChildResult c = kophost({"run", testpaths::module("misbehave_hang_at_unload"),
                                           "--no-store", "--quiet", row.option, "2"},
                                          30);
            EXPECT_FALSE(c.timedOut) << "no report came";
            EXPECT_EQ(c.exitCode, row.exitCode) << c.err;
            EXPECT_TRUE(has(c.err, "no call was in flight: the module was being unloaded"))
                << c.err;
        }
}

#if defined(_WIN32)
TEST_F(Command, AMissingLibraryIsNamed) {
    // The library it imports was built into another folder.
    const std::string module = testpaths::module("misbehave_needs_dep");
    const ChildResult c = kophost({"run", module, "--no-store", "--quiet"});
    EXPECT_EQ(c.exitCode, kExitCannotUse) << c.err;
    EXPECT_TRUE(has(c.err, "a library it depends on is missing: misbehave_dep.dll")) << c.err;
}
#else
// The processes this test's kophost started (its children), by their stat.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            out.push_back(pid_t(std::stoi(name)));
    }
    return out;
}

// Runs kophost with args on a thread; calls `when` with its pid until it
// answers true, then sends sig.
ChildResult stopped(Command& fixture, std::vector<std::string> args, int sig,
                    const std::function<bool(pid_t)>& when,
                    const std::function<ChildResult(std::vector<std::string>)>& run) {
    ChildResult r;
    std::thread runner([&] { r = run(args); });
    pid_t pid = 0;
    for (int i = 0; i < 600 && pid == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (pid_t p : childrenOf(getpid()))
            if (when(p))
                pid = p;
    }
    if (pid != 0)
        kill(pid, sig);
    runner.join();
    (void)fixture;
    EXPECT_NE(pid, 0) << "the moment to stop it never came";
    return r;
}

// Seconds since the process started... enough to tell a run that is well under way.
bool runningFor(pid_t pid, double seconds) {
    static std::map<pid_t, std::chrono::steady_clock::time_point> first;
    const auto now = std::chrono::steady_clock::now();
    const auto it = first.emplace(pid, now).first;
    return std::chrono::duration<double>(now - it->second).count() >= seconds;
}

TEST_F(Command, RunStoppedFromOutsideSaysWhatWasInFlight) {
    const std::string trace = path("stopped.jsonl");
    const auto run = [this](const std::vector<std::string>& a) { return kophost(a, 120); };
    const ChildResult c = stopped(
        *this,
        {"run", testpaths::module("misbehave_slow"), "--no-store", "--quiet", "--trace", trace},
        SIGTERM, [](pid_t p) { return runningFor(p, 1); }, run);
    EXPECT_EQ(c.exitCode, 128 + SIGTERM) << c.err;
    EXPECT_TRUE(has(c.err, "stopped: SIGTERM")) << c.err;
    EXPECT_TRUE(has(c.err, "in flight (outermost first):\n    host -> component ")) << c.err;
    EXPECT_EQ(openCalls(slurp(trace)).size(), 1u) << slurp(trace);
}

TEST_F(Command, ValidateAndExploreInterruptedSayWhatTheyKnow) {
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    const std::string oldTemp = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.c_str(), 1);
    const auto run = [this](const std::vector<std::string>& a) { return kophost(a, 120); };
    // validate: interrupted in its second check, once the first has ended.
    const std::string json = path("validate.json");
    // (The first never calls the component, which answers each call 3 s late.)
    const ChildResult v = stopped(
        *this,
        {"validate", testpaths::module("misbehave_slow"), "--check", "exports,identity", "--json",
         json},
        SIGINT,
        [&](pid_t validate) {
            const std::vector<pid_t> checks = childrenOf(validate);
            return !checks.empty() && runningFor(checks.front(), 1);
        },
        run);
    EXPECT_EQ(v.exitCode, 128 + SIGINT) << v.out << v.err;
    EXPECT_TRUE(has(v.out, "summary: interrupted by SIGINT after 1 of 2 checks")) << v.out;
    const nlohmann::json report = parsed(slurp(json));
    ASSERT_TRUE(report.is_object()) << slurp(json);
    EXPECT_EQ(report.value("interrupted", ""), "SIGINT");
    ASSERT_EQ(report["checks"].size(), 1u) << report.dump();
    EXPECT_EQ(report["checks"][0].value("name", ""), "exports");

    // explore: interrupted in its first batch of lives.
    const std::string ejson = path("explore.json");
    const ChildResult e = stopped(
        *this,
        {"explore", testpaths::module("misbehave_slow"), "--runs", "50", "--json", ejson, "--out",
         path("out")},
        SIGINT, [](pid_t p) { return runningFor(p, 1.5); }, run);
    EXPECT_EQ(e.exitCode, 128 + SIGINT) << e.out << e.err;
    EXPECT_TRUE(has(e.out, "summary: interrupted by SIGINT")) << e.out;
    const nlohmann::json ereport = parsed(slurp(ejson));
    ASSERT_TRUE(ereport.is_object()) << slurp(ejson);
    EXPECT_EQ(ereport.value("interrupted", ""), "SIGINT");

    // Nothing of theirs is left in the temporary folder but this test's own.
    const std::string own = "kophost-" + std::to_string(getpid()) + "-";
    for (const auto& entry : fs::directory_iterator(temp))
        EXPECT_EQ(entry.path().filename().string().rfind(own, 0), 0u) << entry.path();
    if (oldTemp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTemp.c_str(), 1);
}

TEST_F(Command, WhatTheModuleForksEndsWithItsCheck) {
    const ChildResult v =
        kophost({"validate", testpaths::module("misbehave_fork"), "--check", "lifecycle"}, 300);
    EXPECT_NE(v.exitCode, -1) << v.err;
    // Its fork is a copy of the check's process: the same command line.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (has(cmd, "misbehave_fork") && has(cmd, "--run-check"))
            left.push_back(entry.path().filename().string() + ": " + cmd);
    }
    EXPECT_TRUE(left.empty()) << left.front();
}
#endif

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
