// kophost compare, replay and the trace reader on traces a user may bring:
// two builds at two paths, an extra note, a calling-convention change, an
// extra call; the recorded run's options and store; a trace cut off while
// it was written; fields of the wrong type. Small hand-written traces show
// each case; the replay cases run the test module.
#include "tests/kophost/command_fixture.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;

namespace {

// The first line of every trace kophost writes.
const std::string kHeader =
    R"({"dir":"header","format":"kophost-trace","version":2,"tool":"kophost 1.1.0","module":"fake.dll"})";

// A short life as run writes it: the module at dir, loaded at load, with
// the stack-pointer change of message 100 given.
std::vector<std::string> life(const std::string& dir, const std::string& load, int esp) {
    // The ending slash belongs to the folder value. The path action, message 100's neighbour 1100
    // and the nested skinService path are all built from this one string, so a comparison can
    // recognise the same folder in all three and treat two builds at two paths as one life.
    const std::string folder = dir + "/samples/";
    return {
        kHeader,
        R"({"dir":"note","from":"host","seq":1,"text":"loading )" + dir + R"(/fake.dll"})",
        R"({"dir":"host>module","from":"host","to":"exports","iface":"exports","msg":0,"op":"KOP_init","args":[{"ptr":")" +
            load +
            R"("}],"done":true,"handled":true,"stored":true,"result":{"int":1},"seq":2,"depth":0})",
        R"({"dir":"action","from":"script","seq":3,"depth":0,"text":"path )" + folder + R"("})",
        R"({"dir":"host>module","from":"host","to":"component","iface":"component","msg":1100,"args":[{"str":")" +
            folder +
            R"("}],"done":true,"handled":true,"stored":false,"seq":4,"depth":0,"espDelta":0})",
        R"({"dir":"action","from":"script","seq":5,"depth":0,"text":"send 100"})",
        R"({"dir":"host>module","from":"host","to":"component","iface":"component","msg":100,"args":[],"done":true,"handled":true,"stored":true,"result":{"str":"Fake"},"seq":6,"depth":0,"espDelta":)" +
            std::to_string(esp) + "}",
        R"({"dir":"module>host","from":"module","to":"skinService","iface":"skinService","msg":200,"args":[{"str":")" +
            folder +
            R"(xml/a.xml"}],"done":true,"handled":true,"stored":true,"result":{"int":1},"seq":7,"depth":1})",
        R"({"dir":"note","from":"host","seq":8,"text":"unloading )" + dir + R"(/fake.dll"})",
    };
}

// The same life under wine, in a folder whose path action is quoted.
std::vector<std::string> lifeUnderWine(const std::string& winFolder) {
    // The edits below go by position in life(): 3 is the path action, 4 the call of message 1100
    // that carries the folder, 7 the module's own call with a file under it. Adding or moving a
    // record in life() means changing these indices too. The notes and the load address stay as
    // they are.
    std::vector<std::string> l = life("/builds/one", "0x10000000", 0);
    std::string escaped;
    for (char c : winFolder)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // Going through the JSON library adds the second layer of escaping, the one the trace file
    // needs, on top of the script's own. Pasting the text into the record by hand would have to do
    // both.
    nlohmann::json path = nlohmann::json::parse(l[3]);
    path["text"] = "path \"" + escaped + "\"";
    l[3] = path.dump();
    nlohmann::json call = nlohmann::json::parse(l[4]);
    // A call's argument holds the folder as the module gets it, with single backslashes and no
    // quotes. Only the action is script text.
    call["args"][0]["str"] = winFolder;
    l[4] = call.dump();
    nlohmann::json load = nlohmann::json::parse(l[7]);
    // The folder must end in its separator, as nothing is put between the two parts. The result
    // mixes both kinds, Z:\builds\two\xml/a.xml, and still has to match
    // /builds/one/samples/xml/a.xml.
    load["args"][0]["str"] = winFolder + "xml/a.xml";
    l[7] = load.dump();
    return l;
}

// Joins records into the text of a trace file. The last record gets a line end too, which the
// cut-off test counts on when it removes bytes from the end.
std::string lines(const std::vector<std::string>& l) {
    std::string out;
    for (const std::string& s : l)
        out += s + "\n";
    return out;
}

