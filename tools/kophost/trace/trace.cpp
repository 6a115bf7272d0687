// tools/kophost/trace/trace: trace forms and what is read from them.
#include "tools/kophost/trace/trace.h"

#include "tools/kophost/common/script.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace kophost {

using namespace hostlib;
using nlohmann::json;

// Puts the padded sequence number in front of describe()'s text and indents by two blanks per
// level of depth, so an event at depth 2 starts four blanks in. Actions are written without
// indent.
std::string traceLine(const Event& e, const EventLog& log) {
    char seq[24];
    std::snprintf(seq, sizeof seq, "#%-5llu ", static_cast<unsigned long long>(e.seq));
    if (e.dir == Dir::Action)
        return std::string(seq) + describe(e, log);
    // The depth must not be negative here: the cast to size_t would turn it into a huge count of
    // blanks.
    return std::string(seq) + std::string(size_t(e.depth) * 2, ' ') + describe(e, log);
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Valid text is stored under key alone; other text is also stored as exact hexadecimal bytes, so
// the bytes 41 FF give "41ff" under key + "Bytes". A record without that second field holds its
// exact text under key, and textOf() relies on this.
void putText(json& j, const std::string& key, const std::string& text) {
    if (isValidUtf8(text)) {
        j[key] = text;
        return;
    }
    j[key] = escapeInvalidUtf8(text);
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        // The cast comes first because char may be signed: the byte 0xFF would otherwise be
        // negative and index before the digit table.
        hex += kHexDigits[static_cast<unsigned char>(c) >> 4];
        hex += kHexDigits[static_cast<unsigned char>(c) & 15];
    }
    j[key + "Bytes"] = hex;
}

// Takes digits of either case, though putText() writes lower case. The answer -1 marks a character
// that is no digit, on which textOf() gives up the whole byte field.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text a record holds under key: its exact bytes when they are given.
std::string textOf(const json& j, const std::string& key) {
    const auto bytes = j.find(key + "Bytes");
    if (bytes != j.end() && bytes->is_string()) {
        const std::string& hex = bytes->get_ref<const std::string&>();
        std::string out;
        // An odd length is refused before the loop, which keeps hex[i + 1] inside the string. A
        // bad digit ends the loop, and the half-built text is dropped in favour of the readable
        // one.
        bool ok = hex.size() % 2 == 0;
        for (size_t i = 0; ok && i < hex.size(); i += 2) {
            const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
            ok = hi >= 0 && lo >= 0;
            out += char(hi * 16 + lo);
        }
        if (ok)
            return out;
    }
    // A missing field and one that is not text both read as empty, so nothing throws here.
    const auto text = j.find(key);
    return text != j.end() && text->is_string() ? text->get<std::string>() : std::string();
}

std::string hexWord(uintptr_t p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(p));
    return buf;
}

// Writes a value in the one-key form that normalised() and fieldProblem() expect; a value of no
// kind becomes JSON null. A pointer gets its label only when the log has one, and comparisons go
// by that label, not the address.
json valueJson(const Value& v, const EventLog& log) {
    switch (v.kind) {
    case Value::Kind::None:
        return nullptr;
    case Value::Kind::Int:
        return {{"int", v.i}};
    case Value::Kind::Ptr: {
        json j = {{"ptr", hexWord(v.p)}};
        const std::string l = log.labelOf(v.p);
        if (!l.empty())
            j["label"] = l;
        return j;
    }
    case Value::Kind::Str:
        // The pointer, not the text, decides on null: an empty string at a real address stays ""
        // and remains distinct from a null string.
        return v.p == 0 ? json{{"str", nullptr}} : json{{"str", v.text}};
    case Value::Kind::Guid:
        return {{"guid", formatGuid(v.guid)}};
    case Value::Kind::Raw:
        return {{"word", hexWord(v.p)}};
    }
    return nullptr;
}

