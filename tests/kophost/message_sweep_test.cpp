// Unknown message numbers, all of them: validate sends every number from 0
// to 65535 (and the odd ones beyond) to every module object and names what
// misbehaved by its number, with a trace that keeps only the calls that said
// something; explore draws its unknown numbers from that whole range and
// near the known ones, so a module that faults on a band of numbers is found
// from a fixed seed.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/explore/explore_gen.h"
#include "tools/kophost/validate/message_sweep.h"

#include "tools/hostlib/event_log.h"
#include "tools/hostlib/file_path.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<json> records(const std::string& trace) {
    std::vector<json> out;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);)
        if (const json j = parsed(l); j.is_object())
            out.push_back(j);
    return out;
}

const json* check(const json& report, const std::string& name) {
    for (const json& c : report["checks"])
        if (c.value("name", "") == name)
            return &c;
    return nullptr;
}

// A call the log forgets before any sink saw it leaves no trace and no gap
// in the numbering; what was held still gets out when the run ends abnormally
// (flushPending), and nothing a sink saw or that is still open is forgotten.
TEST(EventLogHold, ForgottenCallsReachNoSinkAndLeaveNoGap) {
    hostlib::EventLog log;
    std::vector<std::pair<uint64_t, int32_t>> seen; // seq, msg
    log.addSink([&seen](const hostlib::Event& e, const hostlib::EventLog&) {
        seen.emplace_back(e.seq, e.msg);
    });
    auto call = [&log](int32_t msg) {
        hostlib::Event e;
        e.dir = hostlib::Dir::HostToModule;
        e.msg = msg;
        const size_t at = log.begin(e);
        log.end(at);
        return at;
    };
    call(1);
    ASSERT_EQ(seen.size(), 1u) << "delivered at once while nothing is held";
    EXPECT_FALSE(log.forgetFrom(0)) << "a sink saw it";

    log.holdDelivery(true);
    const size_t quiet = call(2);
    EXPECT_TRUE(seen.size() == 1) << "held back";
    EXPECT_TRUE(log.forgetFrom(quiet));
    const size_t kept = call(3);
    log.holdDelivery(false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(uint64_t(2), int32_t(3))) << "3 took the number of 2";
    EXPECT_FALSE(log.forgetFrom(kept));

    // Held, and the run ends inside a call: everything held is delivered,
    // the open call too, and an open call is never forgotten.
    log.holdDelivery(true);
    call(4);
    hostlib::Event open;
    open.dir = hostlib::Dir::HostToModule;
    open.msg = 5;
    const size_t inFlight = log.begin(open);
    EXPECT_FALSE(log.forgetFrom(inFlight));
    log.flushPending();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].second, 4);
    EXPECT_EQ(seen[3].second, 5);
}

// Every number of 0 to 65535 but the object's own, once each, in order, then
// the ones beyond: negative, huge, and the own numbers with upper bits set.
TEST(MessageSweep, NumbersAreTheWholeRangeButTheObjectsOwn) {
    const std::vector<int32_t> own = {100, 2000};
    const std::vector<int32_t> n = sweepNumbers(own);
    const auto end16 = std::find(n.begin(), n.end(), 65535);
    ASSERT_NE(end16, n.end());
    const std::vector<int32_t> inRange(n.begin(), end16 + 1);
    EXPECT_EQ(inRange.size(), 65536u - own.size());
    EXPECT_TRUE(std::is_sorted(inRange.begin(), inRange.end()));
    EXPECT_EQ(inRange.front(), 0);
    const std::set<int32_t> all(n.begin(), n.end());
    EXPECT_EQ(all.size(), n.size()) << "a number sent twice";
    for (int32_t m : own)
        EXPECT_EQ(all.count(m), 0u) << m << " is its own";
    for (int32_t m : {1999, 2001, 2999, 99, 101, -1, INT_MIN, INT_MAX, 0x10000 + 100,
                      int32_t(0x80000000u + 2000), -2000})
        EXPECT_EQ(all.count(m), 1u) << m;
    for (auto it = end16 + 1; it != n.end(); ++it)
        EXPECT_TRUE(*it < 0 || *it > 65535) << *it;
}

SweepResult sweepOf(const std::vector<std::pair<int32_t, size_t>>& numbers, int32_t handled,
                    bool slot) {
    SweepResult r;
    for (const auto& [msg, at] : numbers) {
        SweepFinding f;
        f.msg = msg;
        f.at = at;
        f.handled = handled;
        f.slotWritten = slot;
        r.wrong.push_back(f);
    }
    return r;
}