// Each row sets a changed life against the same base. Differences in notes, load address and
// component folder must be passed over, while a changed stack pointer or an added call must be
// reported and turn the exit code negative.
TEST_F(Command, CompareAlignsTracesAndComparesWhatCrossesTheBoundary) {
    const std::vector<std::string> base = life("/builds/one", "0x10000000", 0);
    // The note goes in after the header, because a header anywhere but on the first line is an
    // error. It repeats seq 1 of the loading note, and the traces must agree all the same.
    std::vector<std::string> withNote = base;
    withNote.insert(withNote.begin() + 1,
                    R"({"dir":"note","from":"bench","seq":1,"text":"store x"})");
    std::vector<std::string> extraCall = base;
    // Position 6 is between the action "send 100" and the call of message 100 that follows from
    // it. The seq of 9 is out of order on purpose of being easy to spot: the report is expected to
    // name the event as #9, by its seq and not by its place in the file.
    extraCall.insert(
        extraCall.begin() + 6,
        R"({"dir":"host>module","from":"host","to":"component","iface":"component","msg":910,"args":[],"done":true,"handled":true,"stored":true,"result":{"ptr":"0x1"},"seq":9,"depth":0})");
    // Each phrase must appear somewhere in the output. The counts in the last row come from
    // life(): nine records less the header and two notes leave 6 events, the two actions among
    // them, and the extra call makes 7 in the second trace.
    struct Row {
        const char* what;
        std::vector<std::string> second;
        int exit;
        std::vector<std::string> phrases;
    } rows[] = {
        {"the same life", base, kExitOk, {"the traces agree"}},
        {"an extra note of the bench", withNote, kExitOk, {"the traces agree"}},
        {"another build at another path, loaded elsewhere",
         life("/elsewhere/two", "0x6f000000", 0),
         kExitOk,
         {"the traces agree"}},
        {"the same life under wine, in a folder spelled with backslashes",
         lifeUnderWine("Z:\\builds\\two\\"),
         kExitOk,
         {"the traces agree"}},
        {"a call that now moves the stack pointer",
         life("/builds/one", "0x10000000", 8),
         kExitNegative,
         {"drift apart", "host -> component 100()", "(stack pointer +8)",
          // A handled call that stores nothing says so.
          "host -> component 1100(\"<component folder>/\") => handled (stack pointer 0)"}},
        {"an extra call in the middle",
         extraCall,
         kExitNegative,
         {"second: #9 host>module host -> component 910",
          "0 of 6 boundary event(s) only in the first, 1 of 7 only in the second"}},
    };
    // The first trace is written once and stays the same, while second.jsonl is written anew for
    // each row.
    const std::string first = file("first.jsonl", lines(base));
    for (const Row& r : rows) {
        const std::string second = file("second.jsonl", lines(r.second));
        const ChildResult c = kophost({"compare", first, second});
        EXPECT_EQ(c.exitCode, r.exit) << r.what << "\n" << c.out << c.err;
        for (const std::string& p : r.phrases)
            EXPECT_TRUE(has(c.out, p)) << r.what << ": no '" << p << "' in\n" << c.out;
    }
    // A file that is not there has its own exit code, apart from the one for traces that differ,
    // so a calling script can tell a bad path from a real difference.
    const ChildResult missing = kophost({"compare", first, path("nowhere.jsonl")});
    EXPECT_EQ(missing.exitCode, kExitCannotUse) << missing.err;
    EXPECT_TRUE(has(missing.err, "nowhere.jsonl: no such file")) << missing.err;
}

// A run that dies while writing leaves a half record at the end. What came before it is still of
// use, so the commands go on and exit with success, with the warning on standard error.
TEST_F(Command, ATraceCutOffInItsLastLineReadsWithAWarning) {
    std::string text = lines(life("/builds/one", "0x10000000", 0));
    const std::string whole = file("whole.jsonl", text);
    text.resize(text.size() - 20); // the unloading note, cut in the middle
    const std::string cut = file("cut.jsonl", text);
    for (const char* command : {"compare", "script", "coverage"}) {
        std::vector<std::string> args = {command, cut};
        // Comparing with the whole trace still gives agreement, since the record that was lost is
        // a note and notes do not count as differences.
        if (std::string(command) == "compare")
            args.push_back(whole);
        const ChildResult c = kophost(args);
        EXPECT_EQ(c.exitCode, kExitOk) << command << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, "warning: " + cut + ": line 9: the last line is cut off"))
            << command << ": " << c.err;
    }
    // Both actions come before the cut, so the script is complete. The exact match also shows that
    // the warning does not get into standard output, where it would spoil a script saved to a
    // file.
    EXPECT_EQ(kophost({"script", cut}).out, "path /builds/one/samples/\nsend 100\n");
}