// Unlike json::value(), which throws when the field has another type than its default, this
// answers "" for a missing or non-text field. That lets headers and values be probed freely.
std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The comparable form of a value: addresses only by label. Types were
// checked by fieldProblem() before.
std::string normalised(const json& v) {
    if (!v.is_object())
        return v.is_null() ? "" : v.dump();
    if (v.contains("int") && v["int"].is_number_integer())
        return std::to_string(v["int"].get<int64_t>());
    if (v.contains("ptr")) {
        // hexWord() writes a zero pointer as "0x0", so null stays distinct from other pointers.
        // Those without a label all become "ptr" and compare equal whatever their address.
        if (str(v, "ptr") == "0x0")
            return "null";
        return v.contains("label") ? str(v, "label") : std::string("ptr");
    }
    // Text is put in quotes so that the string "null" differs from a null string, and an empty
    // string gives two quotes rather than the "" that stands for no value. boundaryEvents() strips
    // these quotes again when it looks for the folder.
    if (v.contains("str"))
        return v["str"].is_null() ? std::string("null") : "\"" + textOf(v, "str") + "\"";
    if (v.contains("guid"))
        return str(v, "guid");
    // The number of a raw word is dropped, so two raw words always compare equal.
    if (v.contains("word"))
        return "word";
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* typeName(const json& v) {
    return v.is_string()    ? "text"
           : v.is_boolean() ? "true or false"
           : v.is_number()  ? "number"
           : v.is_null()    ? "null"
           : v.is_array()   ? "list"
                            : "object";
}

// Why a record cannot be read: a field of the wrong type ("" when none).
std::string fieldProblem(const json& j) {
    enum class T { Str, Int, Bool, Arr, Value };
    // Fields that are absent pass, as recordOf() has defaults for them, and fields not in this
    // table are ignored. A new field that recordOf() reads with json::value() belongs here too, or
    // a wrong type would throw there.
    static const std::pair<const char*, T> kFields[] = {
        {"seq", T::Int},      {"depth", T::Int},        {"dir", T::Str},     {"from", T::Str},
        {"to", T::Str},       {"iface", T::Str},        {"op", T::Str},      {"msg", T::Int},
        {"done", T::Bool},    {"handled", T::Bool},     {"stored", T::Bool}, {"args", T::Arr},
        {"result", T::Value}, {"espDelta", T::Int},     {"text", T::Str},    {"textBytes", T::Str},
        {"caption", T::Str},  {"captionBytes", T::Str}, {"answer", T::Int},
    };
    // Indexed by the value of T, so the order must stay that of the enum.
    static const char* kWanted[] = {"text", "whole number", "true or false", "list",
                                    "value object or null"};
    auto bad = [](const json& v, T t) {
        switch (t) {
        case T::Str:
            return !v.is_string();
        case T::Int:
            return !v.is_number_integer();
        case T::Bool:
            return !v.is_boolean();
        case T::Arr:
            return !v.is_array();
        case T::Value:
            return !v.is_object() && !v.is_null();
        }
        return false;
    };
    for (const auto& [key, t] : kFields) {
        const auto it = j.find(key);
        if (it == j.end())
            continue;
        // A number that is no whole number of the field's type (a fraction,
        // 1e30, beyond 32 bits) would be cut or wrapped when read: say the
        // number and the range.
        if (t == T::Int && it->is_number()) {
            const bool isSeq = std::string_view(key) == "seq";
            // The unsigned case is tested first because a sequence number above INT64_MAX would
            // not survive being read as int64_t. For the other fields the limit is 32 bits: a msg
            // of 2147483647 passes, 2147483648 is refused, and so is 1.5.
            const bool fits = [&] {
                if (it->is_number_unsigned())
                    return isSeq || it->get<uint64_t>() <= uint64_t(INT32_MAX);
                if (!it->is_number_integer())
                    return false;
                const int64_t n = it->get<int64_t>();
                return isSeq ? n >= 0 : n >= INT32_MIN && n <= INT32_MAX;
            }();
            if (!fits)
                return std::string("field '") + key + "' is " + it->dump() +
                       ", not a whole number from " +
                       (isSeq ? "0 to " + std::to_string(UINT64_MAX)
                              : std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX));
            // Numbers are settled by the range test above; a field of type Int that reaches bad()
            // is therefore not a number, and the message names its type.
            continue;
        }
        if (bad(*it, t))
            return std::string("field '") + key + "' is " + typeName(*it) + ", not " +
                   kWanted[int(t)];
    }
    // By now args is known to be a list, and result an object or null. The values themselves are
    // checked next, because normalised() reads their fields without further care. A null value is
    // allowed: it is how valueJson() writes a value of no kind.
    std::vector<const json*> values;
    if (const auto args = j.find("args"); args != j.end())
        for (const json& a : *args)
            values.push_back(&a);
    if (const auto res = j.find("result"); res != j.end())
        values.push_back(&*res);
    for (const json* v : values) {
        if (v->is_null())
            continue;
        if (!v->is_object())
            return "a value is " + std::string(typeName(*v)) + ", not a value object";
        if (v->contains("int") && !(*v)["int"].is_number_integer())
            return "field 'int' of a value is " + std::string(typeName((*v)["int"])) +
                   ", not a whole number";
        for (const char* key : {"ptr", "label", "guid", "word"})
            if (v->contains(key) && !(*v)[key].is_string())
                return std::string("field '") + key + "' of a value is " + typeName((*v)[key]) +
                       ", not text";
        if (v->contains("str") && !(*v)["str"].is_string() && !(*v)["str"].is_null())
            return "field 'str' of a value is " + std::string(typeName((*v)["str"])) +
                   ", not text or null";
    }
    return "";
}

