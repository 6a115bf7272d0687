// tools/kophost/common/script: bench scripts, one host action per line.
//
// A line is a word and its arguments, separated by blanks; an argument with
// blanks, quotes, '#' or a line end is written in double quotes, with \",
// \\, and \n, \r for a line end inside (so an action is always one line).
// '#' outside quotes starts a comment; empty lines are skipped. Integers
// are decimal ("010" is ten) or 0x hexadecimal, and may be negative. A
// UTF-8 byte-order mark at the start of the text is skipped. Error messages
// show at most the first 60 bytes of an overlong word.
//
//   path [DIR]            component path (message 1100); default: --component-path
//   connect               hand over the service registry (210)
//   create                400
//   notify CODE [P1..P4]  500 with a notification code (0xE303 loads resources)
//   skin-event N [P1]     deliver skin event N to the 'skin' callbacks (200)
//   skin NAME             switch skin: the skin service answers NAME, event 400 follows
//   theme N               the colour-theme selection the skin service answers
//   add NAME [DEFAULT]    add an attribute to the config item (830)
//   set NAME VALUE        store a value (820)
//   get NAME              read a value (800, 810) into the trace
//   remove NAME           remove an attribute (840)
//   list                  the registered items and their attributes
//   destroy               410
//   disconnect            1000
//   unload                unload the module
//   load                  load it again
//   life                  the standard life: path, connect, create, notify 0xE303,
//                         skin-event 400, destroy, disconnect, unload
//   send MSG [INT...]     any component message with up to 7 integer arguments
//   call TARGET MSG [ARG...]  any message to component, item, dependent or
//                         callback, with typed arguments (bench_calls.cpp)
//   viewer NAME ON REACTION   what a host viewer does when it is called back
//   answer SERVICE MSG MODE   how a host service answers one of its messages
//   service NAME missing|present  the registry's answer to the lookup
//
// Parsing checks every line before anything runs, so a bad line stops the
// script before its first action; errors name the line.
#pragma once

#include "tools/kophost/common/bench.h"

#include <istream>
#include <string>
#include <vector>

namespace kophost {

struct ScriptLine {
    int number = 0;
    std::string word;
    std::vector<std::string> args;
};

struct ScriptError {
    int line = 0;
    std::string message;
    std::string text() const { return "line " + std::to_string(line) + ": " + message; }
};

// Answers false with error set on the first bad line.
bool parseScript(const std::string& text, std::vector<ScriptLine>& lines, ScriptError& error);

// Parses a script one line at a time, so a script of any length needs the
// memory of one line (parseScript keeps them all).
class ScriptReader {
public:
    explicit ScriptReader(std::istream& in);
    // The next action; false at the end, or on a bad line with error set
    // (and failed() true).
    bool next(ScriptLine& line, ScriptError& error);
    bool failed() const { return failed_; }

private:
    std::istream& in_;
    int number_ = 0;
    bool failed_ = false;
};

// Splits one line into words (exposed for tests); false on an unterminated
// quote or a bad escape, with why set.
bool splitLine(const std::string& line, std::vector<std::string>& words, std::string& why);

bool parseInt(const std::string& text, int32_t& value);

// A word as error messages show it: cut, with its length, when it is long.
std::string shownWord(const std::string& word);

// Runs the lines in order; stops at the first action that fails, with error
// naming its line.
// Runs one line; false with why set when the action failed.
bool runLine(Bench& bench, const ScriptLine& line, std::string& why);

bool runScript(Bench& bench, const std::vector<ScriptLine>& lines, ScriptError& error);

// The help text of the script words, for --help.
const char* scriptHelp();

} // namespace kophost