// Here the damage is not a cut at the end, so nothing is skipped or guessed: all four commands
// must refuse the trace and name the file, the line and what is wrong with it.
TEST_F(Command, ABadTraceLineNamesTheFileAndTheLine) {
    const std::vector<std::string> good = life("/builds/one", "0x10000000", 0);
    // The phrase is what follows the trace's path in the message. Its line number is written out
    // by hand and has to match the line field of the same row.
    struct Row {
        const char* what;
        size_t line; // 1-based line to replace
        std::string record;
        std::string phrase;
    } rows[] = {
        {"msg as text", 7,
         R"({"dir":"host>module","from":"host","to":"component","msg":"100","args":[],"seq":6})",
         ": line 7: field 'msg' is text, not whole number"},
        {"seq as text", 4, R"({"dir":"action","from":"script","seq":"3","text":"send 100"})",
         ": line 4: field 'seq' is text, not whole number"},
        {"text as a number", 6, R"({"dir":"action","from":"script","seq":5,"text":7})",
         ": line 6: field 'text' is number, not text"},
        {"an int that is text", 3,
         R"({"dir":"host>module","from":"host","to":"exports","msg":0,"args":[{"int":"1"}],"seq":2})",
         ": line 3: field 'int' of a value is text, not a whole number"},
        {"args as an object", 5, R"({"dir":"host>module","msg":1100,"args":{},"seq":4})",
         ": line 5: field 'args' is object, not list"},
        {"a broken line that is not the last", 5, "{\"dir\":", ": line 5: not a trace record"},
        {"an unknown dir", 6, R"({"dir":"acton","from":"script","seq":5,"text":"send 100"})",
         ": line 6: unknown dir 'acton'"},
        {"dir as a number", 6, R"({"dir":7,"from":"script","seq":5,"text":"send 100"})",
         ": line 6: field 'dir' is number, not text"},
        {"a header of a newer version", 1,
         R"({"dir":"header","format":"kophost-trace","version":3,"module":"fake.dll"})",
         ": line 1: a trace of version 3; this kophost reads versions 1 to 2"},
        {"a header of another format", 1, R"({"dir":"header","format":"other","version":2})",
         ": line 1: a header of another format ('other')"},
        {"a header without a version", 1, R"({"dir":"header","format":"kophost-trace"})",
         ": line 1: the header has no version"},
        {"no header", 1, R"({"dir":"note","from":"host","seq":1,"text":"x"})",
         ": line 1: no header: a kophost trace starts with its header line"},
        {"a header in the middle", 5, kHeader, ": line 5: a header in the middle of the trace"},
        // Numbers that are no whole number of the field's type, with the range.
        {"seq far too large", 4, R"({"dir":"action","from":"script","seq":1e30,"text":"send 100"})",
         ": line 4: field 'seq' is 1e+30, not a whole number from 0 to 18446744073709551615"},
        {"seq below zero", 4, R"({"dir":"action","from":"script","seq":-3,"text":"send 100"})",
         ": line 4: field 'seq' is -3, not a whole number from 0 to 18446744073709551615"},
        {"msg a fraction", 7,
         R"({"dir":"host>module","from":"host","to":"component","msg":100.5,"args":[],"seq":6})",
         ": line 7: field 'msg' is 100.5, not a whole number from -2147483648 to 2147483647"},
        {"msg beyond 32 bits", 7,
         R"({"dir":"host>module","from":"host","to":"component","msg":4294967396,"args":[],"seq":6})",
         ": line 7: field 'msg' is 4294967396, not a whole number from -2147483648 to 2147483647"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> l = good;
        l[r.line - 1] = r.record;
        const std::string trace = file("bad.jsonl", lines(l));
        for (const char* command : {"compare", "replay", "script", "coverage"}) {
            std::vector<std::string> args = {command, trace};
            // The bad trace stands on both sides, so the message names the same file whichever
            // side is read first.
            if (std::string(command) == "compare")
                args.push_back(trace);
            // replay takes a module as well. A real one is given, so that the trace is the one
            // thing left to refuse.
            if (std::string(command) == "replay")
                args.insert(args.end(), {testpaths::module("fake_component"), "--quiet"});
            const ChildResult c = kophost(args);
            EXPECT_EQ(c.exitCode, kExitCannotUse) << r.what << " " << command << "\n" << c.err;
            EXPECT_TRUE(has(c.err, trace + r.phrase)) << r.what << " " << command << ": " << c.err;
        }
    }
}

// An empty file, or one without the header every kophost trace starts
// with, is an input that cannot be used, whichever command reads it.
TEST_F(Command, AnEmptyOrHeaderlessTraceCannotBeUsedByAnyCommand) {
    std::vector<std::string> headerless = life("/builds/one", "0x10000000", 0);
    headerless.erase(headerless.begin());
    const struct {
        const char* what;
        std::string text, phrase;
    } rows[] = {
        {"an empty file", "", ": the file is empty, not a trace"},
        {"blank lines", "\n\r\n\n", ": line 3: no header"},
        {"records without a header", lines(headerless), ": line 1: no header"},
    };
    const std::string good = file("good.jsonl", lines(life("/builds/one", "0x10000000", 0)));
    for (const auto& r : rows) {
        const std::string trace = file("t.jsonl", r.text);
        for (const char* command : {"compare", "replay", "script", "coverage"}) {
            std::vector<std::string> args = {command, trace};
            // The other side is a good trace, so the refusal can come from the bad one alone.
            if (std::string(command) == "compare")
                args.push_back(good);
            if (std::string(command) == "replay")
                args.insert(args.end(), {testpaths::module("fake_component"), "--quiet"});
            const ChildResult c = kophost(args);
            EXPECT_EQ(c.exitCode, kExitCannotUse) << r.what << " " << command << "\n" << c.err;
            EXPECT_TRUE(has(c.err, trace + r.phrase)) << r.what << " " << command << ": " << c.err;
            // Nothing may reach standard output before the refusal, or a reader of it could take a
            // partial result for a whole one.
            EXPECT_TRUE(c.out.empty()) << r.what << " " << command << ": " << c.out;
        }
    }
}

// The trace of a validate check holds the check's own calls, not script
// actions: it compares and counts, but replay and script refuse it and say
// how to run the check again, instead of driving a few of its calls.
TEST_F(Command, ACheckTraceComparesButDoesNotReplay) {
    const std::string module = testpaths::module("fake_component");
    const std::string trace = path("check.jsonl");
    // The exit code of validate is not tested here: what the rest needs is the trace, and the
    // assertion after this stops the test with the command's output if there is none.
    const ChildResult v =
        kophost({"validate", module, "--check", "unknown-messages", "--trace", trace});
    ASSERT_TRUE(fs::is_regular_file(trace)) << v.out << v.err;
    for (const char* command : {"replay", "script"}) {
        std::vector<std::string> args = {command, trace};
        if (std::string(command) == "replay")
            args.insert(args.end(), {module, "--quiet"});
        const ChildResult c = kophost(args);
        EXPECT_EQ(c.exitCode, kExitCannotUse) << command << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, "the trace of validate's check 'unknown-messages'")) << c.err;
        // The advice must be a command that can be run as it stands, so it holds the module's path
        // as it was given to validate and the name of the check.
        EXPECT_TRUE(has(c.err, "kophost validate " + module + " --check unknown-messages"))
            << c.err;
        // A call that was driven or listed would show the word component in the output. The
        // refusal has to come before any of that.
        EXPECT_FALSE(has(c.out, "component")) << command << " drove calls: " << c.out;
    }
    // A trace compared with itself must agree, which shows that the reader takes a check's trace
    // as valid and that the refusals above are the choice of replay and script.
    EXPECT_EQ(kophost({"compare", trace, trace}).exitCode, kExitOk);
    const ChildResult cov = kophost({"coverage", trace});
    EXPECT_EQ(cov.exitCode, kExitOk) << cov.err;
    EXPECT_TRUE(has(cov.out, "host>module component:")) << cov.out;
}