// Needs a record that fieldProblem() has passed, or one made by toJson(), because json::value()
// throws on a wrong type. The line stays 0 for records that come from a log rather than from text.
TraceRecord recordOf(const json& j, int line = 0) {
    TraceRecord r;
    r.line = line;
    r.seq = j.value("seq", uint64_t(0));
    r.depth = j.value("depth", 0);
    r.dir = j.value("dir", "");
    r.from = j.value("from", "");
    r.to = j.value("to", "");
    r.iface = j.value("iface", "");
    r.op = j.value("op", "");
    r.text = textOf(j, "text");
    r.msg = j.value("msg", 0);
    r.handled = j.value("handled", false);
    // An absent "done" counts as done, since toJson() writes the field for calls only; an absent
    // "handled" counts as unhandled.
    r.done = j.value("done", true);
    if (j.contains("args") && j["args"].is_array())
        for (const json& a : j["args"])
            r.args.push_back(normalised(a));
    if (j.contains("result"))
        r.result = normalised(j["result"]);
    // The presence of the field is the flag: toJson() writes espDelta only when the stack pointer
    // was checked, so a delta of 0 still means a check took place.
    if (j.contains("espDelta")) {
        r.espChecked = true;
        r.espDelta = j.value("espDelta", 0);
    }
    return r;
}

bool isCall(const TraceRecord& r) {
    return r.dir == "host>module" || r.dir == "module>host";
}

// A value as the comparison shows it: a long one (a text of megabytes) cut
// at a character boundary, with its length; the traces keep it whole.
constexpr size_t kShownBytes = 200;

// Call only with more than kShownBytes bytes, since v[200] is read. UTF-8 continuation bytes have
// the form 10xxxxxx, so the cut moves back to a byte that starts a character: with a three-byte
// character at 199 to 201 the answer is 199.
size_t cutAt(const std::string& v) {
    size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80)
        cut--;
    return cut;
}

std::string shortValue(const std::string& v) {
    // The margin of 40 keeps a value from being cut just to save a few bytes: 240 bytes are shown
    // whole, while 241 are cut to about 200 plus the note of the length.
    if (v.size() <= kShownBytes + 40)
        return v;
    return v.substr(0, cutAt(v)) + "... (" + std::to_string(v.size()) + " bytes)";
}

