// kophost's command line: the exit codes of usage errors and --version,
// option values and pairs that are refused, "-" for standard input and
// output, folders where a file belongs, and the help of each command.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kophost;
using namespace kophosttest;

namespace {

TEST_F(Command, UsageErrorsExitWithTheUsageCode) {
    const std::string module = testpaths::module("fake_component");
    const std::string store = path("store.json"), trace = file("t.jsonl", "");
    struct Row {
        std::vector<std::string> args;
        const char* phrase; // in the error
    } rows[] = {
        {{}, "subcommand is required"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"run"}, "MODULE is required"},
        {{"run", module, "--no-such-option"}, "--no-such-option"},
        {{"compare", trace}, "SECOND is required"},
        {{"validate", module, "--timeout", "0"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", "-1"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", "nan"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", "inf"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", "5s"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", ""}, "not a positive number of seconds"},
        {{"run", module, "--no-store", "--config", store}, "excludes"},
        {{"replay", trace, module, "--config", store, "--no-store"}, "excludes"},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args)
            line += " " + a;
        // A refused option ends the command before any check or life runs.
        const ChildResult c = kophost(r.args, 30);
        EXPECT_EQ(c.exitCode, kExitUsage) << "kophost" << line << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << "kophost" << line << ": " << c.err;
        EXPECT_FALSE(has(c.out, "summary:")) << "kophost" << line << " ran checks";
    }
    EXPECT_FALSE(std::filesystem::exists(store)) << "--config was used although refused";
}

TEST_F(Command, HelpAndVersionExitZero) {
    const ChildResult version = kophost({"--version"});
    EXPECT_EQ(version.exitCode, kExitOk) << version.err;
    EXPECT_TRUE(has(version.out, "kophost 1.")) << version.out;

    const ChildResult help = kophost({"--help"});
    EXPECT_EQ(help.exitCode, kExitOk) << help.err;
    for (const char* phrase : {"Examples (", "kophost validate ", "Exit status", "  64 ", "  124 "})
        EXPECT_TRUE(has(help.out, phrase)) << phrase << "\n" << help.out;
}

TEST_F(Command, EachCommandsHelpShowsWhatAppliesToIt) {
    struct Row {
        std::vector<std::string> args;
        std::vector<const char*> shows, hides;
    } rows[] = {
        {{"--help"}, {"run", "validate", "Examples ("}, {"skin-event N", "unknown-messages"}},
        {{"run", "--help"}, {"--script", "skin-event N", "send MSG"}, {"unknown-messages"}},
        {{"replay", "--help"}, {"TRACE"}, {"skin-event N", "unknown-messages"}},
        {{"validate", "--help"},
         {"--check", "--skip", "--list", "exports", "unknown-messages", "stack-pointer"},
         {"skin-event N"}},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args);
        EXPECT_EQ(c.exitCode, kExitOk) << r.args[0] << c.err;
        for (const char* p : r.shows)
            EXPECT_TRUE(has(c.out, p)) << r.args[0] << " help lacks " << p << "\n" << c.out;
        for (const char* p : r.hides)
            EXPECT_FALSE(has(c.out, p)) << r.args[0] << " help shows " << p << "\n" << c.out;
    }
}

TEST_F(Command, ADashIsStandardInputForTheScript) {
    const std::string input = file("input.kop", "send 100\nsend 910\n");
    const ChildResult c = kophost(
        {"run", testpaths::module("fake_component"), "--no-store", "--script", "-"}, 120, input);
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    EXPECT_TRUE(has(c.out, "== send 100")) << c.out;
    EXPECT_TRUE(has(c.out, "host -> component 100 getName() => u\"Fake\"")) << c.out;
    EXPECT_TRUE(has(c.out, "== send 910")) << c.out;

    const std::string bad = file("bad.kop", "send 100\nconect\n");
    const ChildResult b = kophost(
        {"run", testpaths::module("fake_component"), "--no-store", "--script", "-"}, 120, bad);
    EXPECT_EQ(b.exitCode, kExitCannotUse) << b.err;
    EXPECT_TRUE(has(b.err, "standard input:2: unknown word 'conect'")) << b.err;
}

TEST_F(Command, ADashIsStandardOutputForTheJsonReport) {
    const ChildResult c = kophost({"validate", testpaths::module("fake_component"), "--json", "-"});
    const auto report = nlohmann::json::parse(c.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << "standard output is not the JSON report:\n" << c.out;
    EXPECT_TRUE(report.contains("checks")) << c.out;
    EXPECT_TRUE(has(c.err, "summary: ")) << "the readable report goes to standard error";
    EXPECT_FALSE(std::filesystem::exists("-")) << "a file named '-' was written";
}

TEST_F(Command, AFolderGivenAsAFileIsAnErrorThatSaysSo) {
    const std::string module = testpaths::module("fake_component");
    const std::string folder = dir.string();
    struct Row {
        std::vector<std::string> args;
        std::string phrase;
    } rows[] = {
        {{"run", folder, "--no-store"}, folder + ": is a directory, not a module"},
        {{"run", module, "--no-store", "--script", folder},
         folder + ": is a directory, not a script"},
        {{"run", module, "--no-store", "--trace", folder}, folder + ": is a directory"},
        {{"replay", folder, module, "--no-store"}, folder + ": is a directory, not a trace"},
        {{"compare", folder, folder}, folder + ": is a directory, not a trace"},
        {{"script", folder}, folder + ": is a directory, not a trace"},
        {{"coverage", folder}, folder + ": is a directory, not a trace"},
        {{"validate", folder}, folder + ": is a directory, not a module"},
        {{"validate", module, "--json", folder}, folder + ": is a directory"},
        {{"validate", module, "--check", "exports", "--trace", folder},
         folder + ": is a directory"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args, 60);
        EXPECT_EQ(c.exitCode, kExitCannotUse) << r.args[0] << " " << r.args[1] << "\n"
                                              << c.out << c.err;
        EXPECT_TRUE(has(c.err + c.out, r.phrase))
            << r.args[0] << " " << r.args[1] << ": " << c.out << c.err;
    }
}

} // namespace