// compare, script and coverage read standard input for "-".
TEST_F(Command, TraceCommandsReadStandardInput) {
    const std::string trace = file("life.jsonl", lines(life("/builds/one", "0x10000000", 0)));
    // The last argument is the file fed to the command as its standard input. The output must be
    // the same as when the trace is named by its path.
    EXPECT_EQ(kophost({"script", "-"}, 120, trace).out, "path /builds/one/samples/\nsend 100\n");
    // The messages are listed by number and not in the order of the calls: in the trace 1100 comes
    // before 100. Message 200 goes from the module to the host, so it does not belong to this
    // line.
    EXPECT_TRUE(has(kophost({"coverage", "-"}, 120, trace).out, "host>module component: 100 1100"));
    // One side may come from standard input while the other is a file. With "-" on both sides, as
    // in the next call, the one stream would have to serve twice, so that is a usage error.
    EXPECT_EQ(kophost({"compare", "-", trace}, 120, trace).exitCode, kExitOk);
    EXPECT_EQ(kophost({"compare", "-", "-"}, 120, trace).exitCode, kExitUsage);
}

// An action whose value holds a line end (a skin name here) stays one
// script line: `script` writes it escaped, `replay` drives it whole, also
// from a trace of an older kophost that recorded the line end raw.
TEST_F(Command, AnActionWithALineEndStaysOneLine) {
    const std::string module = testpaths::module("fake_component");
    const std::string run = path("run.jsonl"), again = path("again.jsonl");
    // The script file holds a backslash and a letter, not a real line end. run turns them into the
    // characters of the skin name, and the trace has to bring them back as the same escapes.
    ASSERT_EQ(kophost({"run", module, "--no-store", "--quiet", "--script",
                       file("life.kop", "skin \"Ba\\nsalt\\r\"\nsend 100\n"), "--trace", run})
                  .exitCode,
              kExitOk);
    const std::string escaped = "skin \"Ba\\nsalt\\r\"\nsend 100\n";
    EXPECT_EQ(kophost({"script", run}).out, escaped);
    // As an older kophost recorded it: the raw line ends, quoted or not.
    std::vector<std::string> l = life("/builds/one", "0x10000000", 0);
    // Both the path action and the call of 1100 it led to are taken out, which leaves "send 100"
    // at position 3, where each row puts its skin action in front of it.
    l.erase(l.begin() + 3, l.begin() + 5); // no path action: the folder is not here
    // The old texts are JSON source, so \n in them is a real line end once the trace is read. The
    // second row has no quotes and must gain them. In the third, the escaped quote and the escaped
    // backslash are already script escapes and must come out as they were, not doubled.
    const struct {
        std::string old; // the action's text in the trace's JSON
        std::string script;
    } rows[] = {
        {R"(skin \"Ba\nsalt\r\")", escaped},
        {R"(skin Ba\nsalt\r)", escaped},
        {R"(skin \"Ba\nsalt \\\" \\\\\")", "skin \"Ba\\nsalt \\\" \\\\\"\nsend 100\n"},
    };
    for (const auto& [old, script] : rows) {
        l.insert(l.begin() + 3,
                 R"({"dir":"action","from":"script","seq":3,"depth":0,"text":")" + old + "\"}");
        const std::string trace = file("old.jsonl", lines(l));
        // Takes the row's action out again once the file is written, so the next row does not
        // start with two skin actions.
        l.erase(l.begin() + 3);
        EXPECT_EQ(kophost({"script", trace}).out, script) << old;
        const ChildResult replay = kophost({"replay", trace, module, "--trace", again, "--quiet"});
        EXPECT_EQ(replay.exitCode, kExitOk) << old << ": " << replay.err;
        // The replay's own trace must give the same script, so recording, writing out and driving
        // again can be repeated without the text changing.
        EXPECT_EQ(kophost({"script", again}).out, script) << old;
    }
}