std::string shortText(const std::string& text) {
    if (text.size() <= kShownBytes + 40)
        return quote(text);
    // The cut is made before quoting, so it cannot split anything quote() adds, and the length
    // given is that of the text itself.
    return quote(text.substr(0, cutAt(text))) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string show(const TraceRecord& r) {
    std::string s = "#" + std::to_string(r.seq) + " " + r.dir + " ";
    if (isCall(r)) {
        s += r.from + " -> " + r.to;
        if (r.iface != "exports")
            s += " " + std::to_string(r.msg);
        if (!r.op.empty())
            s += " " + r.op;
        s += "(";
        for (size_t i = 0; i < r.args.size(); i++)
            s += (i ? ", " : "") + shortValue(r.args[i]);
        s += ")";
        // The first condition that holds decides: a call without an answer says so even if it has
        // other fields set, and a handled call shows its result only when one was stored.
        s += !r.done            ? " (no answer)"
             : !r.handled       ? " => unhandled"
             : r.result.empty() ? " => handled"
                                : " => " + shortValue(r.result);
        if (r.espChecked)
            s += " (stack pointer " + std::string(r.espDelta > 0 ? "+" : "") +
                 std::to_string(r.espDelta) + ")";
    } else {
        s += shortText(r.text);
    }
    return s;
}

// The sequence number, op and iface take no part. Text counts only for events that are not calls,
// and the stack pointer only when both sides checked it, so a trace recorded without that check
// can still agree with one that has it.
bool sameEvent(const TraceRecord& a, const TraceRecord& b) {
    return a.dir == b.dir && a.depth == b.depth && a.from == b.from && a.to == b.to &&
           a.msg == b.msg && a.args == b.args && a.handled == b.handled && a.done == b.done &&
           a.result == b.result && (isCall(a) || a.text == b.text) &&
           (!a.espChecked || !b.espChecked || a.espDelta == b.espDelta);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // find() matches an empty string at every position, so the loop below would not end.
    // boundaryEvents() relies on this return when it found no folder.
    if (from.empty())
        return;
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The events that crossed the boundary (and the host's actions), with the
// trace's component folder written as a placeholder: the folder is where a
// build lies, not what it does.
std::vector<TraceRecord> boundaryEvents(const std::vector<TraceRecord>& trace) {
    std::string folder;
    // Gives the folder of an action of the form `path <folder>`, or "" for anything else. The
    // words come from splitLine(), so a quoted folder is compared by its content, not its
    // spelling.
    auto pathOf = [](const TraceRecord& r) {
        std::vector<std::string> words;
        std::string why;
        const bool isPath = r.dir == "action" && splitLine(r.text, words, why) &&
                            words.size() == 2 && words[0] == "path";
        return isPath ? words[1] : std::string();
    };
    // A bare `path` names the component's own folder; the component message
    // 1100 that follows it carries that folder.
    auto barePath = [](const TraceRecord& r) { return r.dir == "action" && r.text == "path"; };
    // The first folder found is used for the whole trace. A bare `path` is followed up only as far
    // as the next action, so that a message caused by a later action is not taken for its answer.
    for (size_t i = 0; i < trace.size() && folder.empty(); i++) {
        folder = pathOf(trace[i]);
        for (size_t k = i + 1; folder.empty() && barePath(trace[i]) && k < trace.size(); k++) {
            const TraceRecord& c = trace[k];
            if (c.dir == "action")
                break;
            if (c.dir == "host>module" && c.iface == "component" && c.msg == 1100) {
                const std::string a = c.args.empty() ? std::string() : c.args[0];
                // The argument is in normalised form, where text stands in quotes: "/a/b/" with
                // its quotes gives /a/b/. The size test leaves out an empty string, which would
                // give no folder, and the quote test leaves out null and labels.
                if (a.size() > 2 && a.front() == '"' && a.back() == '"')
                    folder = a.substr(1, a.size() - 2);
                break;
            }
        }
    }
    std::vector<TraceRecord> out;
    // Each record is copied because its text, arguments and result are rewritten below; the
    // caller's trace stays as it was.
    for (TraceRecord r : trace) {
        if (r.dir == "note" || r.dir == "header")
            continue;
        // The action is written quoted (and escaped) when the folder needs it;
        // a bare `path` (as traces write it now) names the same folder.
        if ((!folder.empty() && pathOf(r) == folder) || barePath(r))
            r.text = "path <component folder>/";
        replaceAll(r.text, folder, "<component folder>/");
        for (std::string& a : r.args)
            replaceAll(a, folder, "<component folder>/");
        replaceAll(r.result, folder, "<component folder>/");
        out.push_back(std::move(r));
    }
    return out;
}

// One step of an alignment: an event both have, or one only a or b has.
struct Step {
    size_t a, b; // SIZE_MAX when that side has none
};
constexpr size_t kNone = SIZE_MAX;

// Longest common subsequence of the two middles (the common ends are
// matched first); beyond a size where that costs too much, events are
// paired by position.
std::vector<Step> align(const std::vector<TraceRecord>& a, const std::vector<TraceRecord>& b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && sameEvent(a[head], b[head]))
        head++;
    // The tail is counted only within what the head left over, so no event is matched twice. With
    // three equal events against two, the head takes two and the tail none, which leaves one event
    // of a for the middle.
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           sameEvent(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        tail++;
    const size_t n = a.size() - head - tail, m = b.size() - head - tail;
    std::vector<Step> steps;
    for (size_t i = 0; i < head; i++)
        steps.push_back({i, i});
    // Time and memory grow with n * m. Two middles of 2000 events each just fit, with a table of
    // about 16 MB.
    if (n * m <= 4'000'000) {
        // lcs[i][j]: length of the common subsequence of a[i..] and b[j..].
        std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
        auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
        // Filled from the end, because each cell needs its neighbours in the next row and column.
        // The extra last row and column stay 0: nothing is in common with an empty rest.
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = sameEvent(a[head + i], b[head + j])
                               ? at(i + 1, j + 1) + 1
                               : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        // Walks the table forwards. An event equal on both sides is paired; otherwise the side
        // whose skipping keeps the longer common rest is skipped. On a tie a goes first, so one
        // differing event on each side gives the step for a, then the one for b. Testing j >= m
        // first keeps at(i, j + 1) inside its row.
        while (i < n || j < m) {
            if (i < n && j < m && sameEvent(a[head + i], b[head + j])) {
                steps.push_back({head + i++, head + j++});
            } else if (j >= m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
                steps.push_back({head + i++, kNone});
            } else {
                steps.push_back({kNone, head + j++});
            }
        }
    } else {
        // Pairs here may hold two events that differ, and the longer side ends alone: with n = 5
        // and m = 3 the last two steps have no event of b.
        for (size_t k = 0; k < std::max(n, m); k++)
            steps.push_back({k < n ? head + k : kNone, k < m ? head + k : kNone});
    }
    // k runs downwards so that the common end is added in trace order, after the middle.
    for (size_t k = tail; k-- > 0;)
        steps.push_back({a.size() - 1 - k, b.size() - 1 - k});
    return steps;
}

// Having both indices is not enough, because align() pairs by position in large middles; the
// events are compared once more.
bool matched(const Step& s, const std::vector<TraceRecord>& a, const std::vector<TraceRecord>& b) {
    return s.a != kNone && s.b != kNone && sameEvent(a[s.a], b[s.b]);
}

} // namespace

// Calls carry their target, message, arguments and outcome, other events their text. Optional
// fields are left out rather than written empty, and recordOf() reads their absence back as the
// same state.
json toJson(const Event& e, const EventLog& log) {
    json j = {{"seq", e.seq}, {"depth", e.depth}, {"dir", dirName(e.dir)}, {"from", e.from}};
    if (e.dir == Dir::HostToModule || e.dir == Dir::ModuleToHost) {
        j["to"] = e.to;
        j["iface"] = e.iface;
        j["msg"] = e.msg;
        if (!e.op.empty())
            j["op"] = e.op;
        json args = json::array();
        for (const Value& v : e.args)
            args.push_back(valueJson(v, log));
        j["args"] = args;
        j["done"] = e.done;
        j["handled"] = e.handled;
        j["stored"] = e.stored;
        // Without a stored value there is no result field at all, which reads back as the empty
        // result that show() prints as plain "handled".
        if (e.stored)
            j["result"] = valueJson(e.result, log);
        if (e.espChecked)
            j["espDelta"] = e.espDelta;
    } else {
        putText(j, "text", e.text);
        if (e.dir == Dir::Box) {
            putText(j, "caption", e.caption);
            j["answer"] = e.answer;
        }
    }
    return j;
}

std::string jsonLine(const Event& e, const EventLog& log) {
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped by
    // JSON. The replace handler puts U+FFFD for invalid UTF-8, on which dump() would otherwise
    // throw.
    return toJson(e, log).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The storePath field is written only for a store in a file, and source and check only when set;
// headerProblem() reads a missing one as "".
json headerJson(const TraceHeader& h) {
    json j = {{"dir", "header"},          {"format", "kophost-trace"},
              {"version", kTraceVersion}, {"tool", h.tool},
              {"module", h.module},       {"componentPath", h.componentPath},
              {"skin", h.skin},           {"theme", h.theme},
              {"appDir", h.appDir},       {"store", h.storeFile ? "file" : "memory"}};
    if (h.storeFile)
        j["storePath"] = h.storePath;
    j["storeValues"] = h.storeValues;
    if (!h.source.empty())
        j["source"] = h.source;
    if (!h.check.empty())
        j["check"] = h.check;
    return j;
}

namespace {
// Checks a header and fills h in one go, answering "" when it is good. The stored values are
// filled in while they are checked, so h may be partly filled after a failure; present is set only
// once every check has passed.
std::string headerProblem(const json& j, TraceHeader& h) {
    for (const char* key : {"tool", "module", "componentPath", "skin", "appDir", "store",
                            "storePath", "format", "source", "check"})
        if (j.contains(key) && !j[key].is_string())
            return std::string("field '") + key + "' is " + typeName(j[key]) + ", not text";
    // A header without any format also ends here, as str() gives "" for it.
    if (str(j, "format") != "kophost-trace")
        return "a header of another format ('" + shownWord(str(j, "format")) +
               "'), not a kophost trace";
    if (!j.contains("version") || !j["version"].is_number_integer())
        return "the header has no version";
    if (const int64_t v = j["version"].get<int64_t>(); v < 1 || v > kTraceVersion)
        return "a trace of version " + std::to_string(v) + "; this kophost reads versions 1 to " +
               std::to_string(kTraceVersion) + " (a newer kophost wrote it)";
    if (j.contains("theme") && !j["theme"].is_number_integer())
        return "field 'theme' is " + std::string(typeName(j["theme"])) + ", not a whole number";
    if (j.contains("storeValues")) {
        if (!j["storeValues"].is_object())
            return "field 'storeValues' is " + std::string(typeName(j["storeValues"])) +
                   ", not an object";
        for (const auto& [k, v] : j["storeValues"].items()) {
            if (!v.is_string())
                return "the stored value of '" + k + "' is " + typeName(v) + ", not text";
            h.storeValues[k] = v.get<std::string>();
        }
    }
    h.present = true;
    h.tool = str(j, "tool");
    h.module = str(j, "module");
    h.componentPath = str(j, "componentPath");
    // Only a missing skin gets the default name; one given as an empty string stays empty.
    h.skin = j.contains("skin") ? str(j, "skin") : std::string("Basalt");
    h.appDir = str(j, "appDir");
    h.theme = j.value("theme", 0);
    h.storeFile = str(j, "store") == "file";
    h.storePath = str(j, "storePath");
    h.source = str(j, "source");
    h.check = str(j, "check");
    return "";
}
} // namespace

namespace {
// The word "header" is not among these because next() has dealt with header lines before it asks.
bool knownDir(const std::string& d) {
    for (const char* k : {"host>module", "module>host", "debug", "box", "note", "action"})
        if (d == k)
            return true;
    return false;
}
} // namespace

TraceReader::TraceReader(std::istream& in) : in_(in) {
}

// Stores the reason with the current line number and answers false, so that callers can return it
// directly. The error stays: next() refuses to read on once it is set.
bool TraceReader::fail(const std::string& why) {
    error_ = "line " + std::to_string(line_) + ": " + why;
    return false;
}

// Answers true with one record in out, or false at the end and on an error alike; error() tells
// the two apart. The header line is taken in on the way and never handed out as a record.
bool TraceReader::next(TraceRecord& out) {
    if (!error_.empty() || ended_)
        return false;
    std::string text;
    while (std::getline(in_, text)) {
        // getline stops at the end of the input without a line end: then
        // this is the last line and it may have been cut off while written.
        const bool lastCut = in_.eof();
        // Counted before blank lines are skipped, so that messages and the records' line numbers
        // fit the file as an editor shows it.
        line_++;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty())
            continue;
        const json j = json::parse(text, nullptr, false);
        if (j.is_discarded() && lastCut && header_.present) {
            warning_ = "line " + std::to_string(line_) +
                       ": the last line is cut off; the trace is read up to line " +
                       std::to_string(line_ - 1);
            break;
        }
        if (j.is_discarded() || !j.is_object() || !j.contains("dir"))
            return fail("not a trace record");
        if (!j["dir"].is_string())
            return fail("field 'dir' is " + std::string(typeName(j["dir"])) + ", not text");
        const std::string dir = j["dir"].get<std::string>();
        if (dir == "header") {
            if (header_.present || records_ > 0)
                return fail("a header in the middle of the trace (a trace has one, on its first "
                            "line; were two traces joined?)");
            if (const std::string why = headerProblem(j, header_); !why.empty())
                return fail(why);
            header_.line = line_;
            continue;
        }
        // Asked before the record's own fields are looked at, so that a file of some other kind is
        // reported as having no header rather than for a detail of its first line.
        if (!header_.present)
            return fail("no header: a kophost trace starts with its header line (written by run, "
                        "replay, validate --trace and explore), so this is no kophost trace");
        if (!knownDir(dir))
            return fail("unknown dir '" + shownWord(dir) +
                        "' (a record is host>module, module>host, debug, box, note or action)");
        // Must stay ahead of recordOf(), which would throw on a field of the wrong type.
        if (const std::string why = fieldProblem(j); !why.empty())
            return fail(why);
        out = recordOf(j, line_);
        records_++;
        return true;
    }
    ended_ = true;
    // The bad state means that reading itself failed, as opposed to the plain end of the input;
    // without this test a read failure would look like a complete, shorter trace.
    if (in_.bad()) {
        error_ = "cannot read the trace";
        return false;
    }
    if (!header_.present)
        error_ = line_ == 0 ? std::string("the file is empty, not a trace")
                            : "line " + std::to_string(line_) +
                                  ": no header: a kophost trace starts with its header line";
    return false;
}

// Replaces what out held. On failure the records before the bad line stay in it, and the header
// and warning are handed over too. Both pointers may be null.
bool readTrace(std::istream& in, std::vector<TraceRecord>& out, std::string& error,
               TraceHeader* header, std::string* warning) {
    out.clear();
    TraceReader reader(in);
    for (TraceRecord r; reader.next(r);)
        out.push_back(std::move(r));
    if (header != nullptr)
        *header = reader.header();
    if (warning != nullptr)
        *warning = reader.warning();
    error = reader.error();
    return error.empty();
}

// Goes through the same JSON form as a trace read from a file, so values of a live log are
// normalised alike and the two can be compared.
std::vector<TraceRecord> recordsOf(const EventLog& log) {
    std::vector<TraceRecord> out;
    for (const Event& e : log.events())
        out.push_back(recordOf(toJson(e, log)));
    return out;
}

void CoverageCounter::count(const std::string& dir, const std::string& iface, int32_t msg,
                            bool handled) {
    if (iface == "exports")
        return;
    // The first sight of a message enters it as unhandled; one handled call then marks it for
    // good. A message unhandled ten times and handled once therefore gets no star in the report.
    bool& seen = seen_[{dir, iface}][msg];
    seen = seen || handled;
}

void CoverageCounter::add(const TraceRecord& r) {
    if (isCall(r))
        count(r.dir, r.iface.empty() ? r.to : r.iface, r.msg, r.handled);
}

// Counts a live event by the same rule as a read record, without turning it into JSON: a call with
// no interface name is counted under its receiver.
void CoverageCounter::add(const Event& e) {
    if (e.dir == Dir::HostToModule || e.dir == Dir::ModuleToHost)
        count(dirName(e.dir), e.iface.empty() ? e.to : e.iface, e.msg, e.handled);
}

std::string CoverageCounter::report() const {
    std::ostringstream out;
    out << "message coverage (direction, interface: messages sent; * only ever unhandled)\n";
    for (const auto& [key, msgs] : seen_) {
        out << "  " << key.first << " " << key.second << ":";
        for (const auto& [msg, handled] : msgs)
            out << " " << msg << (handled ? "" : "*");
        out << "\n";
    }
    return out.str();
}

std::string coverageReport(const std::vector<TraceRecord>& trace) {
    CoverageCounter c;
    for (const TraceRecord& r : trace)
        c.add(r);
    return c.report();
}

// A script has one action per line, so an action whose text holds line breaks is split into words
// and written anew with its arguments escaped. Text without line breaks is returned untouched.
std::string actionLine(const std::string& text) {
    if (text.find_first_of("\n\r") == std::string::npos)
        return text;
    // A carriage return outside quotes would be taken for a blank: it
    // stands in for a control byte the text does not hold while splitting.
    char mark = '\x01';
    // Tries the control bytes 1 to 8 and takes the first that the text does not hold, so turning
    // the mark back cannot alter a byte that was there before. Reaching 9 means that all eight
    // occur, and the fallback below is used.
    while (mark < '\x09' && text.find(mark) != std::string::npos)
        mark++;
    std::string marked = text;
    std::replace(marked.begin(), marked.end(), '\r', mark);
    std::vector<std::string> words;
    std::string why;
    if (mark == '\x09' || !splitLine(marked, words, why) || words.empty()) {
        // Not words this bench wrote: the line ends as escapes, which the
        // reader then reports where they do not belong.
        std::string out;
        for (const char c : text)
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
        return out;
    }
    std::string line = words[0];
    for (size_t i = 1; i < words.size(); i++) {
        // The carriage return must be back before scriptArgText() writes the word, or the mark
        // would end up in the script.
        std::replace(words[i].begin(), words[i].end(), mark, '\r');
        line += " " + scriptArgText(words[i]);
    }
    return line;
}

// Takes only actions that came from a script. When lines is given, it gets one entry per action:
// the trace line it was read from, so that a problem in the script can be traced back. For records
// of a live log that is 0.
std::string scriptOf(const std::vector<TraceRecord>& trace, std::vector<int>* lines) {
    std::string out;
    if (lines != nullptr)
        lines->clear();
    for (const TraceRecord& r : trace)
        if (r.dir == "action" && r.from == "script") {
            out += actionLine(r.text) + "\n";
            if (lines != nullptr)
                lines->push_back(r.line);
        }
    return out;
}

std::string compareTraces(const std::vector<TraceRecord>& first,
                          const std::vector<TraceRecord>& second) {
    const std::vector<TraceRecord> a = boundaryEvents(first), b = boundaryEvents(second);
    const std::vector<Step> steps = align(a, b);
    size_t agree = 0;
    // Counts the steps matched from the start. If that is all of them, including when both traces
    // are empty, the traces agree.
    while (agree < steps.size() && matched(steps[agree], a, b))
        agree++;
    if (agree == steps.size())
        return "";
    std::ostringstream out;
    out << "the traces agree on their first " << agree << " boundary event(s), then drift apart:\n";
    // Up to three agreeing events lead in: after 5 agreeing steps these are steps 2 to 4, counted
    // from 0. Showing them from the first trace is enough, as they are equal in both.
    for (size_t k = agree >= 3 ? agree - 3 : 0; k < agree; k++)
        out << "    " << show(a[steps[k].a]) << "\n";
    // The first difference: the events of each side up to the next event
    // both have (a few of each).
    std::vector<size_t> firstSide, secondSide;
    // Stops at the next matched step, so later differences are not mixed into this one; they
    // appear only in the totals at the end.
    for (size_t k = agree; k < steps.size() && !matched(steps[k], a, b); k++) {
        if (steps[k].a != kNone)
            firstSide.push_back(steps[k].a);
        if (steps[k].b != kNone)
            secondSide.push_back(steps[k].b);
    }
    auto showSide = [&](const char* label, const std::vector<size_t>& side,
                        const std::vector<TraceRecord>& t) {
        if (side.empty())
            out << "  " << label << ": (nothing here)\n";
        for (size_t i = 0; i < side.size() && i < 3; i++)
            out << "  " << label << ": " << show(t[side[i]]) << "\n";
        if (side.size() > 3)
            out << "  " << label << ": ... and " << side.size() - 3 << " more\n";
    };
    showSide("first", firstSide, a);
    showSide("second", secondSide, b);
    size_t onlyA = 0, onlyB = 0;
    // The totals cover the whole alignment. A pair made by position whose events differ counts
    // once on each side.
    for (const Step& s : steps)
        if (!matched(s, a, b)) {
            onlyA += s.a != kNone;
            onlyB += s.b != kNone;
        }
    out << "  " << onlyA << " of " << a.size() << " boundary event(s) only in the first, " << onlyB
        << " of " << b.size() << " only in the second\n";
    return out.str();
}

// The steps index out.a and out.b, not the traces passed in: notes are gone from those lists and
// the component folder is replaced. Each step carries whether its events agree, so callers need
// not compare them again.
TraceAlignment alignTraces(const std::vector<TraceRecord>& first,
                           const std::vector<TraceRecord>& second) {
    TraceAlignment out;
    out.a = boundaryEvents(first);
    out.b = boundaryEvents(second);
    for (const Step& s : align(out.a, out.b))
        out.steps.push_back({s.a, s.b, matched(s, out.a, out.b)});
    return out;
}

} // namespace kophost