// Misbehaviour is named by number, and by band where numbers sent one after
// the other misbehaved alike.
TEST(MessageSweep, FailuresNameTheNumberOrTheBand) {
    std::vector<std::pair<int32_t, size_t>> band;
    for (int32_t m = 2000; m <= 2999; m++)
        band.emplace_back(m, size_t(m));
    // 100 is its own: 99 and 101 follow each other in the sweep.
    const std::vector<std::pair<int32_t, size_t>> acrossOwn = {{98, 98}, {99, 99}, {101, 100}};
    SweepResult mixed = sweepOf({{7, 7}, {8, 8}}, 1, false);
    mixed.wrong[1].slotWritten = true;
    std::vector<std::pair<int32_t, size_t>> scattered;
    for (int32_t m = 10; m < 30; m += 2)
        scattered.emplace_back(m, size_t(m));
    struct Row {
        const char* what;
        SweepResult r;
        std::vector<std::string> texts;
    } rows[] = {
        {"one number",
         sweepOf({{2000, 2000}}, 1, false),
         {"component: message 2000 answered 1 (it is not one of its messages)"}},
        {"a band",
         sweepOf(band, 1, false),
         {"component: messages 2000 to 2999 (1,000 numbers) answered 1 (none is one of its "
          "messages)"}},
        {"a band across its own number",
         sweepOf(acrossOwn, 0, true),
         {"component: messages 98 to 101 (3 numbers, its own left out) changed the result slot "
          "(none is one of its messages)"}},
        {"neighbours that misbehaved differently",
         mixed,
         {"component: message 7 answered 1 (it is not one of its messages)",
          "component: message 8 answered 1 and changed the result slot (it is not one of its "
          "messages)"}},
        {"numbers beyond the range",
         sweepOf({{INT_MIN, 65534}, {-1, 65535}, {65536, 65536}}, 1, false),
         {"component: 3 messages beyond 0 to 65535 (-2147483648, -1, 65536) answered 1 (none is "
          "one of its messages)"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sweepFailures("component", row.r), row.texts) << row.what;
    const std::vector<std::string> capped =
        sweepFailures("component", sweepOf(scattered, 1, false), 3);
    ASSERT_EQ(capped.size(), 4u);
    EXPECT_EQ(capped[2], "component: message 14 answered 1 (it is not one of its messages)");
    EXPECT_EQ(capped[3], "component: 7 more unknown message number(s) or band(s) answered wrongly");
}

// The real module: every object it hands the host is swept whole, and the
// check's trace stays readable (one note per object instead of 65,536 calls).
TEST_F(Command, ValidateSweepsEveryUnknownNumberOnEveryObject) {
    const std::string module = testpaths::module("hueworkshop");
    const std::string trace = path("unknown.jsonl");
    const ChildResult c = kophost(
        {"validate", module, "--check", "unknown-messages", "--json", "-", "--trace", trace});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    const json report = parsed(c.out);
    ASSERT_TRUE(report.is_object()) << c.out;
    const json* r = check(report, "unknown-messages");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value("status", ""), "PASS") << r->dump(2);
    std::set<std::string> swept;
    for (const json& i : (*r)["info"]) {
        const std::string text = i.get<std::string>();
        const size_t colon = text.find(": ");
        if (colon == std::string::npos || text.find(" unknown message numbers swept") == text.npos)
            continue;
        swept.insert(text.substr(0, colon));
        EXPECT_GE(std::stol(text.substr(colon + 2)), 65536 - 20) << text;
    }
    EXPECT_EQ(swept, (std::set<std::string>{"component", "config item cfgitem#1",
                                            "dependent of cfgitem#1", "callback callback#1"}));
    const std::vector<json> recs = records(slurp(trace));
    EXPECT_LT(recs.size(), 500u) << "the calls that said nothing are left out";
    size_t notes = 0;
    for (const json& j : recs)
        notes += j.value("dir", "") == "note" && j.value("from", "") == "validate" &&
                 has(j.value("text", ""), " unknown message numbers (0 to 65535 but its own");
    EXPECT_EQ(notes, 4u);
}

// --trace-sweep keeps every call of the sweep; it says what --trace keeps
// and needs it.
TEST_F(Command, TraceSweepKeepsEveryCall) {
    const std::string module = testpaths::module("misbehave_none");
    const std::string trace = path("every.jsonl");
    const ChildResult c = kophost(
        {"validate", module, "--check", "unknown-messages", "--trace", trace, "--trace-sweep"});
    EXPECT_EQ(c.exitCode, kExitOk) << c.out << c.err;
    std::set<int32_t> sent;
    for (const json& j : records(slurp(trace)))
        if (j.value("dir", "") == "host>module" && j.value("to", "") == "component")
            sent.insert(j.value("msg", 0));
    for (int32_t m : {0, 1, 2000, 2999, 65535, -1, INT_MIN})
        EXPECT_EQ(sent.count(m), 1u) << m;
    EXPECT_GE(sent.size(), 65536u - 14);

    const ChildResult alone =
        kophost({"validate", module, "--check", "unknown-messages", "--trace-sweep"});
    EXPECT_EQ(alone.exitCode, kExitUsage) << alone.err;
    EXPECT_TRUE(has(alone.err, "--trace-sweep")) << alone.err;
}

// A module that faults on any component message from 2000 to 2999: the
// sweep crashes at 2000 and says so, with the call, in the report, the JSON
// and the trace, and the line that runs the check again.
TEST_F(Command, ValidateFindsACrashOnABandOfUnknownNumbers) {
    const std::string module = testpaths::module("misbehave_band");
    const ChildResult c = kophost({"validate", module, "--json", path("band.json")});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "  CRASH  unknown-messages")) << c.out;
    EXPECT_TRUE(has(c.out, "        in flight: host -> component 2000(0, 0, 0, 0, 0, 0, 0) ... (no "
                           "answer)"))
        << c.out;
    EXPECT_TRUE(has(c.out, "        reproduce with: kophost validate " + module +
                               " --check unknown-messages --trace unknown-messages.jsonl"))
        << c.out;
    const json report = parsed(slurp(path("band.json")));
    ASSERT_TRUE(report.is_object());
    const json* r = check(report, "unknown-messages");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value("status", ""), "CRASH");
    ASSERT_EQ((*r)["inFlight"].size(), 1u) << r->dump(2);
    EXPECT_TRUE(has((*r)["inFlight"][0].get<std::string>(), "host -> component 2000("));

    // The trace holds the call in flight, and little else.
    const std::string trace = path("band.jsonl");
    kophost({"validate", module, "--check", "unknown-messages", "--trace", trace});
    const std::vector<json> recs = records(slurp(trace));
    ASSERT_FALSE(recs.empty());
    EXPECT_LT(recs.size(), 50u);
    EXPECT_EQ(recs.back().value("msg", 0), 2000) << recs.back().dump();
    EXPECT_FALSE(recs.back().value("done", true));
}

