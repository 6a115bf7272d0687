// tools/kophost/trace: trace forms and what is read from them.
#include "tools/kophost/trace.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <istream>
#include <map>
#include <set>
#include <sstream>

namespace kophost {

using namespace hostlib;
using nlohmann::json;

// Turns logged events into readable lines and JSON records, and reads records back to compare
// them, sum up their messages or recover their script. toJson builds the record form: jsonLine
// prints it, and recordsOf hands it straight to recordOf, which readTrace also uses for each line,
// so live logs and saved traces meet in TraceRecord. Values leave through valueJson and return
// through normalised, which drops raw addresses so that compareTraces can match runs whose memory
// lay elsewhere. No state is kept between calls; pointer labels come from the EventLog passed in.
std::string traceLine(const Event& e, const EventLog& log) {
    char seq[24];
    // Padding to five digits keeps the depth indentation aligned; a 64-bit number of 20 digits
    // still fits, taking 23 bytes with its terminator.
    std::snprintf(seq, sizeof seq, "#%-5llu ", static_cast<unsigned long long>(e.seq));
    if (e.dir == Dir::Action)
        return std::string(seq) + describe(e, log);
    return std::string(seq) + std::string(size_t(e.depth) * 2, ' ') + describe(e, log);
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// JSON strings must be UTF-8. Other text is stored twice: escaped under key for reading, and as
// hex under key plus "Bytes" for textOf to restore exactly; the bytes 41 FF give "41ff".
void putText(json& j, const std::string& key, const std::string& text) {
    if (isValidUtf8(text)) {
        j[key] = text;
        return;
    }
    j[key] = escapeInvalidUtf8(text);
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        // The cast keeps the index within 0 to 15 where char is signed.
        hex += kHexDigits[static_cast<unsigned char>(c) >> 4];
        hex += kHexDigits[static_cast<unsigned char>(c) & 15];
    }
    j[key + "Bytes"] = hex;
}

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
        // An odd length or one bad digit rejects the hex as a whole; the partial result is dropped
        // and the escaped text under key is used instead.
        bool ok = hex.size() % 2 == 0;
        for (size_t i = 0; ok && i < hex.size(); i += 2) {
            const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
            ok = hi >= 0 && lo >= 0;
            out += char(hi * 16 + lo);
        }
        if (ok)
            return out;
    }
    const auto text = j.find(key);
    return text != j.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// A null pointer comes out as "0x0", the exact text normalised tests for.
std::string hexWord(uintptr_t p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(p));
    return buf;
}

// The member name records the kind of the value, and normalised chooses its branch by that name.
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
        // A null string pointer stays distinct from an empty string.
        return v.p == 0 ? json{{"str", nullptr}} : json{{"str", v.text}};
    case Value::Kind::Guid:
        return {{"guid", formatGuid(v.guid)}};
    case Value::Kind::Raw:
        return {{"word", hexWord(v.p)}};
    }
    return nullptr;
}

// The comparable form of a value: addresses only by label.
std::string normalised(const json& v) {
    if (v.is_null())
        return "";
    if (v.contains("int"))
        return std::to_string(v["int"].get<int64_t>());
    if (v.contains("ptr")) {
        if (v["ptr"].get<std::string>() == "0x0")
            return "null";
        // Pointers without a label all become "ptr", so two of them compare equal whatever their
        // addresses.
        return v.contains("label") ? v["label"].get<std::string>() : std::string("ptr");
    }
    // The quotes keep a string whose text is null apart from a null pointer.
    if (v.contains("str"))
        return v["str"].is_null() ? std::string("null") : "\"" + v["str"].get<std::string>() + "\"";
    if (v.contains("guid"))
        return v["guid"].get<std::string>();
    if (v.contains("word"))
        return "word";
    return v.dump();
}

// Absent members take defaults: a record without "done" counts as answered, and one without
// "result" keeps an empty result.
TraceRecord recordOf(const json& j) {
    TraceRecord r;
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
    r.done = j.value("done", true);
    if (j.contains("args") && j["args"].is_array())
        for (const json& a : j["args"])
            r.args.push_back(normalised(a));
    if (j.contains("result"))
        r.result = normalised(j["result"]);
    return r;
}

