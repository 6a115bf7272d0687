// What kophost writes down for later says one true thing and works
// elsewhere: a script made from a trace names the component folder as the
// life gave it, so it replays on another machine; explore says a failure
// was written unshrunk without also claiming a shrink, and names no place
// it does not know; run --judge checks every write of its trace.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"

#include "tools/hostlib/file_path.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The text argument of the component's message 1100 in a trace.
std::string pathSent(const std::string& trace) {
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        const json j = parsed(l);
        if (j.is_object() && j.value("to", "") == "component" && j.value("msg", 0) == 1100 &&
            j.contains("args") && !j["args"].empty())
            return j["args"][0].value("str", "");
    }
    return "";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A bare `path` is the component folder wherever the script runs: the
// trace and the script made of it say `path`, and a replay with the module
// in another folder hands that folder to the component.
TEST_F(Command, AScriptFromATraceNamesTheFolderAsTheLifeGaveIt) {
    const std::string module = testpaths::module("fake_component");
    auto record = [&](const std::string& name, const std::string& text) {
        std::string trace = path(name + ".jsonl");
        EXPECT_EQ(kophost({"run", module, "--script", file(name + ".kop", text), "--no-store",
                           "--quiet", "--trace", trace})
                      .exitCode,
                  kExitOk);
        return trace;
    };
    // A folder the script gave stays as it gave it.
    const ChildResult s = kophost({"script", record("given", "path\nsend 100\npath rel/\n")});
    EXPECT_EQ(s.exitCode, kExitOk) << s.err;
    EXPECT_EQ(s.out, "path\nsend 100\npath rel/\n");
    const std::string trace = record("life", "path\nsend 100\n");

    // "Another machine": the module in another folder.
    fs::create_directories(dir / "elsewhere");
    fs::copy_file(module, dir / "elsewhere" / module);
    const std::string moved = (dir / "elsewhere" / module).string();
    const std::string again = path("again.jsonl");
    const ChildResult r = kophost({"replay", trace, moved, "--quiet", "--trace", again});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    const std::string folder = pathSent(slurp(again));
    EXPECT_TRUE(has(folder, "elsewhere")) << folder;
    EXPECT_NE(folder, pathSent(slurp(trace)));
    // The two lives agree: each folder is its own trace's component folder.
    const ChildResult cmp = kophost({"compare", trace, again});
    EXPECT_EQ(cmp.exitCode, kExitOk) << cmp.out;
}

// A failure that needs what earlier lives left in the process is written
// unshrunk, and explore says that alone.
TEST_F(Command, ExploreSaysAFailureWasWrittenUnshrunkAndNothingElse) {
    const ChildResult c =
        kophost({"explore", testpaths::module("misbehave_later_load"), "--seed", "1", "--runs",
                 "50", "--out", path("out"), "--json", path("x.json")});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "it did not fail the same way alone")) << c.out;
    EXPECT_TRUE(has(c.out, "the life is written unshrunk, ")) << c.out;
    EXPECT_FALSE(has(c.out, "shrunk from")) << c.out;
    const json j = parsed(slurp(path("x.json")));
    ASSERT_TRUE(j.is_object() && j["failures"].size() == 1) << c.out;
    EXPECT_FALSE(j["failures"][0]["reproduced"].get<bool>());
    const std::vector<std::string> kop = lines(slurp(j["failures"][0]["script"]));
    ASSERT_GE(kop.size(), 2u);
    EXPECT_EQ(kop[1].rfind("# not shrunk: it did not fail the same way alone", 0), 0u) << kop[1];
}

// A life whose process died without a word: explore knows no place, and
// says what it knows instead of "crash in " or "crash in ?".
TEST_F(Command, ExploreNamesNoPlaceItDoesNotKnow) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the host catches the module's TerminateProcess and names its "
                    "call: every life's place is known";
#endif
    const ChildResult c =
        kophost({"explore", testpaths::module("misbehave_kill_self"), "--seed", "1", "--runs", "50",
                 "--out", path("out"), "--json", path("x.json")});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    const json j = parsed(slurp(path("x.json")));
    ASSERT_TRUE(j.is_object() && j["failures"].size() == 1) << c.out;
    const json& f = j["failures"][0];
    EXPECT_EQ(f.value("where", "?"), "") << f.dump(2);
    EXPECT_FALSE(has(c.out, " in ?")) << c.out;
    EXPECT_TRUE(has(c.out, ": crash\n")) << c.out;
    const std::vector<std::string> kop = lines(slurp(f["script"]));
    ASSERT_FALSE(kop.empty());
    EXPECT_FALSE(has(kop[0], "crash in")) << kop[0];
    EXPECT_TRUE(has(kop[0], ", crash (the child process ended with")) << kop[0];
}

// run --judge: a trace that cannot take its bytes is said and ends the
// command with the write-error status, whatever the judge found; one that
// cannot be written at all is refused before anything runs.
TEST_F(Command, RunJudgeChecksEveryWriteOfItsTrace) {
#if defined(_WIN32)
    if (!hostlib::underWine())
        GTEST_SKIP() << "no /dev/full here";
#endif
    struct Row {
        const char* what;
        const char* module;
        int exit;
        std::vector<const char*> phrases;
    } rows[] = {
        {"a life that passes",
         "fake_component",
         kExitWriteFailed,
         {"/dev/full: writing the trace failed"}},
        {"a life the judge fails",
         "fault_slot",
         kExitWriteFailed,
         {"the judge found: result-slot", "/dev/full: writing the trace failed"}},
    };
    const std::string script = file("probe.kop", "call component 5\n");
    for (const Row& r : rows) {
        const ChildResult c = kophost({"run", testpaths::module(r.module), "--script", script,
                                       "--no-store", "--judge", "--quiet", "--trace", "/dev/full"});
        EXPECT_EQ(c.exitCode, r.exit) << r.what << ": " << c.err;
        for (const char* p : r.phrases)
            EXPECT_TRUE(has(c.err, p)) << r.what << ": " << c.err;
    }
    fs::create_directories(dir / "folder");
    const ChildResult folder =
        kophost({"run", testpaths::module("fake_component"), "--script", script, "--no-store",
                 "--judge", "--quiet", "--trace", (dir / "folder").string()});
    EXPECT_EQ(folder.exitCode, kExitCannotUse) << folder.err;
    EXPECT_TRUE(has(folder.err, "folder")) << folder.err;
    // With somewhere to write, the trace is whole.
    const std::string trace = path("judged.jsonl");
    EXPECT_EQ(kophost({"run", testpaths::module("fake_component"), "--script", script, "--no-store",
                       "--judge", "--quiet", "--trace", trace})
                  .exitCode,
              kExitOk);
    EXPECT_TRUE(has(slurp(trace), "\"msg\":5")) << slurp(trace);
}

} // namespace
