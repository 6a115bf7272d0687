// kophost's command line: the exit codes of usage errors and --version,
// option values and pairs that are refused, "-" for standard input and
// output, folders where a file belongs, and the help of each command.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/seconds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace kophost;
using namespace kophosttest;

namespace {

// Each row runs the real executable and must fail three ways at once: with the usage code, with
// its phrase on standard error, and with no report on standard output. The state the rows share is
// looked at once, after the loop.
TEST_F(Command, UsageErrorsExitWithTheUsageCode) {
    const std::string module = testpaths::module("fake_component");
    // Only the trace is created, as an empty file; store is just a path inside the scratch folder,
    // which SetUp has emptied. If store.json exists after the loop, one of the refused commands
    // wrote it.
    const std::string store = path("store.json"), trace = file("t.jsonl", "");
    // args leaves out the program name, since kophost() puts it in front. The phrase is matched as
    // a substring, so a row can hold the whole sentence or just the part that matters, such as
    // "excludes".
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
        {{"explore", module, "--time", "0.0001"}, "from 0.001 to 100000000"},
        {{"run", module, "--no-store", "--config", store}, "excludes"},
        {{"replay", trace, module, "--config", store, "--no-store"}, "excludes"},
        // Limits below the clocks' millisecond or beyond any real one.
        {{"validate", module, "--timeout", "1e-300"},
         "--timeout: '1e-300' is not a positive number of seconds from 0.001 to 100000000"},
        {{"run", module, "--timeout", "0.0009"}, "not a positive number of seconds"},
        {{"explore", module, "--timeout", "1e-9"}, "not a positive number of seconds"},
        {{"validate", module, "--timeout", "1e308"}, "not a positive number of seconds"},
        // An empty path is no choice of "none" or the default (a script's
        // unset variable must not silently lose the report).
        {{"validate", module, "--json", ""}, "--json: the path is empty"},
        {{"validate", module, "--junit", ""}, "--junit: the path is empty"},
        {{"validate", module, "--rerun-failed", ""}, "--rerun-failed: the path is empty"},
        {{"validate", ""}, "MODULE: the path is empty"},
        {{"run", "", "--no-store"}, "MODULE: the path is empty"},
        {{"run", module, "--config", ""}, "--config: the path is empty"},
        {{"run", module, "--no-store", "--trace", ""}, "--trace: the path is empty"},
        {{"run", module, "--no-store", "--script", ""}, "--script: the path is empty"},
        {{"compare", "", trace}, "FIRST: the path is empty"},
        {{"explore", module, "--out", ""}, "--out: the path is empty"},
    };
    for (const Row& r : rows) {
        // The command line is rebuilt for the failure messages only. An empty argument shows up as
        // a lone extra space, so "validate" with an empty MODULE prints as " validate ".
        std::string line;
        for (const std::string& a : r.args)
            line += " " + a;
        // A refused option ends the command before any check or life runs.
        const ChildResult c = kophost(r.args, 30);
        // EXPECT, not ASSERT, here and in the next two checks: a row that fails still lets the
        // rest of the table run.
        EXPECT_EQ(c.exitCode, kExitUsage) << "kophost" << line << "\n" << c.out << c.err;
        // Only standard error is searched, so a refusal printed on standard output fails the row.
        EXPECT_TRUE(has(c.err, r.phrase)) << "kophost" << line << ": " << c.err;
        EXPECT_FALSE(has(c.out, "summary:")) << "kophost" << line << " ran checks";
    }
    // Two rows name the store together with --no-store, once in each order, so the refusal has to
    // come before the store is written whichever option is read first.
    EXPECT_FALSE(std::filesystem::exists(store)) << "--config was used although refused";
}

