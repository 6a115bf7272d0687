// kophost explore: lives that are the same on every build and cover what a
// host sends, the planted faults found and shrunk from a fixed seed, and the
// judge's rules where they are subtle (a removed viewer that a delivery
// under way still reaches is no fault).
#include "tests/kophost/command_fixture.h"
#include "tests/kophost/test_paths.h"
#include "tools/kophost/common/child_process.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/explore/explore_gen.h"

#include "tools/hostlib/file_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

using namespace kophost;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

uint64_t digestOf(uint64_t seed, uint64_t first, uint64_t count) {
    uint64_t h = 0xCBF29CE484222325ULL; // FNV-1a
    for (uint64_t life = first; life < first + count; life++)
        for (const std::string& l : generateLife(seed, life)) {
            for (unsigned char c : l + "\n") {
                h ^= c;
                h *= 0x100000001B3ULL;
            }
        }
    return h;
}

// The digests are the same on the native build and under wine: the lives
// come from integer arithmetic only, never from a library's distributions.
TEST(ExploreLives, SameSeedSameLivesOnEveryBuild) {
    EXPECT_EQ(digestOf(1, 0, 300), 7525754414500276995ULL);
    EXPECT_EQ(digestOf(42, 1000, 100), 8909093759525099804ULL);
    EXPECT_EQ(generateLife(7, 3), generateLife(7, 3));
    EXPECT_NE(generateLife(7, 3), generateLife(8, 3));
}

TEST(ExploreLives, CoverWhatAHostSendsAndOnlyValidPointers) {
    std::set<std::string> words, targets, modes, ons;
    std::set<int32_t> itemMsgs;
    for (uint64_t life = 0; life < 3000; life++) {
        const std::vector<std::string> lines = generateLife(1, life);
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        std::vector<ScriptLine> parsed;
        ScriptError err;
        ASSERT_TRUE(parseScript(text, parsed, err)) << "life " << life << ": " << err.text();
        for (const ScriptLine& l : parsed) {
            words.insert(l.word);
            if (l.word == "call") {
                targets.insert(l.args[0]);
                int32_t msg = 0;
                ASSERT_TRUE(parseInt(l.args[1], msg)) << l.args[1];
                if (l.args[0] == "item")
                    itemMsgs.insert(msg);
                // Every argument is an integer or a pointer at host storage.
                for (size_t i = 2; i < l.args.size(); i++) {
                    const std::string& a = l.args[i];
                    int32_t v = 0;
                    const bool ok = parseInt(a, v) || a == "null" || a == "registry" ||
                                    a.rfind("str:", 0) == 0 || a.rfind("buf:", 0) == 0 ||
                                    a.rfind("int:", 0) == 0 || a.rfind("guid:", 0) == 0 ||
                                    a.rfind("viewer:", 0) == 0;
                    EXPECT_TRUE(ok) << "life " << life << ": " << a;
                }
                // A buffer is never said to be longer than it is.
                if (l.args[0] == "item" && msg == 810 && l.args[3] != "null") {
                    int32_t size = 0, len = 0;
                    ASSERT_TRUE(parseInt(l.args[3].substr(4), size)) << l.args[3];
                    ASSERT_TRUE(parseInt(l.args[4], len));
                    EXPECT_LE(len, size) << "life " << life;
                }
            }
            if (l.word == "answer") {
                modes.insert(l.args[2]);
                if (l.args[2] == "value") {
                    EXPECT_FALSE((l.args[0] == "appService" && l.args[1] == "110") ||
                                 (l.args[0] == "skinService" && l.args[1] == "40"))
                        << "a made-up pointer as a text answer, life " << life;
                }
            }
            if (l.word == "viewer") {
                ons.insert(l.args[1]);
                if (l.args[1] == "deleted") {
                    EXPECT_TRUE(l.args[2] == "none" || l.args[2] == "remove")
                        << "a deleted dependent is used, life " << life;
                }
            }
        }
    }
    for (const char* w :
         {"path", "connect", "create", "destroy", "disconnect", "notify", "skin-event", "skin",
          "theme", "call", "viewer", "answer", "service", "unload", "load", "list", "send"})
        EXPECT_EQ(words.count(w), 1u) << w;
    EXPECT_EQ(targets, (std::set<std::string>{"callback", "component", "dependent", "item"}));
    EXPECT_EQ(modes, (std::set<std::string>{"no-store", "normal", "null", "reenter", "text",
                                            "unhandled", "value"}));
    for (const char* on : {"any", "added", "deleted", "100", "200", "300"})
        EXPECT_EQ(ons.count(on), 1u) << on;
    for (int32_t m : {100, 110, 200, 210, 300, 400, 410, 420, 500, 510,
                      600, 610, 620, 700, 710, 800, 810, 820, 830, 840})
        EXPECT_EQ(itemMsgs.count(m), 1u) << "item message " << m;
}

