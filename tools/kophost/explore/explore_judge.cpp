// tools/kophost/explore/explore_judge: running a life and judging what crossed the boundary.
#include "tools/kophost/explore/explore_judge.h"

#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/life_watch.h"
#include "tools/kophost/common/output_file.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/trace/trace.h"

#include "tools/hostlib/crash_guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kophost {

using namespace hostlib;
using nlohmann::json;

// Writes `writeError` only when it is set; a missing key reads back as an empty string in
// `verdictFromJson`, so the two functions must keep the same key names.
nlohmann::json toJson(const Verdict& v) {
    json j = {{"kind", v.kind}, {"where", v.where},       {"detail", v.detail},
              {"line", v.line}, {"executed", v.executed}, {"findings", v.findings}};
    if (!v.writeError.empty())
        j["writeError"] = v.writeError;
    return j;
}

// Each key has a default, so a missing one leaves an empty value, or -1 for the line. A key that
// is present with the wrong type, or a `j` that is not an object, makes the json library throw.
Verdict verdictFromJson(const nlohmann::json& j) {
    Verdict v;
    v.kind = j.value("kind", "");
    v.where = j.value("where", "");
    v.detail = j.value("detail", "");
    v.line = j.value("line", -1);
    v.executed = j.value("executed", std::vector<std::string>{});
    v.findings = j.value("findings", std::map<std::string, int>{});
    v.writeError = j.value("writeError", "");
    return v;
}

namespace {

// What the guards need to speak for a dying life.
struct Current {
    std::mutex lock;
    std::function<void(const Verdict&)> sink;
    // Null outside a life. `judgeLife` points it at its own bench's log and must clear it before
    // that bench is destroyed, since the guards read it whenever they fire.
    const EventLog* log = nullptr;
    // The lines that applied to this life so far, the one now running included.
    std::vector<std::string> executed;
    // Index into `executed`: -1 while the module is first loaded, and equal to `executed.size()`
    // during the final unload, which makes `whereNow` answer "unload".
    int line = -1;
    // Set by the first guard that speaks and not reset between lives: a crash that follows a hang
    // verdict while the process ends adds no second one.
    std::atomic<bool> spoke{false};
};

Current& current() {
    static Current c;
    return c;
}

// Neither way out flushes stdio buffers, so callers flush first.
[[noreturn]] void hardExit(int code) {
#if defined(_WIN32)
    // Not ExitProcess: that would run the module's detach while its code
    // still spins on the main thread.
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    _exit(code);
}

// Boxes and debug output are events too, but nothing nests under them, so only calls go on the
// auditor's stack.
bool isCall(const Event& e) {
    return e.dir == Dir::HostToModule || e.dir == Dir::ModuleToHost;
}

std::string callName(const Event& e) {
    return (e.iface.empty() ? e.to : e.iface) + " " + std::to_string(e.msg);
}

// The innermost call of the host into the module still open.
std::string inFlightWhere(const EventLog& log) {
    const auto& ev = log.events();
    // Nested calls are logged after the call that encloses them, so the newest open entry is the
    // innermost one.
    for (size_t i = ev.size(); i-- > 0;)
        if (ev[i].dir == Dir::HostToModule && !ev[i].done)
            return callName(ev[i]);
    return "";
}

// Hands the verdict to the sink, the only way out when `judgeLife` will not get to return. Lines
// and position come from the shared state, so whatever the caller put in those two fields is
// overwritten.
void speak(Verdict v) {
    Current& c = current();
    if (c.spoke.exchange(true))
        return;
    v.executed = c.executed;
    v.line = c.line;
    if (c.sink)
        c.sink(v);
}

// The call in flight, or else the action (the module's detach at the end).
std::string whereNow(const Current& c) {
    std::string w = c.log != nullptr ? inFlightWhere(*c.log) : "";
    if (!w.empty())
        return w;
    // Covers both positions that name no line: -1 before the first one and `executed.size()` at
    // the end.
    if (c.line < 0 || size_t(c.line) >= c.executed.size())
        return "unload";
    const std::string& l = c.executed[size_t(c.line)];
    // Keeps the first word only: a line starting "call component" gives "call".
    return l.substr(0, l.find(' '));
}

void onCrash(const std::string& what) {
    // The command's own bound is no verdict on the module: the report of
    // the calls in flight is all it says.
    if (what.rfind("stopped: ", 0) == 0)
        return;
    Current& c = current();
    Verdict v;
    v.kind = "crash";
    v.detail = what;
    const ModulePhase phase = modulePhase();
    if (phase == ModulePhase::Loading) {
        // Its static constructors crashed: no life can run on it.
        v.kind = "load";
        // No calls in flight are listed and `where` stays empty: loading is the whole story.
        speak(v);
        return;
    }
    std::vector<std::string> open;
    if (c.log != nullptr)
        open = c.log->inFlight();
    for (const std::string& f : open)
        v.detail += "\n  in flight: " + f;
    if (open.empty())
        v.detail += "\n  " + noCallInFlightText();
    // While threads are awaited the last line has already returned, so naming it would blame the
    // wrong action.
    v.where = phase == ModulePhase::WaitingForThreads ? "thread after its call" : whereNow(c);
    speak(v);
}

// A call that did not answer within its limit: from the watch's thread, while
// the main thread is inside the module (the log is not moving).
void onHang(const std::string& ending) {
    Current& c = current();
    Verdict v;
    v.kind = "hang";
    v.detail = ending;
    if (c.log != nullptr)
        for (const std::string& f : c.log->inFlight())
            v.detail += "\n  in flight: " + f;
    v.where = whereNow(c);
    speak(v);
    // `hardExit` drops buffered output, so everything the sink or others printed has to go out
    // before it.
    std::fflush(nullptr);
    hardExit(124);
}

// The life's budget ran out with every call answered: on the main thread, as
// the next call would start. The life is slow, and where is the life, not a
// call (any of them may be the slowest from one run to the next).
void onSlow(const std::string& ending) {
    Verdict v;
    v.kind = "slow";
    v.where = "life";
    v.detail = ending;
    // The life is cut off here in the middle, so the verdict must go through the sink; a budget
    // that runs out during the last call is reported by `judgeLife` instead.
    speak(v);
    std::fflush(nullptr);
    hardExit(kExitSlow);
}

// Judges the events of one life as they come, line by line.
class Auditor {
public:
    // Keeps references only, so the bench must outlive the auditor.
    explicit Auditor(Bench& bench) : bench_(bench), log_(bench.host.log) {}

