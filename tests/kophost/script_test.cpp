// Bench scripts: how lines split into words, what parses, and the errors a
// bad line gives, with its line number.
#include "tools/kophost/common/script.h"

#include <gtest/gtest.h>

using namespace kophost;

namespace {

// Each row compares the whole word list, so a stray empty word fails as surely as a missing one.
// An empty pair of quotes still counts as a word, while a blank or comment-only line succeeds with
// none. The C++ literals escape once more than the script does: "\\n" here is a backslash and an n
// in the script line.
TEST(ScriptSplit, WordsQuotesAndComments) {
    struct Row {
        const char* line;
        std::vector<std::string> words;
    } rows[] = {
        {"connect", {"connect"}},
        {"  set   accent\t\"#3d8fd1\"  ", {"set", "accent", "#3d8fd1"}},
        {"set name \"two words\" # comment", {"set", "name", "two words"}},
        {"add \"say \\\"hi\\\"\" \"back\\\\slash\"", {"add", "say \"hi\"", "back\\slash"}},
        {"add empty \"\"", {"add", "empty", ""}},
        {"# only a comment", {}},
        {"", {}},
        {"notify 0xE303\r", {"notify", "0xE303"}},
        // A line end inside a value, held in one line.
        {"skin \"two\\nlines\\r\\n\" \"a\\\\nb\"", {"skin", "two\nlines\r\n", "a\\nb"}},
    };
    for (const Row& r : rows) {
        // Starting with a word in the list proves that splitLine replaces what was there; on the
        // rows that expect no words, a leftover would show.
        std::vector<std::string> words = {"sentinel"};
        std::string why;
        EXPECT_TRUE(splitLine(r.line, words, why)) << r.line << ": " << why;
        EXPECT_EQ(words, r.words) << r.line;
    }
}

TEST(ScriptSplit, BrokenQuotingIsRefused) {
    // In order: a quote never closed, text right after a closing quote, a quote opening inside a
    // bare word, and a backslash escape that is not accepted.
    for (const char* line : {"set a \"open", "set a \"x\"y", "set a b\"c", "set a \"bad \\t\""}) {
        std::vector<std::string> words;
        std::string why;
        EXPECT_FALSE(splitLine(line, words, why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

// Every value the bench records as an action argument reads back as the
// same value, and its line ends never leave the one line.
TEST(ScriptSplit, RecordedArgumentsRoundTripInOneLine) {
    // These values would change if written bare: the empty one would vanish, "#hash" would start a
    // comment, and a backslash followed by n must not come back as a line end.
    const std::string values[] = {
        "plain",       "",
        "two words",   "line\nend",
        "\r\n",        "\ncarriage\rreturn\n",
        "say \"hi\"",  "back\\slash",
        "literal \\n", "#hash",
        "tab\there",   "\x01\x7f\xff",
    };
    int row = 0;
    for (const std::string& v : values) {
        const std::string arg = scriptArgText(v);
        EXPECT_EQ(arg.find_first_of("\n\r"), std::string::npos) << "row " << row << ": " << arg;
        std::vector<std::string> words;
        std::string why;
        ASSERT_TRUE(splitLine("set key " + arg, words, why)) << "row " << row << ": " << why;
        // Stops the test here because words[2] is read next; a lost empty value would leave two
        // words, a badly quoted one could give more.
        ASSERT_EQ(words.size(), 3u) << "row " << row << ": " << arg;
        EXPECT_EQ(words[2], v) << "row " << row << ": " << arg;
        row++;
    }
}

// Decimal text must fit a signed 32-bit integer, but hex may use all 32 bits and wraps to the
// signed value: 0xFFFFFFFF gives -1, while 2147483648 is refused.
TEST(ScriptInt, DecimalHexNegativeAndLimits) {
    struct Row {
        const char* text;
        bool ok;
        int32_t value;
    } rows[] = {
        {"0", true, 0},
        {"-1", true, -1},
        {"0xE303", true, 0xE303},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"0xFFFFFFFF", true, -1},
        {"2147483648", false, 0},
        {"0x100000000", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"0xZZ", false, 0},
        // Decimal unless 0x: a leading zero is not octal.
        {"010", true, 10},
        {"08", true, 8},
        {"-010", true, -10},
        {"0X1f", true, 31},
        {"0x", false, 0},
        {"-", false, 0},
        {"1 ", false, 0},
        {"-2147483649", false, 0},
        {"-0x80000000", true, INT32_MIN},
    };
    for (const Row& r : rows) {
        // No row expects this pattern, so finding it again after a refusal shows that parseInt
        // left the output alone.
        int32_t v = 0x5A5A5A5A;
        EXPECT_EQ(parseInt(r.text, v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : 0x5A5A5A5A) << r.text << ": value changed on failure";
    }
}

// Blank and comment lines produce no entry but still count towards the numbers, which start at 1.
// Seven lines of text therefore give five entries, numbered 2, 3, 5, 6 and 7.
TEST(ScriptParse, AWholeScriptKeepsLineNumbers) {
    const std::string text = "# life with a value\n"
                             "path /tmp/component/\n"
                             "connect\n"
                             "\n"
                             "notify 0xE303 1 2 3 4\n"
                             "set accent \"#3d8fd1\"\n"
                             "life\n";
    std::vector<ScriptLine> lines;
    ScriptError err;
    ASSERT_TRUE(parseScript(text, lines, err)) << err.text();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].number, 2);
    EXPECT_EQ(lines[0].args, std::vector<std::string>{"/tmp/component/"});
    EXPECT_EQ(lines[2].number, 5);
    // The command word is kept apart from its arguments: 0xE303 and the four numbers after it make
    // five.
    EXPECT_EQ(lines[2].args.size(), 5u);
    EXPECT_EQ(lines[3].word, "set");
    EXPECT_EQ(lines[3].args[1], "#3d8fd1");
    EXPECT_EQ(lines[4].number, 7);
}

TEST(ScriptParse, ErrorsNameTheLineAndTheProblem) {
    struct Row {
        const char* text;
        int line;
        const char* phrase;
    } rows[] = {
        {"connect\nconect\n", 2, "unknown word 'conect'"},
        {"connect\ncreate now\n", 2, "'create' takes 0 argument(s), not 1"},
        {"set accent\n", 1, "set NAME VALUE"},
        {"\n\nnotify\n", 3, "'notify' takes 1 to 5 argument(s), not 0"},
        {"notify 0xZZ\n", 1, "'0xZZ' is not a 32-bit integer"},
        {"skin-event 400 many\n", 1, "'many' is not a 32-bit integer"},
        {"connect\nset a \"open\n", 2, "quote is not closed"},
        {"send\n", 1, "send MSG"},
    };
    for (const Row& r : rows) {
        std::vector<ScriptLine> lines;
        ScriptError err;
        EXPECT_FALSE(parseScript(r.text, lines, err)) << r.text;
        EXPECT_EQ(err.line, r.line) << r.text << ": " << err.message;
        EXPECT_NE(err.message.find(r.phrase), std::string::npos) << r.text << ": " << err.message;
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(err.text().rfind("line " + std::to_string(r.line) + ": ", 0), 0u) << err.text();
    }
}

TEST(ScriptParse, AByteOrderMarkIsSkippedAndLongWordsAreCut) {
    std::vector<ScriptLine> lines;
    ScriptError err;
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and the c of "connect" is one.
    ASSERT_TRUE(parseScript("\xEF\xBB\xBF"
                            "connect\nnotify 010\n",
                            lines, err))
        << err.text();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].word, "connect");

    struct Row {
        std::string text;
        const char* phrase;
    } rows[] = {
        {std::string(1000000, 'x') + "\n", "unknown word 'xxxxxxxx"},
        {"notify " + std::string(1000000, '7') + "9z\n", "is not a 32-bit integer"},
    };
    // err is reused between rows, so the second phrase is found only if parseScript replaces the
    // first message.
    for (const Row& r : rows) {
        EXPECT_FALSE(parseScript(r.text, lines, err));
        EXPECT_NE(err.message.find(r.phrase), std::string::npos) << err.message.substr(0, 200);
        // The words are 1000000 and 1000002 characters long, so these leading digits fit both.
        EXPECT_NE(err.message.find("(1000"), std::string::npos) << err.message.substr(0, 200);
        EXPECT_LT(err.message.size(), 200u) << "the message holds the whole word";
    }
}

// Ten is logged as 0xA; an octal reading would have given 0x8.
TEST(ScriptRun, ANumberWithALeadingZeroIsDecimalInTheTrace) {
    BenchSettings s;
    s.modulePath = "no-such-module";
    Bench bench(s);
    std::vector<ScriptLine> lines;
    ScriptError err;
    ASSERT_TRUE(parseScript("notify 010\n", lines, err));
    // The result is left unchecked, since only the logged action matters here.
    runScript(bench, lines, err);
    const auto actions = bench.host.log.ofDir(hostlib::Dir::Action);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].text, "notify 0xA");
}

TEST(ScriptRun, AFailingActionStopsTheScriptAtItsLine) {
    // No module is loaded: the first action that needs one fails, and the
    // lines after it do not run.
    BenchSettings s;
    s.modulePath = "no-such-module";
    Bench bench(s);
    std::vector<ScriptLine> lines;
    ScriptError err;
    ASSERT_TRUE(parseScript("theme 3\n# note\nconnect\ntheme 5\n", lines, err));
    EXPECT_FALSE(runScript(bench, lines, err));
    EXPECT_EQ(err.line, 3);
    EXPECT_NE(err.message.find("connect: no module is loaded"), std::string::npos) << err.message;
    // One value proves both halves: 3 means the first theme took effect, and 5 would mean the
    // script ran on past the failure.
    EXPECT_EQ(bench.host.services.skin.themeSelection, 3);
}

} // namespace