// A time limit handed to a child process reads back as the same number.
TEST(Seconds, TextReadsBackAsTheSameValue) {
    // The rows cover both sides of shortest exact text. 0.4 must not grow into
    // 0.40000000000000002, while 0.1 + 0.2 is a different double from 0.3 and needs all 17 digits
    // to be told apart from it.
    const struct {
        double seconds;
        const char* text;
    } rows[] = {{0.001, "0.001"}, {0.0015, "0.0015"},       {0.4, "0.4"},
                {10, "10"},       {1.0000001, "1.0000001"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& r : rows) {
        // The text itself is pinned as well as its value: "10.0" would read back as 10 and still
        // fail here.
        EXPECT_EQ(secondsText(r.seconds), r.text) << r.text;
        // Exact equality of doubles is meant. A tolerance would let a rounded limit through, for
        // example 1 in place of 1.0000001.
        EXPECT_EQ(std::strtod(secondsText(r.seconds).c_str(), nullptr), r.seconds) << r.text;
    }
}

TEST_F(Command, HelpAndVersionExitZero) {
    const ChildResult version = kophost({"--version"});
    EXPECT_EQ(version.exitCode, kExitOk) << version.err;
    // Only the major version is pinned, so a new minor version does not break the test.
    EXPECT_TRUE(has(version.out, "kophost 1.")) << version.out;

    const ChildResult help = kophost({"--help"});
    EXPECT_EQ(help.exitCode, kExitOk) << help.err;
    // The spaces around 64 and 124 belong to the phrases: they match an indented entry of the exit
    // status table, not the same digits inside a longer number.
    for (const char* phrase : {"Examples (", "kophost validate ", "Exit status", "  64 ", "  124 "})
        EXPECT_TRUE(has(help.out, phrase)) << phrase << "\n" << help.out;
}

// Checks that help texts do not leak into each other. "skin-event N" may appear under run but not
// under validate, "unknown-messages" the other way round, and the top-level and replay help show
// neither.
TEST_F(Command, EachCommandsHelpShowsWhatAppliesToIt) {
    struct Row {
        std::vector<std::string> args;
        // A new row needs both lists filled: an empty hides would let a help text that prints
        // everything pass.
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
        // args[0] can be read without a check because each row names at least one argument; an
        // empty row would break this message.
        EXPECT_EQ(c.exitCode, kExitOk) << r.args[0] << c.err;
        for (const char* p : r.shows)
            EXPECT_TRUE(has(c.out, p)) << r.args[0] << " help lacks " << p << "\n" << c.out;
        for (const char* p : r.hides)
            EXPECT_FALSE(has(c.out, p)) << r.args[0] << " help shows " << p << "\n" << c.out;
    }
}

// The script reaches the command through the third parameter of kophost(), the path of a file that
// becomes the child's standard input. The dash in the arguments is all the command itself is told.
TEST_F(Command, ADashIsStandardInputForTheScript) {
    const std::string input = file("input.kop", "send 100\nsend 910\n");
    const ChildResult c = kophost(
        {"run", testpaths::module("fake_component"), "--no-store", "--script", "-"}, 120, input);
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
    // The heading of each step is looked for as well as the component's answer, so the test shows
    // that both lines of the script were read and not just the first.
    EXPECT_TRUE(has(c.out, "== send 100")) << c.out;
    EXPECT_TRUE(has(c.out, "host -> component 100 getName() => u\"Fake\"")) << c.out;
    EXPECT_TRUE(has(c.out, "== send 910")) << c.out;

    // The mistake is on the second line on purpose: after a valid first line, the "2" in the
    // expected message proves that lines are counted for standard input too.
    const std::string bad = file("bad.kop", "send 100\nconect\n");
    const ChildResult b = kophost(
        {"run", testpaths::module("fake_component"), "--no-store", "--script", "-"}, 120, bad);
    // The command line is correct and only the script's content is bad, so the code is the one for
    // unusable input, not the usage code.
    EXPECT_EQ(b.exitCode, kExitCannotUse) << b.err;
    // "standard input" stands where a file name would be; a bare "-:2:" would not match.
    EXPECT_TRUE(has(b.err, "standard input:2: unknown word 'conect'")) << b.err;
}

TEST_F(Command, ADashIsStandardOutputForTheJsonReport) {
    const ChildResult c = kophost({"validate", testpaths::module("fake_component"), "--json", "-"});
    // With exceptions turned off, a parse error gives a discarded value instead of ending the test
    // with a throw. The parser takes the text as a whole, so a single readable line before or
    // after the JSON is enough to discard it.
    const auto report = nlohmann::json::parse(c.out, nullptr, false);
    // ASSERT, because a discarded value has no keys to look up; the message prints the raw output,
    // which shows what got mixed in.
    ASSERT_FALSE(report.is_discarded()) << "standard output is not the JSON report:\n" << c.out;
    EXPECT_TRUE(report.contains("checks")) << c.out;
    EXPECT_TRUE(has(c.err, "summary: ")) << "the readable report goes to standard error";
    // The name is relative to the test's working folder, not to the scratch folder, so TearDown
    // does not remove such a file and one left by an earlier run fails the check too.
    EXPECT_FALSE(std::filesystem::exists("-")) << "a file named '-' was written";
}

// Covers folders given for input (module, script, trace) and for output (--trace, --json). The
// input rows also expect the kind of file that was wanted, the output rows just "is a directory".
TEST_F(Command, AFolderGivenAsAFileIsAnErrorThatSaysSo) {
    const std::string module = testpaths::module("fake_component");
    // The scratch folder itself serves as the wrong argument: SetUp has created it, so the error
    // cannot be about a missing path.
    const std::string folder = dir.string();
    struct Row {
        std::vector<std::string> args;
        // A std::string and not a const char*, because the phrase is joined with the folder at run
        // time and the row has to own the result.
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
        // Printing args[1] relies on each row having at least two arguments.
        EXPECT_EQ(c.exitCode, kExitCannotUse) << r.args[0] << " " << r.args[1] << "\n"
                                              << c.out << c.err;
        // Both streams are searched, so this test does not fix which of the two carries the
        // message.
        EXPECT_TRUE(has(c.err + c.out, r.phrase))
            << r.args[0] << " " << r.args[1] << ": " << c.out << c.err;
    }
}

// Whole numbers are refused outside their real range, with that range in
// plain words: never a wrapped -1, a double's 309 digits or CLI11's words.
TEST_F(Command, NumbersOutOfRangeAreRefusedWithTheRealRange) {
    const std::string module = testpaths::module("fake_component");
    // The largest unsigned 64-bit number, 2^64 - 1, kept as text so that it can be spliced into
    // arguments and expected messages. The row with ...616 is one above it and must be refused
    // rather than wrap to 0.
    const std::string u64 = "18446744073709551615";
    struct Row {
        std::vector<std::string> args;
        std::string phrase;
    } rows[] = {
        {{"explore", module, "--runs", "0"},
         "--runs: '0' is not a whole number from 1 to 9223372036854775807"},
        {{"explore", module, "--runs", "-5"},
         "--runs: '-5' is not a whole number from 1 to 9223372036854775807"},
        {{"explore", module, "--runs", "1.5"},
         "--runs: '1.5' is not a whole number from 1 to 9223372036854775807"},
        {{"explore", module, "--seed", "-1", "--print-lives", "0", "1"},
         "--seed: '-1' is not a whole number from 0 to " + u64},
        {{"explore", module, "--seed", "18446744073709551616", "--print-lives", "0", "1"},
         "--seed: '18446744073709551616' is not a whole number from 0 to " + u64},
        {{"explore", module, "--seed", "0x10", "--print-lives", "0", "1"},
         "--seed: '0x10' is not a whole number from 0 to " + u64},
        {{"explore", module, "--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 64"},
        {{"explore", module, "--jobs", "65"}, "--jobs: '65' is not a whole number from 1 to 64"},
        {{"run", module, "--theme", "2147483648"},
         "--theme: '2147483648' is not a whole number from -2147483648 to 2147483647"},
        {{"run", module, "--theme", "blue"},
         "--theme: 'blue' is not a whole number from -2147483648 to 2147483647"},
        // The last life printed must have a number: FIRST + COUNT - 1 fits.
        {{"explore", module, "--print-lives", u64, "2"},
         "--print-lives: COUNT must be at least 1 and FIRST + COUNT - 1 at most " + u64},
        {{"explore", module, "--print-lives", "5", "0"}, "--print-lives: COUNT must be at least 1"},
        {{"explore", module, "--print-lives", "-1", "1"},
         "--print-lives: '-1' is not a whole number from 0 to " + u64},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args)
            line += " " + a;
        const ChildResult c = kophost(r.args, 30);
        EXPECT_EQ(c.exitCode, kExitUsage) << "kophost" << line << "\n" << c.out << c.err;
        // The "kophost: " prefix is added here and not in the table, so each phrase has to follow
        // it directly.
        EXPECT_TRUE(has(c.err, "kophost: " + r.phrase)) << "kophost" << line << ": " << c.err;
        // The bound catches a limit printed from a double: the largest one written out has 309
        // digits and alone would pass 300.
        EXPECT_LT(c.err.size(), 300u) << "kophost" << line << ": " << c.err;
        // --print-lives writes its lives to standard output, so a single character there means
        // that a refused range was started on.
        EXPECT_TRUE(c.out.empty()) << "kophost" << line << " printed: " << c.out;
    }
    // The ends of the ranges themselves are taken.
    const ChildResult last = kophost({"explore", module, "--seed", u64, "--print-lives", u64, "1"});
    // FIRST is 2^64 - 1 and COUNT is 1, so the last life is FIRST + 1 - 1, which fits. A check or
    // loop that forms FIRST + COUNT first gets 0 in 64 bits and would refuse the range or print
    // nothing.
    EXPECT_EQ(last.exitCode, kExitOk) << last.err;
    // rfind with position 0 can match at the start only, so this asks that the output begins with
    // the line; the newline keeps a longer number from matching.
    EXPECT_EQ(last.out.rfind("# life " + u64 + "\n", 0), 0u) << last.out;
    // Life 0 is what comes after the largest number when the counter is stepped once too often.
    EXPECT_FALSE(has(last.out, "# life 0\n")) << "the life number wrapped:\n" << last.out;
}

// Every line a refused command prints on standard error starts the same
// way, the usage errors of the option parser too, and says where help is.
TEST_F(Command, EveryErrorLineStartsWithKophost) {
    const std::string module = testpaths::module("fake_component");
    const std::string trace = file("empty.jsonl", "");
    // The list mixes usage errors with files that are missing or unusable. Their exit codes
    // differ, so the loop asks only for a code other than success and for the same shape of
    // message.
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"frobnicate"},
        {"run"},
        {"run", module, "--bogus"},
        {"run", module, "one", "two"},
        {"run", module, "--no-store", "--config", path("s.json")},
        {"run", module, "--timeout"},
        {"run", "no-such-module.so", "--no-store"},
        {"run", module, "--no-store", "--script", path("none.kop")},
        {"validate"},
        {"validate", module, "--check", "nope"},
        {"validate", module, "--rerun-failed", trace},
        {"explore", module, "--runs", "0"},
        {"explore", module, "--runs", "5", "--time", "5"},
        {"compare", trace},
        {"script", path("none.jsonl")},
        {"replay", path("none.jsonl"), module},
    };
    for (const std::vector<std::string>& args : commands) {
        std::string line;
        for (const std::string& a : args)
            line += " " + a;
        const ChildResult c = kophost(args, 30);
        EXPECT_NE(c.exitCode, kExitOk) << "kophost" << line;
        // Needed before the line loop: with nothing on standard error that loop has no lines to
        // check and would pass.
        EXPECT_FALSE(c.err.empty()) << "kophost" << line << " said nothing";
        std::istringstream in(c.err);
        // Checks line by line, so a message of several lines needs the prefix on each of them, and
        // a blank line between them fails.
        for (std::string l; std::getline(in, l);)
            EXPECT_EQ(l.rfind("kophost: ", 0), 0u) << "kophost" << line << ": '" << l << "'";
        // Reads as "if this was a usage error, the hint must be there". Commands that end with
        // another code pass without the hint, since the list of options would not help with a
        // missing file.
        EXPECT_TRUE(c.exitCode != kExitUsage || has(c.err, "--help lists the options)"))
            << "kophost" << line << ": " << c.err;
    }
}