    // Looks at the events that came since the last scan; answers the first
    // failure among them.
    Verdict scan() {
        // Picks up where the last scan stopped, so each event is judged at most once. Events after
        // a failure still get their parent recorded but are not judged, which also means they no
        // longer update the viewer registrations.
        Verdict v;
        const auto& ev = log_.events();
        for (; scanned_ < ev.size(); scanned_++) {
            const Event& e = ev[scanned_];
            // Drops calls that cannot enclose this event. With calls at depths 0, 1, 2, 1, the
            // fourth removes the entries of depth 2 and 1 and finds the first as its parent.
            while (!stack_.empty() && ev[stack_.back()].depth >= e.depth)
                stack_.pop_back();
            // Exactly one entry per event, added before `judge` runs: `parent_` is indexed by the
            // event's position in the log.
            parent_.push_back(stack_.empty() ? kNone : stack_.back());
            if (isCall(e))
                stack_.push_back(scanned_);
            if (!v.failed())
                judge(scanned_, v);
        }
        const auto faults = bench_.hostSideFaults();
        // Runs to the end even after a failure, so that an old fault does not turn up as new in
        // the next scan. A failure among the events takes precedence.
        for (; faultsSeen_ < faults.size(); faultsSeen_++)
            if (!v.failed()) {
                v.kind = "overrun";
                const std::string& f = faults[faultsSeen_];
                // A fault reads "where: detail" and is split at the first separator; without one,
                // the whole text serves as both.
                const size_t colon = f.find(": ");
                v.where = f.substr(0, colon);
                v.detail = colon == std::string::npos ? f : f.substr(colon + 2);
            }
        return v;
    }