// Wrong answers are named by band: a module that writes the result slot of
// every message it does not know.
TEST_F(Command, ValidateNamesWrongAnswersByBand) {
    const ChildResult c =
        kophost({"validate", testpaths::module("fault_slot"), "--check", "unknown-messages"});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "fail: component: messages 0 to 65535 (65,522 numbers, its own left "
                           "out) changed the result slot (none is one of its messages)"))
        << c.out;
    EXPECT_TRUE(has(c.out, "fail: component: 49 messages beyond 0 to 65535 (")) << c.out;
}

// The lives' unknown numbers come from the whole range 0-65535, from near
// the objects' own numbers and from beyond.
TEST(ExploreLives, UnknownNumbersComeFromTheWholeRange) {
    std::set<int32_t> blocks; // 4096 numbers each
    int band = 0, near = 0, beyond = 0;
    for (uint64_t life = 0; life < 3000; life++) {
        std::vector<ScriptLine> parsedLines;
        ScriptError err;
        std::string text;
        for (const std::string& l : generateLife(1, life))
            text += l + "\n";
        ASSERT_TRUE(parseScript(text, parsedLines, err)) << err.text();
        for (const ScriptLine& l : parsedLines) {
            int32_t msg = 0;
            if (l.word != "call" || !parseInt(l.args[1], msg) || knownMessage(l.args[0], msg))
                continue;
            if (msg >= 0 && msg <= 0xFFFF)
                blocks.insert(msg / 4096);
            else
                beyond++;
            band += msg >= 2000 && msg <= 2999;
            near += (msg > INT_MIN && knownMessage(l.args[0], msg - 1)) ||
                    (msg < INT_MAX && knownMessage(l.args[0], msg + 1));
        }
    }
    EXPECT_EQ(blocks.size(), 16u);
    EXPECT_GE(band, 20);
    EXPECT_GE(near, 20);
    EXPECT_GE(beyond, 20);
}

// From a fixed seed, explore finds the band within its default number of
// lives and shrinks the failure to the one call.
TEST_F(Command, ExploreFindsACrashOnABandOfUnknownNumbers) {
    const std::string module = testpaths::module("misbehave_band");
    const ChildResult c = kophost({"explore", module, "--seed", "1", "--runs", "1000", "--out",
                                   path("out"), "--json", path("band.json")});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.out << c.err;
    const json j = parsed(slurp(path("band.json")));
    ASSERT_TRUE(j.is_object()) << c.out << c.err;
    ASSERT_EQ(j["failures"].size(), 1u) << j.dump(2);
    const json& f = j["failures"][0];
    EXPECT_EQ(f["kind"], "crash");
    const std::string where = f.value("where", "");
    ASSERT_EQ(where.rfind("component ", 0), 0u) << where;
    const int msg = std::stoi(where.substr(10));
    EXPECT_TRUE(msg >= 2000 && msg <= 2999) << where;
    EXPECT_TRUE(f["reproduced"].get<bool>());
    EXPECT_EQ(f["lines"], json::array({"call component " + std::to_string(msg)})) << f.dump(2);
}

} // namespace