bool isCall(const TraceRecord& r) {
    return r.dir == "host>module" || r.dir == "module>host";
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
            s += (i ? ", " : "") + r.args[i];
        s += ")";
        // A call that never answered is shown as such before handled is looked at, as it has no
        // outcome to report.
        s += !r.done ? " (no answer)" : !r.handled ? " => unhandled" : " => " + r.result;
    } else {
        s += quote(r.text);
    }
    return s;
}

// Sequence numbers, interface and operation names take no part. Text is compared for non-calls
// only, since toJson writes none for calls.
bool sameEvent(const TraceRecord& a, const TraceRecord& b) {
    return a.dir == b.dir && a.depth == b.depth && a.from == b.from && a.to == b.to &&
           a.msg == b.msg && a.args == b.args && a.handled == b.handled && a.done == b.done &&
           a.result == b.result && (isCall(a) || a.text == b.text);
}

} // namespace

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
        // Only a stored result is written, so a reader can tell no result from a zero one.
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
    // Without indentation, and with newlines inside strings escaped, each record stays on the
    // single line readTrace expects.
    return toJson(e, log).dump(-1, ' ', false, json::error_handler_t::replace);
}

bool readTrace(std::istream& in, std::vector<TraceRecord>& out, std::string& error) {
    out.clear();
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank lines are counted too, so the number in an error matches the file. On failure, out
        // keeps the records read before the bad line.
        n++;
        if (line.empty() || line == "\r")
            continue;
        const json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("dir")) {
            error = "line " + std::to_string(n) + ": not a trace record";
            return false;
        }
        out.push_back(recordOf(j));
    }
    return true;
}

std::vector<TraceRecord> recordsOf(const EventLog& log) {
    std::vector<TraceRecord> out;
    for (const Event& e : log.events())
        out.push_back(recordOf(toJson(e, log)));
    return out;
}

std::string coverageReport(const std::vector<TraceRecord>& trace) {
    // key: direction and interface; value: message -> handled at least once
    std::map<std::pair<std::string, std::string>, std::map<int32_t, bool>> seen;
    for (const TraceRecord& r : trace) {
        if (!isCall(r))
            continue;
        const std::string iface = r.iface.empty() ? r.to : r.iface;
        if (iface == "exports")
            continue;
        // The lookup itself enters the message as seen, at first unhandled; one handled call then
        // clears its star for good. Message 3 sent twice and never handled prints as 3*.
        bool& handled = seen[{r.dir, iface}][r.msg];
        handled = handled || r.handled;
    }
    std::ostringstream out;
    out << "message coverage (direction, interface: messages sent; * only ever unhandled)\n";
    for (const auto& [key, msgs] : seen) {
        out << "  " << key.first << " " << key.second << ":";
        for (const auto& [msg, handled] : msgs)
            out << " " << msg << (handled ? "" : "*");
        out << "\n";
    }
    return out.str();
}

// Actions from other sources are left out, so the result holds just the script's own lines, in
// trace order.
std::string scriptOf(const std::vector<TraceRecord>& trace) {
    std::string out;
    for (const TraceRecord& r : trace)
        if (r.dir == "action" && r.from == "script")
            out += r.text + "\n";
    return out;
}

std::string compareTraces(const std::vector<TraceRecord>& a, const std::vector<TraceRecord>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && sameEvent(a[i], b[i]))
        i++;
    if (i == a.size() && i == b.size())
        return "";
    std::ostringstream out;
    out << "the traces agree on their first " << i << " event(s), then drift apart:\n";
    // Up to three agreeing events give context: a split at index 5 shows 2, 3 and 4, one at index
    // 1 shows only 0.
    const size_t from = i >= 3 ? i - 3 : 0;
    for (size_t k = from; k < i; k++)
        out << "    " << show(a[k]) << "\n";
    out << "  first: " << (i < a.size() ? show(a[i]) : "(the trace ends here)") << "\n";
    out << "  second: " << (i < b.size() ? show(b[i]) : "(the trace ends here)") << "\n";
    size_t differing = 0;
    // Positions are compared without realigning, so one inserted event shifts all that follow: A B
    // C against A X B C counts 3 of 4.
    for (size_t k = i; k < a.size() || k < b.size(); k++)
        if (k >= a.size() || k >= b.size() || !sameEvent(a[k], b[k]))
            differing++;
    out << "  " << differing << " of " << std::max(a.size(), b.size())
        << " event position(s) differ\n";
    return out.str();
}

} // namespace kophost
