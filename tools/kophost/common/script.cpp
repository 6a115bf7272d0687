// tools/kophost/common/script: parsing and running bench scripts.
#include "tools/kophost/common/script.h"

#include "tools/hostlib/utf.h"

#include <optional>
#include <sstream>

namespace kophost {

namespace {

struct Word {
    const char* name;
    int minArgs, maxArgs;
    const char* usage;
    int intArgsFrom; // arguments from this index on are integers (-1: none)
};

const Word kWords[] = {
    {"path", 0, 1, "path [DIR]", -1},
    {"connect", 0, 0, "connect", -1},
    {"create", 0, 0, "create", -1},
    {"notify", 1, 5, "notify CODE [P1 P2 P3 P4]", 0},
    {"skin-event", 1, 2, "skin-event N [P1]", 0},
    {"skin", 1, 1, "skin NAME", -1},
    {"theme", 1, 1, "theme N", 0},
    {"add", 1, 2, "add NAME [DEFAULT]", -1},
    {"set", 2, 2, "set NAME VALUE", -1},
    {"get", 1, 1, "get NAME", -1},
    {"remove", 1, 1, "remove NAME", -1},
    {"list", 0, 0, "list", -1},
    {"destroy", 0, 0, "destroy", -1},
    {"disconnect", 0, 0, "disconnect", -1},
    {"unload", 0, 0, "unload", -1},
    {"load", 0, 0, "load", -1},
    {"life", 0, 0, "life", -1},
    {"send", 1, 8, "send MSG [INT...]", 0},
    {"call", 2, 9, "call TARGET MSG [ARG...]", -1},
    {"viewer", 2, 12, "viewer NAME ON REACTION [ARG...]", -1},
    {"answer", 3, 13, "answer SERVICE MSG MODE [ARG...]", -1},
    {"service", 2, 2, "service NAME missing|present", -1},
};

const Word* findWord(const std::string& w) {
    for (const Word& k : kWords)
        if (w == k.name)
            return &k;
    return nullptr;
}

} // namespace

bool parseInt(const std::string& text, int32_t& value) {
    // Decimal unless written 0x: a leading zero is no octal prefix here
    // ("010" is ten), since script authors write decimal message numbers.
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i++;
    unsigned base = 10;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); i++) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    // Hexadecimal codes up to 0xFFFFFFFF stand for their 32-bit pattern.
    const uint64_t limit = negative ? 0x80000000ull : base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull;
    if (magnitude > limit)
        return false;
    const uint32_t bits = uint32_t(magnitude);
    value = int32_t(negative ? 0u - bits : bits);
    return true;
}

std::string shownWord(const std::string& word) {
    constexpr size_t kShown = 60;
    if (word.size() <= kShown + 20)
        return hostlib::printableText(word);
    // Cut at a character boundary, so the message stays valid UTF-8.
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
        cut--;
    return hostlib::printableText(word.substr(0, cut)) + "... (" + std::to_string(word.size()) +
           " bytes)";
}

bool splitLine(const std::string& line, std::vector<std::string>& words, std::string& why) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (c == '#')
            break;
        std::string w;
        if (c == '"') {
            i++;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // \n and \r hold a line end inside one line (a value
                    // with a line end, recorded and written back as a script).
                    const char e = i < line.size() ? line[i] : '\0';
                    if (e != '"' && e != '\\' && e != 'n' && e != 'r') {
                        why = "only \\\", \\\\, \\n and \\r may follow a backslash in quotes";
                        return false;
                    }
                    w += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                    i++;
                    continue;
                }
                w += d;
            }
            if (!closed) {
                why = "the quote is not closed";
                return false;
            }
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                why = "a closing quote must end its argument";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                if (line[i] == '"') {
                    why = "a quote inside a word; quote the whole argument";
                    return false;
                }
                w += line[i++];
            }
        }
        words.push_back(w);
    }
    return true;
}

namespace {

enum class Parsed { Action, Nothing, Bad };

// One line of a script: its action, nothing (blank, a comment), or an error.
Parsed parseLine(int number, const std::string& raw, ScriptLine& out, ScriptError& error) {
    std::vector<std::string> words;
    std::string why;
    if (!splitLine(raw, words, why)) {
        error = {number, why};
        return Parsed::Bad;
    }
    if (words.empty())
        return Parsed::Nothing;
    const Word* w = findWord(words[0]);
    if (w == nullptr) {
        error = {number, "unknown word '" + shownWord(words[0]) + "'"};
        return Parsed::Bad;
    }
    ScriptLine sl{number, words[0], {words.begin() + 1, words.end()}};
    const int n = int(sl.args.size());
    if (n < w->minArgs || n > w->maxArgs) {
        error = {number, "'" + sl.word + "' takes " +
                             (w->minArgs == w->maxArgs ? std::to_string(w->minArgs)
                                                       : std::to_string(w->minArgs) + " to " +
                                                             std::to_string(w->maxArgs)) +
                             " argument(s), not " + std::to_string(n) + ": " + w->usage};
        return Parsed::Bad;
    }
    if (w->intArgsFrom >= 0)
        for (int i = w->intArgsFrom; i < n; i++) {
            int32_t v;
            if (!parseInt(sl.args[size_t(i)], v)) {
                error = {number, "'" + sl.word + "': '" + shownWord(sl.args[size_t(i)]) +
                                     "' is not a 32-bit integer"};
                return Parsed::Bad;
            }
        }
    out = std::move(sl);
    return Parsed::Action;
}

} // namespace