// The real executable in a scratch folder of the test's own.
using Explore = kophosttest::Command;

// Every field name of a report is camelCase, as in the other commands'
// reports, so one reader handles them all (the keys of "findings" are the
// findings' names, data rather than fields).
void expectCamelCaseKeys(const json& j, const std::string& where) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (where == "report.findings")
                continue;
            EXPECT_EQ(it.key().find_first_of("_- "), std::string::npos) << where << "." << it.key();
            EXPECT_FALSE(!it.key().empty() && std::isupper(static_cast<unsigned char>(it.key()[0])))
                << where << "." << it.key();
            expectCamelCaseKeys(it.value(), where + "." + it.key());
        }
    } else if (j.is_array()) {
        for (const json& e : j)
            expectCamelCaseKeys(e, where + "[]");
    }
}

// Each planted fault is found from seed 1 within the run bound and shrunk to
// the actions it needs; the script reproduces it.
TEST_F(Explore, FindsAndShrinksEveryPlantedFault) {
    struct Row {
        const char* module;
        const char* kind;
        const char* where;
        size_t maxActions; // what the fault needs
        bool i686Only;
    } rows[] = {
        {"fault_crash_sequence", "crash", "component 410", 3, false},
        {"fault_hang", "hang", "component 500", 1, false},
        {"fault_leak", "leak", "callback", 3, false},
        {"fault_slot", "result-slot", "component unhandled", 1, false},
        {"fault_callconv", "stack-pointer", "component 400", 1, true},
        {"fault_gone_viewer", "use-after-gone", "viewer", 4, false},
        {"fault_overrun", "overrun", "cfgitem 810", 2, false},
    };
    // The explorers run at once, each in its own process, to keep the test short.
    std::vector<const Row*> todo;
    for (const Row& r : rows) {
#if !(defined(_WIN32) && defined(__i386__))
        if (r.i686Only)
            continue;
#endif
        todo.push_back(&r);
    }
    std::vector<ChildResult> results(todo.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < todo.size(); i++)
        threads.emplace_back([&, i] {
            const std::string m = todo[i]->module;
            results[i] = kophost({"explore", testpaths::module(m), "--seed", "1", "--runs", "2000",
                                  "--timeout", "0.4", "--jobs", "2", "--out", (dir / m).string(),
                                  "--json", (dir / (m + ".json")).string()});
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < todo.size(); i++) {
        const Row& r = *todo[i];
        const ChildResult& c = results[i];
        SCOPED_TRACE(r.module);
        const std::string module = testpaths::module(r.module);
        const fs::path summary = dir / (std::string(r.module) + ".json");
        EXPECT_EQ(c.exitCode, 1) << c.out << c.err;
        std::ifstream in(summary);
        const json j = json::parse(in, nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.out << c.err;
        EXPECT_EQ(j["module"], module);
        EXPECT_LE(j["runs"].get<int>(), 2000);
        ASSERT_EQ(j["failures"].size(), 1u) << j.dump(2);
        expectCamelCaseKeys(j, "report");
        const json& f = j["failures"][0];
        EXPECT_EQ(f["kind"], std::string(r.kind)) << f.dump(2);
        EXPECT_EQ(f["where"], std::string(r.where)) << f.dump(2);
        EXPECT_TRUE(f["reproduced"].get<bool>());
        EXPECT_LE(f["actionsShrunk"].get<size_t>(), r.maxActions) << f.dump(2);
        EXPECT_NE(c.out.find("reproduce with: kophost run " + module + " --script "),
                  std::string::npos)
            << c.out;
        EXPECT_NE(c.out.find(" --no-store --judge --timeout 0.4\n"), std::string::npos) << c.out;
        EXPECT_EQ(f["reproduce"].get<std::string>().find("kophost run "), 0u) << f.dump(2);

        // The script is an ordinary one: its actions are the shrunk lines,
        // and it fails the same way again in a process of its own.
        const std::string script = f["script"];
        std::vector<std::string> lines;
        std::ifstream s(script);
        for (std::string l; std::getline(s, l);)
            if (!l.empty() && l[0] != '#')
                lines.push_back(l);
        EXPECT_EQ(json(lines), f["lines"]);
        EXPECT_TRUE(fs::is_regular_file(f["trace"].get<std::string>()));
        const fs::path verdict = dir / "verdict.json";
        kophost({"explore", module, "--script-child", script, "--results", verdict.string(),
                 "--timeout", "0.4"});
        std::ifstream vin(verdict);
        const json v = json::parse(vin, nullptr, false);
        ASSERT_TRUE(v.is_object());
        EXPECT_EQ(v["kind"], std::string(r.kind));
        EXPECT_EQ(v["where"], std::string(r.where));

        // The reproduce line finds the same failure, whatever it is, and a
        // hang ends at the same time limit.
        const ChildResult judged = kophost({"run", module, "--script", script, "--no-store",
                                            "--judge", "--timeout", "0.4", "--quiet"},
                                           30);
        const int wanted = std::string(r.kind) == "crash"  ? 70
                           : std::string(r.kind) == "hang" ? 124
                                                           : 1;
        EXPECT_EQ(judged.exitCode, wanted) << judged.out << judged.err;
        EXPECT_NE(judged.err.find(std::string("the judge found: ") + r.kind + " in " + r.where),
                  std::string::npos)
            << judged.err;

        // `kophost run` on the script meets the crash and the hang as well.
        const std::vector<std::string> run = {"run",  module,       "--script",
                                              script, "--no-store", "--quiet"};
        if (std::string(r.kind) == "crash") {
            EXPECT_EQ(kophost(run).exitCode, 70);
            // The trace replays the same life (its header holds the options).
            EXPECT_EQ(
                kophost({"replay", f["trace"].get<std::string>(), module, "--quiet"}).exitCode, 70);
        }
        if (std::string(r.kind) == "hang") {
            EXPECT_TRUE(kophost(run, 1).timedOut);
        }
    }
}

// --runs and --time bound the work, progress goes to standard error, and
// --json - puts the summary (and nothing else) on standard output.
TEST_F(Explore, BoundsProgressAndSummary) {
    const std::string module = testpaths::module("fault_slot");
    const ChildResult byCount =
        kophost({"explore", testpaths::module("hueworkshop"), "--seed", "5", "--runs", "40",
                 "--out", (dir / "count").string(), "--json", "-"});
    EXPECT_EQ(byCount.exitCode, 0) << byCount.err;
    const json j = json::parse(byCount.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << byCount.out;
    EXPECT_EQ(j["command"], "explore");
    EXPECT_EQ(j["seed"], 5);
    EXPECT_EQ(j["runs"], 40);
    EXPECT_EQ(j["summary"]["failures"], 0);
    EXPECT_TRUE(j["failures"].empty());
    EXPECT_NE(byCount.err.find("explore: 40 runs, 0 failure(s), seed 5"), std::string::npos)
        << byCount.err;

    const ChildResult byTime =
        kophost({"explore", testpaths::module("hueworkshop"), "--time", "1", "--out",
                 (dir / "time").string(), "--json", (dir / "time.json").string()},
                30);
    EXPECT_EQ(byTime.exitCode, 0) << byTime.err;
    std::ifstream in(dir / "time.json");
    const json t = json::parse(in, nullptr, false);
    ASSERT_TRUE(t.is_object());
    EXPECT_GT(t["runs"].get<int>(), 0);
    EXPECT_LT(t["seconds"].get<double>(), 10.0);

    // A folder for the scripts that cannot be made is said before anything runs.
    const std::string notAFolder = file("plain.txt", "x") + "/sub";
    const ChildResult badOut = kophost({"explore", module, "--runs", "5", "--out", notAFolder});
    EXPECT_EQ(badOut.exitCode, 2);
    EXPECT_NE(badOut.err.find("(--out)"), std::string::npos) << badOut.err;
    // The reproduce line can be pasted into a shell as it stands.
    const ChildResult spaced =
        kophost({"explore", module, "--runs", "100", "--out", (dir / "a b").string()});
    EXPECT_NE(spaced.out.find("--script '" + (dir / "a b").string()), std::string::npos)
        << spaced.out;

    struct Usage {
        std::vector<std::string> args;
    } usage[] = {{{"--runs", "0"}},
                 {{"--runs", "5", "--time", "1"}},
                 {{"--timeout", "-1"}},
                 {{"--jobs", "0"}}};
    for (const Usage& u : usage) {
        std::vector<std::string> args = {"explore", module};
        args.insert(args.end(), u.args.begin(), u.args.end());
        EXPECT_EQ(kophost(args).exitCode, 64) << u.args[0];
    }
}

// Folders with non-ASCII names hold the scripts (under wine too), and a life
// whose texts are not UTF-8 still gives a verdict that parses.
TEST_F(Explore, NonAsciiFoldersAndTextThatIsNotUtf8) {
    const std::string out = (dir / "dossier é").string() + "/out";
    const ChildResult c =
        kophost({"explore", testpaths::module("fault_slot"), "--runs", "100", "--out", out});
    EXPECT_EQ(c.exitCode, 1) << c.err;
    EXPECT_TRUE(fs::is_regular_file(hostlib::pathFromUtf8(out + "/explore-1.kop"))) << c.out;

    const std::string script = file("bytes.kop", "connect\n"
                                                 "call item 830 \"str:\xff\xfe\" str:x\n"
                                                 "call item 810 \"str:\xff\xfe\" buf:8 8\n"
                                                 "answer skinService 40 text \"\xc3\"\n");
    const fs::path verdict = dir / "v.json";
    kophost({"explore", testpaths::module("hueworkshop"), "--script-child", script, "--results",
             verdict.string()});
    std::ifstream vin(verdict);
    const json v = json::parse(vin, nullptr, false);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["kind"], "");
    EXPECT_EQ(v["executed"].size(), 4u);
}

// A viewer removed by another viewer while an event is being delivered
// still receives that event (each delivery walks its own copy of the list),
// and that is no fault; a later event does not reach it.
TEST_F(Explore, ARemovedViewerReachedByTheDeliveryUnderWayIsNoFault) {
    const fs::path script = dir / "snapshot.kop", trace = dir / "snapshot.jsonl",
                   verdict = dir / "verdict.json";
    std::ofstream(script) << "connect\n"
                             "call dependent 10 viewer:v1 1\n"
                             "call dependent 10 viewer:v2 1\n"
                             "viewer v1 100 call dependent 10 viewer:v2 0\n"
                             "call item 830 str:accent str:red\n"
                             "call item 820 str:accent str:blue\n";
    kophost({"explore", testpaths::module("hueworkshop"), "--script-child", script.string(),
             "--results", verdict.string(), "--trace", trace.string()});
    std::ifstream vin(verdict);
    const json v = json::parse(vin, nullptr, false);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["kind"], "") << v.dump(2);
    EXPECT_EQ(v["executed"].size(), 6u);
    // v2 heard event 100 (the delivery under way) and not event 300.
    std::map<int, int> heard;
    std::ifstream t(trace);
    for (std::string l; std::getline(t, l);) {
        const json e = json::parse(l, nullptr, false);
        if (e.is_object() && e.value("to", "") == "v2" && e.value("msg", 0) == 10 &&
            e["args"].size() >= 4)
            heard[e["args"][3].value("int", -1)]++;
    }
    EXPECT_EQ(heard[100], 1);
    EXPECT_EQ(heard[300], 0);
}

TEST(ExploreWords, ErrorsNameTheProblem) {
    struct Row {
        std::vector<std::string> args;
        const char* word;
        const char* phrase;
    } rows[] = {
        {{"nowhere", "1"}, "call", "unknown target"},
        {{"component", "x"}, "call", "not a message number"},
        {{"component", "1", "wild"}, "call", "is not an argument"},
        {{"component", "1", "buf:-1"}, "call", "0 to 65536"},
        {{"skinService", "40", "value", "5"}, "answer", "never a made-up pointer"},
        {{"skinService", "180", "text", "x"}, "answer", "does not answer a text"},
        {{"nosuch", "1", "normal"}, "answer", "is not a service"},
        {{"skinService", "180", "sometimes"}, "answer", "MODE is"},
        {{"v1", "sometimes", "none"}, "viewer", "ON is"},
        {{"v1", "any", "jump"}, "viewer", "REACTION is"},
        {{"nosuch", "missing"}, "service", "is not a service"},
        {{"skinService", "gone"}, "service", "missing or present"},
    };
    for (const Row& r : rows) {
        BenchSettings s;
        s.modulePath = testpaths::module("fake_component");
        Bench bench(s);
        ASSERT_EQ(bench.load(), "");
        ScriptLine line{1, r.word, r.args};
        std::string why;
        EXPECT_FALSE(runLine(bench, line, why)) << r.word;
        EXPECT_NE(why.find(r.phrase), std::string::npos) << r.word << ": " << why;
    }
}

// After an unload the module's code is gone: the callback service must not
// deliver the next skin event to a callback the old module registered.
TEST(BenchUnload, ForgetsWhatTheModuleRegistered) {
    BenchSettings s;
    s.modulePath = testpaths::module("fault_leak");
    Bench bench(s);
    ASSERT_EQ(bench.load(), "");
    ASSERT_EQ(bench.connect(), "");
    ASSERT_EQ(bench.create(), "");
    ASSERT_EQ(bench.host.services.callbacks.callbacks().size(), 1u);
    ASSERT_EQ(bench.unload(), "");
    EXPECT_TRUE(bench.host.services.callbacks.callbacks().empty());
    ASSERT_EQ(bench.reload(), "");
    const size_t before = bench.host.log.size();
    ASSERT_EQ(bench.skinEvent(400), "");
    bool deliveredToOld = false;
    for (size_t i = before; i < bench.host.log.size(); i++)
        deliveredToOld =
            deliveredToOld || bench.host.log.events()[i].dir == hostlib::Dir::HostToModule;
    EXPECT_FALSE(deliveredToOld);
}

} // namespace