    // Before the module goes: what it left registered with the services.
    Verdict beforeUnload(std::map<std::string, int>& findings) {
        // Pending events are judged first, so a failure among them wins over a leak. This runs at
        // every unload, also one the script asks for, and looks only at messages since the unload
        // before.
        Verdict v = scan();
        const auto& ev = log_.events();
        size_t last210 = kNone, last1000 = kNone, last400 = kNone, last410 = kNone;
        // Finds the last handled message of each kind. One the module did not handle is passed
        // over, as it puts no duty on the module.
        for (size_t i = lifeStart_; i < ev.size(); i++) {
            const Event& e = ev[i];
            if (e.dir != Dir::HostToModule || e.iface != "component" || !e.handled)
                continue;
            if (e.msg == 210)
                last210 = i;
            else if (e.msg == 1000)
                last1000 = i;
            else if (e.msg == 400)
                last400 = i;
            else if (e.msg == 410)
                last410 = i;
        }
        // True when `a` happened and `b` did not happen later: (40, 12) and (40, never) pass,
        // while (12, 40) and (never, 12) do not.
        auto after = [](size_t a, size_t b) { return a != kNone && (b == kNone || a > b); };
        // Did the module send msg to the service with this label after `from`?
        auto sentAfter = [&](const std::string& service, int32_t msg, const std::string& label,
                             size_t from) {
            // Starting at the index of the closing message itself includes what the module sent
            // while handling it, since nested calls are logged later.
            for (size_t i = from; i < ev.size(); i++) {
                const Event& e = ev[i];
                if (e.dir == Dir::ModuleToHost && e.to == service && e.msg == msg &&
                    !e.args.empty() && log_.labelOf(e.args[0].p) == label)
                    return true;
            }
            return false;
        };
        for (const auto& cb : bench_.host.services.callbacks.callbacks()) {
            // A leak needs both messages, 410 last, and no message 10 from the module for this
            // callback afterwards. `after` accepts a missing second message, hence the extra test
            // on `last400`. Anything else left behind is only counted, including a callback the
            // module did ask to remove.
            if (after(last410, last400) && last400 != kNone &&
                !sentAfter("callbackService", 10, cb.label, last410)) {
                if (!v.failed()) {
                    v.kind = "leak";
                    v.where = "callback";
                    v.detail = cb.label + " is still registered with the callback service when "
                                          "the module is unloaded, although message 410 came "
                                          "after the last message 400 (it was never removed)";
                }
            } else {
                findings["callback-left"]++;
            }
        }
        for (const auto& rec : bench_.host.services.config.items()) {
            if (!rec.registered)
                continue;
            // Unlike callbacks, this needs no earlier message 210: a handled 1000 alone is enough.
            // If the module sent message 20 for the item, what remains is a finding and not a
            // failure.
            if (after(last1000, last210) && !sentAfter("configService", 20, rec.label, last1000)) {
                if (!v.failed()) {
                    v.kind = "leak";
                    v.where = "config-item";
                    v.detail = rec.label + " " + quote(rec.name) +
                               " is still registered when the module is unloaded, although "
                               "message 1000 came after the last message 210";
                }
            } else {
                findings["config-item-left"]++;
            }
        }
        findings["skin-part-left"] += int(bench_.host.services.skin.loadedParts().size());
        // The addition above creates the entry even for zero parts; removing it keeps zero counts
        // out of the findings.
        if (findings["skin-part-left"] == 0)
            findings.erase("skin-part-left");
        // The module may be loaded again in the same life; its next unload must not be judged by
        // messages the earlier load received.
        lifeStart_ = ev.size();
        return v;
    }

    // After the last unload: viewers whose dependents never said they were deleted.
    void afterLife(std::map<std::string, int>& findings) {
        scan();
        // Removed viewers stay in the map with false, so the flag counts and not the entry's
        // presence.
        for (const auto& [key, on] : registered_)
            if (on)
                findings["viewer-left"]++;
    }

private:
    static constexpr size_t kNone = size_t(-1);
    using Key = std::pair<std::string, std::string>; // viewer, dependent
    // Identifies one round of deliveries: the call that encloses the callbacks, plus the kind and
    // event they carry. The ordering is there for `std::set`.
    struct Walk {
        size_t parent;
        int32_t kind, event;
        bool operator<(const Walk& o) const {
            return std::tie(parent, kind, event) < std::tie(o.parent, o.kind, o.event);
        }
    };