// The option parser's own sentences, said plainly.
TEST_F(Command, ParserMessagesSayWhatIsWrongPlainly) {
    const std::string module = testpaths::module("fake_component");
    struct Row {
        std::vector<std::string> args;
        // Kept whole because the closing hint is part of what is tested: it has to name the
        // command that was given, "kophost run --help" for run and "kophost explore --help" for
        // explore.
        std::string line; // the whole error line
    } rows[] = {
        {{"run", module, "one", "two", "three"},
         "kophost: the following arguments were not expected: one two three (kophost run --help "
         "lists the options)"},
        {{"run", module, "--trace"},
         "kophost: --trace takes FILE: a value is missing (kophost run --help lists the options)"},
        {{"explore", module, "--print-lives", "5"},
         "kophost: --print-lives takes 2 values, not 1 (kophost explore --help lists the options)"},
        {{"run"}, "kophost: MODULE is required (kophost run --help lists the options)"},
        {{"validate", module, "--json", "a.json", "--json", "b.json"},
         "kophost: --json may be given once, not 2 times (kophost validate --help lists the "
         "options)"},
        {{"validate", module, "--check"},
         "kophost: --check takes NAME[,NAME...]: a value is missing (kophost validate --help "
         "lists the options)"},
        {{"explore", module, "--print-lives", "1", "2", "3"},
         "kophost: --print-lives takes 2 values, not 3 (kophost explore --help lists the "
         "options)"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args, 30);
        EXPECT_EQ(c.exitCode, kExitUsage) << r.line;
        // Equality with one newline allows nothing before or after the sentence. It holds on
        // Windows too because kophost() strips carriage returns; kophostRaw() would not.
        EXPECT_EQ(c.err, r.line + "\n");
    }
}