// The header carries the options of the recorded run, so a replay can repeat it without being told
// them again. The store is the exception: replay does not go back to the recorded file.
TEST_F(Command, ReplayAppliesTheRecordedOptionsAndKeepsTheUsersStore) {
    const std::string module = testpaths::module("fake_component");
    const std::string script = file("life.kop", "send 100\nsend 910\n");
    const std::string trace = path("life.jsonl"), again = path("again.jsonl"),
                      store = path("store.json");
    // --config names a store file inside the test's folder, which is why the header is expected to
    // say "file" below, where the replay's says "memory".
    ASSERT_EQ(kophost({"run", module, "--config", store, "--skin", "Granite", "--theme", "3",
                       "--app-dir", dir.string(), "--script", script, "--trace", trace, "--quiet"})
                  .exitCode,
              kExitOk);
    std::ifstream in(trace);
    std::string first;
    std::getline(in, first);
    // With false as its last argument the parser gives back a discarded value instead of throwing.
    // The is_object assertion catches that and shows the line that could not be read.
    auto header = nlohmann::json::parse(first, nullptr, false);
    ASSERT_TRUE(header.is_object()) << first;
    EXPECT_EQ(header.value("dir", ""), "header");
    EXPECT_EQ(header.value("module", ""), module);
    EXPECT_EQ(header.value("skin", ""), "Granite");
    EXPECT_EQ(header.value("theme", 0), 3);
    EXPECT_EQ(header.value("store", ""), "file");

    // The replay runs with the recorded options; its own header shows them.
    // Its store is in memory unless --config asks for a file: the user's
    // default store is not opened.
    const ChildResult replay = kophost({"replay", trace, module, "--trace", again});
    EXPECT_EQ(replay.exitCode, kExitOk) << replay.err;
    EXPECT_FALSE(has(replay.out, "note (bench): store ")) << replay.out;
    std::ifstream in2(again);
    std::string second;
    std::getline(in2, second);
    auto replayed = nlohmann::json::parse(second, nullptr, false);
    ASSERT_TRUE(replayed.is_object()) << second;
    EXPECT_EQ(replayed.value("skin", ""), "Granite");
    EXPECT_EQ(replayed.value("theme", 0), 3);
    EXPECT_EQ(replayed.value("appDir", ""), dir.string());
    EXPECT_EQ(replayed.value("store", ""), "memory");
    // The two headers differ in their store, file against memory, and the traces still agree: the
    // comparison is about the calls, not about how the run was set up.
    EXPECT_EQ(kophost({"compare", trace, again}).exitCode, kExitOk);

    // An option on the command line wins over the recorded one.
    const ChildResult other =
        kophost({"replay", trace, module, "--skin", "Basalt", "--trace", again, "--quiet"});
    EXPECT_EQ(other.exitCode, kExitOk) << other.err;
    // The second replay has written the file anew, so it is opened again here. The earlier stream
    // has already read its first line from the older content.
    std::ifstream in3(again);
    std::getline(in3, second);
    EXPECT_EQ(nlohmann::json::parse(second, nullptr, false).value("skin", ""), "Basalt");
}