    // The argument count is part of the test because `judge` reads arguments 0, 2 and 3 without
    // checking again.
    bool isViewerCallback(const Event& e) const {
        return e.dir == Dir::ModuleToHost && e.iface == "viewer" && e.msg == 10 &&
               e.args.size() >= 4;
    }

    // Sets `v` for at most one failure and leaves it alone when the event is fine. The checks on a
    // host call come before the viewer bookkeeping, so a call that fails one does not change the
    // registrations.
    void judge(size_t i, Verdict& v) {
        const Event& e = log_.events()[i];
        if (e.dir == Dir::Box) {
            v.kind = "assertion";
            v.where = expressionOf(e.text);
            v.detail = "box " + quote(e.caption) + ": " + quote(e.text);
            return;
        }
        if (e.dir == Dir::DebugOutput) {
            // Only a report with this marker counts as an assertion; other debug output is tallied
            // and becomes a finding.
            if (e.text.find("Expression:") != std::string::npos) {
                v.kind = "assertion";
                v.where = expressionOf(e.text);
                v.detail = "report: " + quote(e.text);
            } else {
                debugOutput_++;
            }
            return;
        }
        if (e.dir == Dir::HostToModule) {
            // The difference means something only where it was measured.
            if (e.espChecked && e.espDelta != 0) {
                v.kind = "stack-pointer";
                v.where = callName(e);
                v.detail = describe(e, log_) + ": the stack pointer moved by " +
                           std::to_string(e.espDelta) + " bytes (calling convention)";
                return;
            }
            if (e.done && !e.handled && e.stored) {
                v.kind = "result-slot";
                // Any unknown message will do: shrinking may make it plainer.
                v.where = (e.iface.empty() ? e.to : e.iface) + " unhandled";
                v.detail = describe(e, log_) +
                           ": the result slot was written for a message the module did not "
                           "handle";
                return;
            }
            if (e.done && e.handled && e.stored && messageHasNoResult(e.iface, e.msg)) {
                v.kind = "result-slot";
                v.where = callName(e) + " no result";
                v.detail = describe(e, log_) + ": the result slot was written for a message "
                                               "that has no result";
                return;
            }
            // Argument 0 is the viewer and argument 1 says whether it is added (non-zero) or
            // removed (zero). A refused message or a null viewer changes nothing.
            if (e.iface == "dependent" && e.msg == 10 && e.handled && e.args.size() >= 2 &&
                e.args[0].p != 0) {
                const Key k{log_.labelOf(e.args[0].p), e.to};
                if (e.args[1].i != 0) {
                    // Registering again makes callbacks to this viewer legitimate, so the earlier
                    // removal is forgotten.
                    gone_.erase(k);
                    registered_[k] = true;
                } else {
                    // A viewer may be removed from inside a callback while the module is still
                    // going through its viewers. Say call 10 makes callback 11 with kind 2 and
                    // event 5, and that callback removes another viewer: the set holds (10, 2, 5).
                    // A later callback to the removed viewer from call 10 with the same kind and
                    // event is accepted; one with event 6, or from another call, is a failure.
                    std::set<Walk> walks;
                    for (size_t a = parent_[i]; a != kNone; a = parent_[a]) {
                        const Event& p = log_.events()[a];
                        if (isViewerCallback(p))
                            walks.insert({parent_[a], p.args[2].i, p.args[3].i});
                    }
                    // Removing a viewer that is not registered must not replace the rounds
                    // recorded when it really left.
                    if (registered_.count(k) != 0 && registered_[k])
                        gone_[k] = walks;
                    registered_[k] = false;
                }
            }
            return;
        }
        if (isViewerCallback(e)) {
            const std::string dep = log_.labelOf(e.args[0].p);
            const Key k{e.to, dep};
            // The notice ends the registration, so the viewer is not counted as left over. It is
            // still checked below: sent to a viewer the host had already removed, it can be a
            // failure itself.
            if (e.args[2].i == kDependentDeleted)
                registered_[k] = false;
            // No entry means the host did not remove this viewer or has registered it again; such
            // callbacks are not judged.
            auto g = gone_.find(k);
            if (g == gone_.end())
                return;
            if (g->second.count(Walk{parent_[i], e.args[2].i, e.args[3].i}) != 0)
                return; // a delivery that was under way when the viewer left
            v.kind = "use-after-gone";
            v.where = "viewer";
            v.detail = e.to + " was called back by " + dep + " (kind " +
                       std::to_string(e.args[2].i) + ", event " + std::to_string(e.args[3].i) +
                       ") after the host had removed it";
        }
    }