ScriptReader::ScriptReader(std::istream& in) : in_(in) {
}

bool ScriptReader::next(ScriptLine& line, ScriptError& error) {
    std::string raw;
    while (!failed_ && std::getline(in_, raw)) {
        // Editors on Windows start UTF-8 files with a byte-order mark.
        if (number_ == 0 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);
        number_++;
        switch (parseLine(number_, raw, line, error)) {
        case Parsed::Action:
            return true;
        case Parsed::Nothing:
            break;
        case Parsed::Bad:
            failed_ = true;
            return false;
        }
    }
    return false;
}

bool parseScript(const std::string& text, std::vector<ScriptLine>& lines, ScriptError& error) {
    lines.clear();
    std::istringstream in(text);
    ScriptReader reader(in);
    for (ScriptLine l; reader.next(l, error);)
        lines.push_back(std::move(l));
    return !reader.failed();
}

bool runLine(Bench& bench, const ScriptLine& l, std::string& e) {
    std::vector<int32_t> ints;
    for (const std::string& a : l.args) {
        int32_t v = 0;
        parseInt(a, v);
        ints.push_back(v);
    }
    auto intAt = [&](size_t i) { return i < ints.size() ? ints[i] : 0; };
    e.clear();
    const std::string& w = l.word;
    if (w == "path")
        e = bench.setPath(l.args.empty() ? std::nullopt : std::optional(l.args[0]));
    else if (w == "connect")
        e = bench.connect();
    else if (w == "create")
        e = bench.create();
    else if (w == "notify")
        e = bench.notify(intAt(0), intAt(1), intAt(2), intAt(3), intAt(4));
    else if (w == "skin-event")
        e = bench.skinEvent(intAt(0), intAt(1));
    else if (w == "skin")
        e = bench.switchSkin(l.args[0]);
    else if (w == "theme")
        e = bench.theme(intAt(0));
    else if (w == "add")
        e = bench.addAttr(l.args[0], l.args.size() > 1 ? std::optional(l.args[1]) : std::nullopt);
    else if (w == "set")
        e = bench.setAttr(l.args[0], l.args[1]);
    else if (w == "get")
        e = bench.getAttr(l.args[0]);
    else if (w == "remove")
        e = bench.removeAttr(l.args[0]);
    else if (w == "list")
        e = bench.list();
    else if (w == "destroy")
        e = bench.destroy();
    else if (w == "disconnect")
        e = bench.disconnect();
    else if (w == "unload")
        e = bench.unload();
    else if (w == "load")
        e = bench.reload();
    else if (w == "life")
        e = bench.standardLife();
    else if (w == "send")
        e = bench.send(ints[0], {ints.begin() + 1, ints.end()});
    else if (w == "call")
        e = bench.callLine(l.args);
    else if (w == "viewer")
        e = bench.viewerLine(l.args);
    else if (w == "answer")
        e = bench.answerLine(l.args);
    else if (w == "service")
        e = bench.serviceLine(l.args);
    return e.empty();
}

bool runScript(Bench& bench, const std::vector<ScriptLine>& lines, ScriptError& error) {
    for (const ScriptLine& l : lines) {
        std::string e;
        if (!runLine(bench, l, e)) {
            error = {l.number, l.word};
            error.message += ": ";
            error.message += e;
            return false;
        }
    }
    return true;
}

const char* scriptHelp() {
    return R"(Script words (one host action per line; '#' starts a comment; quote
arguments with blanks as "text", with \" and \\ inside):
  path [DIR]            set the component path (message 1100)
  connect               hand over the service registry (message 210)
  create                message 400
  notify CODE [P1..P4]  message 500 (notify 0xE303 loads the resources)
  skin-event N [P1]     deliver skin event N to the 'skin' callbacks (message 200)
  skin NAME             switch skin: the skin service answers NAME, skin event 400 follows
  theme N               the colour-theme selection the skin service answers (message 180)
  add NAME [DEFAULT]    add an attribute to the config item (message 830)
  set NAME VALUE        store a value (message 820)
  get NAME              read a value (messages 800, 810) into the trace
  remove NAME           remove an attribute (message 840)
  list                  the registered config items and their attributes
  destroy               message 410
  disconnect            message 1000
  unload                unload the module
  load                  load the module again
  life                  the standard life: path, connect, create, notify 0xE303,
                        skin-event 400, destroy, disconnect, unload
  send MSG [INT...]     any component message with integer arguments (up to 7)
  call TARGET MSG [ARG...]
                        any message to component, item (the registered config
                        item), dependent (its message-300 part) or callback (the
                        first registered one); ARG is an integer, null, str:TEXT,
                        buf:N (N writable characters), int:N (a pointer to an
                        integer holding N), guid:{...} (a pointer to a GUID),
                        viewer:NAME (a host viewer) or registry
  viewer NAME ON REACTION
                        what viewer NAME does when called back: ON is any, added,
                        deleted or an event number; REACTION is none, remove
                        (itself), add OTHER, or call TARGET MSG [ARG...]
  answer SERVICE MSG MODE
                        how a service answers MSG: normal, unhandled, no-store,
                        value N, null, text TEXT, or reenter TARGET MSG [ARG...]
                        (its normal answer after a call back into the module)
  service NAME missing|present
                        the registry answers the service's lookup with null, or
                        again with the service (rows 1-13 or the service's name)
)";
}

} // namespace kophost