// --version has to win over missing arguments: "run --version" gives no MODULE, which is a usage
// error without it, and still must exit with success.
TEST_F(Command, VersionWorksAfterEveryCommand) {
    const std::string module = testpaths::module("fake_component");
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"run", "--version"},
        {"run", module, "--version"},
        {"replay", "--version"},
        {"script", "--version"},
        {"compare", "--version"},
        {"coverage", "--version"},
        {"validate", "--version"},
        {"explore", module, "--version"},
    };
    for (const std::vector<std::string>& args : commands) {
        const ChildResult c = kophost(args, 30);
        EXPECT_EQ(c.exitCode, kExitOk) << args[0] << " " << args.back() << "\n" << c.err;
        // The version has to be the first thing on standard output, so a command that printed
        // anything of its own before it fails here.
        EXPECT_EQ(c.out.rfind("kophost 1.", 0), 0u) << args[0] << ": " << c.out << c.err;
        EXPECT_FALSE(has(c.out, "summary:")) << args[0] << " ran";
    }
}

// Each command's help ends with its examples and the exit statuses it can
// end with, and names option values in words, not CLI11's type names.
TEST_F(Command, EachCommandsHelpHasExamplesExitStatusAndReadableHints) {
    struct Row {
        const char* command;
        // codes must be in the command's exit status table and notCodes must not. A status in
        // neither list is left open, as 124 is for explore.
        std::vector<const char*> codes, notCodes;
        std::vector<const char*> hints;
    } rows[] = {
        // 1: what --judge found.
        {"run",
         {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  64 ", "  70 ", "  124 "},
         {},
         {"--script FILE", "--timeout SECONDS", "--theme N",
          "--config FILE (not with --no-store)"}},
        {"replay", {"  0 ", "  1 ", "  3 ", "  70 ", "  124 "}, {}, {"--trace FILE", "--judge"}},
        {"script", {"  0 ", "  2 ", "  64 "}, {"  1 ", "  70 "}, {}},
        {"compare", {"  0 ", "  1 ", "  2 "}, {"  70 "}, {}},
        {"coverage", {"  0 ", "  2 "}, {"  1 ", "  70 "}, {}},
        {"validate",
         {"  0 ", "  1 ", "  2 ", "  64 "},
         {"  3 ", "  70 ", "  124 "},
         {"--check NAME[,NAME...]", "--json FILE", "--junit FILE", "--rerun-failed REPORT",
          "--timeout SECONDS"}},
        {"explore",
         {"  0 ", "  1 ", "  2 ", "  64 "},
         {"  3 ", "  70 "},
         {"--seed N", "--runs N (not with --time)", "--print-lives FIRST COUNT", "--out DIR"}},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost({r.command, "--help"});
        EXPECT_EQ(c.exitCode, kExitOk) << r.command << c.err;
        // Heading, newline and indented command name are searched as one string, so the first
        // example has to be for this very command and not one copied from another.
        const size_t examples = c.out.find("\nExamples:\n  kophost " + std::string(r.command));
        const size_t status = c.out.find("\nExit status:\n");
        // Both positions are asserted before use: substr with npos as its start throws, which
        // would end the test without saying which command's help was at fault.
        ASSERT_NE(examples, std::string::npos) << r.command << "\n" << c.out;
        ASSERT_NE(status, std::string::npos) << r.command << "\n" << c.out;
        EXPECT_LT(examples, status) << r.command;
        // From the exit status heading to the end of the help, so that numbers in the options or
        // examples cannot count as codes.
        const std::string table = c.out.substr(status);
        // The newline put in front ties the code to the start of a line, and the space at its end
        // closes it: "  1 " matches the entry for 1 but not the one for 124.
        for (const char* code : r.codes)
            EXPECT_TRUE(has(table, std::string("\n") + code)) << r.command << " lacks" << code;
        for (const char* code : r.notCodes)
            EXPECT_FALSE(has(table, std::string("\n") + code)) << r.command << " shows" << code;
        for (const char* hint : r.hints)
            EXPECT_TRUE(has(c.out, hint)) << r.command << " lacks " << hint << "\n" << c.out;
        // The positionals and options, before the footer.
        const std::string options = c.out.substr(0, c.out.find("\n\n", c.out.find("Options:")));
        // Looked for only in the text up to the first blank line after "Options:", since examples
        // may use such words. The match is case-sensitive: " INT" does not hit "into", and
        // "Excludes:" is the parser's own wording, in whose place the hints say "not with
        // --no-store".
        for (const char* word : {" TEXT", " UINT", " INT", " FLOAT", " x 2", "REQUIRED",
                                 "Excludes:", ":POSITIVE", "SECONDS>0", ":CHECK"})
            EXPECT_FALSE(has(options, word)) << r.command << " help shows '" << word << "'\n"
                                             << options;
    }
}

} // namespace