    // Cuts the text down to the part that names the assertion: "File a\nExpression: x > 0\nLine 3"
    // gives "Expression: x > 0". Without the marker the first line is used.
    static std::string expressionOf(const std::string& text) {
        const size_t at = text.find("Expression:");
        if (at == std::string::npos)
            return text.substr(0, text.find('\n'));
        const size_t end = text.find('\n', at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    Bench& bench_;
    const EventLog& log_;
    // Positions of the next event and next fault to look at, and of the first event after the last
    // unload.
    size_t scanned_ = 0, faultsSeen_ = 0, lifeStart_ = 0;
    // `stack_` holds the calls that may enclose the next event, depths rising; `parent_` holds the
    // enclosing call of each scanned event, or `kNone`.
    std::vector<size_t> stack_, parent_;
    // Viewers the host removed, each with the rounds of deliveries that may still reach it.
    std::map<Key, std::set<Walk>> gone_;
    std::map<Key, bool> registered_;

public:
    int debugOutput_ = 0;
};

// Tells a line that failed before reaching the module from one that failed after calling it;
// `from` is the log's size before the line ran.
bool calledModule(const EventLog& log, size_t from) {
    const auto& ev = log.events();
    for (size_t i = from; i < ev.size(); i++)
        if (ev[i].dir == Dir::HostToModule)
            return true;
    return false;
}

} // namespace

// Set this before a life starts. The sink may be called from the watch's thread or from the crash
// hook, not just from the main thread.
void setLastVerdictSink(std::function<void(const Verdict&)> sink) {
    current().sink = std::move(sink);
}

// May be called repeatedly; the hook is installed once and serves every later life, finding the
// running one through `current()`.
void armExploreGuards() {
    static std::once_flag once;
    std::call_once(once, [] {
        installCrashGuard();
        setCrashHook(onCrash);
    });
}

std::string verdictText(const Verdict& v) {
    std::string out = v.named();
    // Positions outside the list, as after a failure at the final unload, name no action.
    if (v.line >= 0 && size_t(v.line) < v.executed.size())
        out += " (at the action " + v.executed[size_t(v.line)] + ")";
    out += "\n";
    size_t start = 0;
    while (start < v.detail.size()) {
        // The minimum turns "no more line breaks" into the end of the text, so the last line is
        // printed and the loop ends: "a\nb" becomes two indented lines.
        const size_t end = std::min(v.detail.find('\n', start), v.detail.size());
        out += "  " + v.detail.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

Verdict judgeLife(const BenchSettings& settings, const std::vector<std::string>& lines,
                  const TimeLimits& limits, const std::string& tracePath,
                  const EventLog::Sink& readable) {
    // Only lives that run to their end, or fail to parse or load, return a verdict from here; a
    // crash, a hang or a budget spent midway is reported through the sink from this shared state.
    Current& cur = current();
    Verdict v;
    std::vector<ScriptLine> parsed;
    {
        // One element per script line, so that a parsed line's number minus one is its index in
        // `lines`.
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        ScriptError err;
        if (!parseScript(text, parsed, err)) {
            v.kind = "bad-script";
            v.detail = err.text();
            return v;
        }
    }
    // Every write checked, each handed to the system at once (the life may
    // crash); it outlives the bench, whose end may still log.
    OutputFile trace;
    Bench bench(settings);
    // A trace that cannot be opened does not stop the life.
    if (!tracePath.empty() && trace.open(tracePath, "trace", /*allowStdout=*/false)) {
        // The header `run` writes, so `replay` leads the life with the same options.
        TraceHeader h;
        h.tool = std::string("kophost ") + kVersion;
        h.module = settings.modulePath;
        h.componentPath = settings.componentPath;
        h.skin = settings.skin;
        h.theme = settings.theme;
        h.appDir = settings.appDir;
        trace.write(headerJson(h).dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                    true);
        bench.host.log.addSink([&trace](const Event& e, const EventLog& log) {
            trace.write(jsonLine(e, log) + "\n", true);
        });
    }
    if (readable)
        bench.host.log.addSink(readable);
    Auditor audit(bench);
    std::map<std::string, int> findings;
    Verdict failure;
    // The hook uses the auditor, which goes before the bench does: however
    // this life ends, the bench's own unload must not reach it.
    struct HookReset {
        Host& host;
        // Declared after the auditor, the findings and the failure the hook refers to, so it is
        // destroyed before them, also on the early return when loading fails.
        ~HookReset() { host.beforeUnload = nullptr; }
    } hookReset{bench.host};
    bench.host.beforeUnload = [&] {
        Verdict u = audit.beforeUnload(findings);
        // The first failure of the life is kept. Here it is tied to the last line that ran, which
        // at the final unload is the last line of the life.
        if (u.failed() && !failure.failed()) {
            failure = u;
            failure.line = int(cur.executed.size()) - 1;
        }
    };
    // The shared state must be reset before the watch starts and the module loads, as either can
    // already set off a guard.
    cur.executed.clear();
    cur.line = -1;
    cur.log = &bench.host.log;
    LifeWatch::start(limits, onHang, onSlow);

    if (const std::string err = bench.load(); !err.empty()) {
        LifeWatch::stop();
        cur.log = nullptr;
        v.kind = "load";
        v.detail = err;
        return v;
    }
    for (const ScriptLine& l : parsed) {
        const size_t before = bench.host.log.size();
        const std::string& text = lines[size_t(l.number - 1)];
        // Recorded before it runs: if the module crashes or hangs inside, the guards report this
        // line as the last one.
        cur.executed.push_back(text);
        cur.line = int(cur.executed.size()) - 1;
        std::string why;
        const bool ok = runLine(bench, l, why);
        // A line that fails without calling the module is taken out again and the life goes on.
        // One that fails after a call has had an effect, so it stays, is judged, and ends the life
        // below.
        if (!ok && !calledModule(bench.host.log, before)) {
            cur.executed.pop_back(); // did not apply here: not part of this life
            continue;
        }
        Verdict s = audit.scan();
        if (s.failed() && !failure.failed()) {
            failure = s;
            failure.line = cur.line;
        }
        if (failure.failed() || !ok)
            break;
    }
    // Points past the last line, so a crash or hang from here on is placed at "unload".
    cur.line = int(cur.executed.size());
    bench.host.unload();
    bench.host.beforeUnload = nullptr;
    // Reported only when nothing failed earlier, since a thread left behind may be a consequence
    // of that failure.
    if (const int left = bench.host.threadsLeft(); left > 0 && !failure.failed()) {
        failure.kind = "thread-left";
        failure.where = "unload";
        failure.detail = threadsLeftText(left, bench.host.threadSettleSeconds);
        failure.line = -1;
    }
    audit.afterLife(findings);
    if (!failure.failed()) {
        Verdict s = audit.scan();
        if (s.failed())
            failure = s, failure.line = -1;
    }
    // Plain debug output is no failure, only a count beside the verdict.
    if (audit.debugOutput_ > 0)
        findings["debug-output"] += audit.debugOutput_;
    // Its last call answered after the budget ran out.
    if (LifeWatch::spent() && !failure.failed()) {
        failure.kind = "slow";
        failure.where = "life";
        failure.detail = LifeWatch::slowText();
        failure.line = -1;
    }
    LifeWatch::stop();
    cur.log = nullptr;
    // The same object is returned for a life that passed: its kind is then empty, but the lines
    // that applied and the findings are still filled in.
    failure.executed = cur.executed;
    failure.findings = findings;
    // A trace that could not be written is reported beside the verdict and does not change its
    // kind, so it is not mistaken for a failure of the module.
    if (!tracePath.empty() && !trace.close())
        failure.writeError = trace.error();
    return failure;
}

} // namespace kophost