// Two kinds of failure with two exit codes: a word that no script knows makes the trace unusable,
// while a known action that fails when it is driven is a failed script. Both must point to the
// line in the trace.
TEST_F(Command, ReplayErrorsNameTheTraceLine) {
    std::vector<std::string> l = life("/builds/one", "0x10000000", 0);
    struct Row {
        std::string action;
        int exit;
        std::string phrase;
    } rows[] = {
        {"conect", kExitCannotUse, ":6: unknown word 'conect'"},
        {"set accent red", kExitScriptFailed, ":6: set: no config item is registered"},
    };
    for (const Row& r : rows) {
        l[5] = R"({"dir":"action","from":"script","seq":5,"depth":0,"text":")" + r.action + "\"}";
        // The path action names a folder that exists here.
        l[3] = R"({"dir":"action","from":"script","seq":3,"depth":0,"text":"path )" +
               nlohmann::json(dir.string()).dump().substr(1, dir.string().size()) + "\"}";
        const std::string trace = file("t.jsonl", lines(l));
        const ChildResult c =
            kophost({"replay", trace, testpaths::module("fake_component"), "--quiet"});
        EXPECT_EQ(c.exitCode, r.exit) << r.action << "\n" << c.err;
        EXPECT_TRUE(has(c.err, trace + r.phrase)) << r.action << ": " << c.err;
    }
}

} // namespace
