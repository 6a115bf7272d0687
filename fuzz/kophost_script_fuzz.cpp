// fuzz/kophost_script_fuzz: kophost's script parser on any text.
//
// A script either parses or names a bad line, never throws. A script that
// parses must mean the same when written back: every argument quoted (with
// \" and \\, and \n, \r for a line end inside), one line per action;
// parsing that text gives the same words and arguments. An error names a
// line of the text.
#include "tools/kophost/common/script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n' || c == '\r') {
            out += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<kophost::ScriptLine> lines;
    kophost::ScriptError error;
    size_t textLines = 1;
    for (char c : text)
        textLines += c == '\n' ? 1 : 0;
    if (!kophost::parseScript(text, lines, error)) {
        if (error.line < 1 || size_t(error.line) > textLines || error.message.empty())
            fail("an error that names no line of the text", error.text());
        return 0;
    }
    std::string again;
    for (const kophost::ScriptLine& l : lines) {
        if (l.number < 1 || size_t(l.number) > textLines)
            fail("a line number outside the text", std::to_string(l.number));
        again += quoted(l.word);
        for (const std::string& a : l.args)
            again += " " + quoted(a);
        again += "\n";
    }
    std::vector<kophost::ScriptLine> reread;
    if (!kophost::parseScript(again, reread, error))
        fail("the script written back does not parse", error.text() + "\n" + again);
    if (reread.size() != lines.size())
        fail("the script written back has other lines", again);
    for (size_t i = 0; i < lines.size(); i++)
        if (reread[i].word != lines[i].word || reread[i].args != lines[i].args ||
            reread[i].number != int(i) + 1)
            fail("the script written back means something else", again);
    return 0;
}
