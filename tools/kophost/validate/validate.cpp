// tools/kophost/validate/validate: one child process per check, then the report.
#include "tools/kophost/validate/validate.h"
#include "tools/kophost/validate/junit_report.h"

#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/child_process.h"
#include "tools/kophost/common/command_bound.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/file_hash.h"
#include "tools/kophost/common/input_file.h"
#include "tools/kophost/common/life_watch.h"
#include "tools/kophost/common/output_file.h"
#include "tools/kophost/common/seconds.h"
#include "tools/kophost/common/stop_cleanup.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/report/report.h"
#include "tools/kophost/trace/trace.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/event_log.h"
#include "tools/hostlib/file_path.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kophost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The parent's own limit is later than the child's, so that the child can
// report its hang itself; the parent's only catches a child that cannot.
constexpr double kChildGraceSeconds = 10;

// Empty lines are dropped before counting, so they do not use up the n. With 15 lines left and n =
// 12 the output starts at index 3; the size is compared first because the unsigned difference
// would wrap for a shorter text.
std::string lastLines(const std::string& text, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    std::string out;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); i++)
        out += (out.empty() ? "" : "\n") + lines[i];
    return out;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string slurpFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The name depends only on the check and the extension, so within one scratch folder a check has
// one result file and one trace file at a time. That suffices because validate runs its checks one
// after the other.
fs::path tempFile(const std::string& check, const char* ext) {
    return scratchFolder() / ("check-" + check + "." + ext);
}

// Quoted for a POSIX shell when it needs it, so the line can be pasted.
std::string shellWord(const std::string& s) {
    // The empty word is quoted as well, since unquoted it would vanish from the command line.
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./:=+,@%") == std::string::npos)
        return s;
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The options that shape a check, as the command line gives them.
std::vector<std::string> checkOptions(const ValidateSettings& s) {
    // Used both for the child's arguments and for the reproduce line, so the two cannot drift
    // apart. A setting that shapes a check has to be added here, or the child runs without it.
    std::vector<std::string> o;
    if (!s.componentPath.empty())
        o.insert(o.end(), {"--component-path", s.componentPath});
    // Compared with a default-constructed ValidateSettings, so a changed default needs no change
    // here and the reproduce line stays short.
    if (s.skin != ValidateSettings().skin)
        o.insert(o.end(), {"--skin", s.skin});
    if (s.timeoutSeconds != ValidateSettings().timeoutSeconds)
        o.insert(o.end(), {"--timeout", secondsText(s.timeoutSeconds)});
    if (s.callTimeoutSeconds > 0)
        o.insert(o.end(), {"--call-timeout", secondsText(s.callTimeoutSeconds)});
    if (s.traceSweep)
        o.emplace_back("--trace-sweep");
    return o;
}

// The check's name goes in unquoted, while the module path and the options pass through shellWord.
// The trace option is added here because checkOptions leaves it out.
std::string reproduceCommand(const ValidateSettings& s, const std::string& check) {
    std::string cmd = "kophost validate " + shellWord(s.modulePath) + " --check " + check;
    for (const std::string& o : checkOptions(s))
        cmd += " " + shellWord(o);
    return cmd + " --trace " + check + ".jsonl";
}

// What the crash guard printed on the child's standard error: the ending
// and the calls in flight.
void endingFromReport(const std::string& err, CheckResult& r) {
    // Reads line by line with one bit of state: whether the lines just read belong to a list of
    // calls in flight. Text the module printed before or after the report is passed over.
    std::istringstream in(err);
    bool inFlight = false;
    for (std::string l; std::getline(in, l);) {
        for (const char* head : {"crash: ", "timeout: ", "slow: "})
            if (l.rfind(head, 0) == 0) {
                // A later headline replaces the earlier ending and its calls, so the last report
                // on the stream is the one that counts.
                r.ending = l.substr(std::char_traits<char>::length(head));
                r.inFlight.clear();
                inFlight = false;
            }
        if (l == "  in flight (outermost first):") {
            inFlight = true;
        } else if (inFlight && l.rfind("    ", 0) == 0) {
            // Only the four columns of indent are cut; deeper indentation stays in the text. The
            // first line with less indent ends the list.
            r.inFlight.push_back(l.substr(4));
        } else {
            inFlight = false;
        }
    }
}

// The label of an ending in the readable report and JUnit's.
const char* endingLabel(const std::string& status) {
    // Whatever is neither TIMEOUT nor SLOW gets the crash label, so call this only for results
    // that have an ending.
    return status == "TIMEOUT" ? "timeout: " : status == "SLOW" ? "slow: " : "crash: ";
}

// *atBound is set when the command's bound stopped the check (no result then).
CheckResult runInChild(const ValidateSettings& settings, const CheckInfo& info,
                       const fs::path& traceFile, bool& atBound) {
    const fs::path resultFile = tempFile(info.name, "json");
    const RemoveOnStop cleanup({resultFile});
    // The check runs in this same program, started again with --run-check. A crash or a hang of
    // the module then costs one check and not the whole run, and the result comes back through the
    // file.
    std::vector<std::string> argv = {selfPath(),
                                     "validate",
                                     settings.modulePath,
                                     "--run-check",
                                     info.name,
                                     "--result",
                                     hostlib::utf8OfPath(resultFile)};
    for (const std::string& o : checkOptions(settings))
        argv.push_back(o);
    // The child gets the check's own file and not the user's trace path, which validate fills
    // itself once the check has ended.
    if (!traceFile.empty()) {
        argv.push_back("--trace");
        argv.push_back(hostlib::utf8OfPath(traceFile));
    }
    const double callSeconds = callLimit(settings.callTimeoutSeconds, settings.timeoutSeconds);
    // The budget, then the rest of the limit of a call in flight when it ran out.
    const ChildResult child =
        runChild(argv, settings.timeoutSeconds + callSeconds + kChildGraceSeconds);
    atBound = child.stoppedAtBound;
    CheckResult r;
    r.name = info.name;
    r.title = info.title;
    std::string text;
    // A child that died early leaves no file or a cut one. Both fail to parse, and that is what
    // makes reported false below.
    std::ifstream in(resultFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Closed before the removal, because Windows does not delete a file that is open here.
    in.close();
    std::error_code ec;
    fs::remove(resultFile, ec);
    const json j = json::parse(text, nullptr, false);
    const bool reported = !j.is_discarded() && j.is_object();
    // The order of the cases matters: a child that never started has neither result nor output to
    // look at, and one that ran out of time but did write its result falls through to the last
    // case, where the result counts.
    if (!child.started) {
        r.status = "FAIL";
        r.failures.push_back(child.error);
    } else if (child.timedOut && !reported) {
        // The child could not even report its own hang.
        r.status = "TIMEOUT";
        // A default that endingFromReport replaces when the child's standard error holds a
        // headline, so the failure text built afterwards uses the better of the two.
        r.ending = "no answer within " + secondsText(callSeconds) + " s";
        endingFromReport(child.err, r);
        r.failures.push_back(r.ending + " (a hang); the check's process was ended");
    } else if (!reported) {
        r.status = "CRASH";
        endingFromReport(child.err, r);
        // No headline from the crash guard, so the exit code is all there is to say about the
        // ending.
        if (r.ending.empty())
            r.ending = exitCodeText(child.exitCode);
        r.failures.push_back("the check's process ended with " + exitCodeText(child.exitCode) +
                             " before it reported");
    } else {
        // This replaces the whole result, so the name and title set above are lost and set again
        // from the check list.
        r = checkFromJson(j);
        r.name = info.name;
        r.title = info.title;
        // runCheckInProcess returns 0 for a check that passed. Another code beside a passing
        // result means that the process went wrong after writing it, for instance while it was
        // shutting down.
        if (child.exitCode != 0 && r.passed()) {
            r.status = "FAIL";
            r.failures.push_back("the check's process ended with exit code " +
                                 std::to_string(child.exitCode));
        }
    }
    // The crash guard's report is in the result already when the child
    // wrote one; otherwise its last words may say more (a sanitizer's).
    if (!reported && (r.status == "CRASH" || r.status == "TIMEOUT" || r.status == "SLOW")) {
        // Twelve lines, so that a long log on standard error does not bury the report.
        const std::string tail = lastLines(child.err, 12);
        if (!tail.empty())
            r.failures.push_back("its last words:\n" + tail);
    }
    // The parent's measure replaces the child's own, so it includes starting and ending the
    // process, and it exists for a child that reported nothing.
    r.seconds = child.seconds;
    return r;
}

// The label stands before the first line only; further lines are indented by its length, so a text
// of several lines stays in one column. An empty text prints nothing.
void printLines(std::ostream& out, const char* label, const std::string& text) {
    std::istringstream lines(text);
    bool first = true;
    for (std::string l; std::getline(lines, l);) {
        out << "        " << (first ? label : std::string(std::strlen(label), ' ')) << l << "\n";
        first = false;
    }
}

void printResult(std::ostream& out, const CheckResult& r) {
    char head[200];
    // snprintf cuts a head that is longer than the buffer instead of writing past it, so a very
    // long title loses its end and the time after it.
    std::snprintf(head, sizeof head, "  %-4s  %-17s %s (%.1f s)", r.status.c_str(), r.name.c_str(),
                  r.title.c_str(), r.seconds);
    out << head << "\n";
    if (!r.ending.empty())
        printLines(out, endingLabel(r.status), r.ending);
    for (const std::string& f : r.inFlight)
        printLines(out, "in flight: ", f);
    for (const std::string& f : r.failures)
        printLines(out, "fail: ", f);
    for (const std::string& i : r.info)
        printLines(out, "info: ", i);
    if (!r.reproduce.empty())
        out << "        reproduce with: " << r.reproduce << "\n";
    // Flushed after each check, so that a result can be read while the next check is still
    // running, even when the output goes to a pipe.
    out.flush();
}

// Each comparison adds 0 or 1. A status that is none of these six is counted nowhere, so a new one
// needs a field here and a place in the exit code of validate.
struct Counts {
    int pass = 0, fail = 0, skip = 0, crash = 0, timeout = 0, slow = 0;
    explicit Counts(const std::vector<CheckResult>& results) {
        for (const CheckResult& r : results) {
            pass += r.status == "PASS";
            fail += r.status == "FAIL";
            skip += r.status == "SKIP";
            crash += r.status == "CRASH";
            timeout += r.status == "TIMEOUT";
            slow += r.status == "SLOW";
        }
    }
};

json reportJson(const ValidateSettings& s, const std::vector<CheckResult>& results,
                const std::string& loadError) {
    const FileHash hash = hashFile(s.modulePath);
    const Counts n(results);
    // applyRerunFailed reads this back, so the key names and the version are a contract with it: a
    // version raised here and not in its kReportVersion makes it refuse the report. Values that
    // are not known are null rather than "". callTimeoutSeconds is the limit in force, not the
    // option as given.
    json report = {
        {"format", "kophost-validate"},
        {"version", 2},
        {"tool", {{"name", "kophost"}, {"version", kVersion}}},
#if defined(_WIN32)
        {"host", "win32"},
#else
        {"host", "native"},
#endif
        {"module", s.modulePath},
        {"moduleFile",
         {{"path", absolutePath(s.modulePath)},
          {"sha256", hash.sha256.empty() ? json(nullptr) : json(hash.sha256)},
          {"bytes", hash.sha256.empty() ? json(nullptr) : json(hash.bytes)}}},
        {"settings",
         {{"componentPath", s.componentPath.empty() ? json(nullptr) : json(s.componentPath)},
          {"skin", s.skin},
          {"timeoutSeconds", s.timeoutSeconds},
          {"callTimeoutSeconds", callLimit(s.callTimeoutSeconds, s.timeoutSeconds)},
          {"timeSeconds", s.timeSeconds > 0 ? json(s.timeSeconds) : json(nullptr)}}},
        {"loadError", loadError.empty() ? json(nullptr) : json(loadError)},
        {"rerunOf",
         s.rerunReport.empty()
             ? json(nullptr)
             : json({{"report", s.rerunReport},
                     {"sha256", s.rerunSha256.empty() ? json(nullptr) : json(s.rerunSha256)}})},
        {"checks", json::array()},
        {"summary",
         {{"total", results.size()},
          {"pass", n.pass},
          {"fail", n.fail},
          {"skip", n.skip},
          {"crash", n.crash},
          {"timeout", n.timeout},
          {"slow", n.slow}}},
    };
    // Kept in the order run, which timeBoundJson and the JUnit cases follow.
    for (const CheckResult& r : results)
        report["checks"].push_back(toJson(r));
    return report;
}

// The bound, the check it stopped (null: it came between two checks) and the
// checks that did not run.
json timeBoundJson(const ValidateSettings& s, const std::vector<std::string>& selected,
                   size_t ended, const std::string& stoppedIn) {
    // ended is the number of results, and since results come in the order of selected it is also
    // the index of the first check without one. With A, B, C and D selected, two ended and C
    // stopped, notRun is C and D.
    json notRun = json::array();
    for (size_t i = ended; i < selected.size(); i++)
        notRun.push_back(selected[i]);
    return {{"seconds", s.timeSeconds},
            {"stoppedIn", stoppedIn.empty() ? json(nullptr) : json(stoppedIn)},
            {"notRun", notRun}};
}

// Now, in UTC, as JUnit's timestamp attribute wants it.
std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#if defined(_WIN32)
    // The Windows function takes the same two arguments in the opposite order from gmtime_r.
    gmtime_s(&t, &now);
#else
    gmtime_r(&now, &t);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
    return buf;
}

// Writes text to path ("-": standard output); "" or why it could not.
std::string writeReport(const std::string& path, const char* what, const std::string& text) {
    // Success is judged at close, not after the write, because buffered data may fail to reach the
    // disk only then.
    OutputFile file;
    if (file.open(path, what))
        file.write(text);
    return file.close() ? "" : file.error();
}

} // namespace

// Text from a module may hold bytes that are not UTF-8, on which dump throws by default. With
// replace they become U+FFFD, so the report still gets written, also from within the crash hook.
std::string jsonText(const json& j, int indent) {
    return j.dump(indent, ' ', false, json::error_handler_t::replace) + "\n";
}

// The child's side of runInChild. The result leaves through write on one of two ways: from the
// crash hook when the process ends inside the check, or at the bottom when the check returns. The
// exit code only backs up what the file says.
int runCheckInProcess(const std::string& name, const ValidateSettings& settings,
                      const std::string& resultPath) {
    CheckResult r;
    const auto start = std::chrono::steady_clock::now();
    // Takes r by reference and writes it as it stands at the time of the call, replacing the
    // file's earlier content.
    auto write = [&] {
        std::ofstream out(hostlib::pathFromUtf8(resultPath), std::ios::binary);
        out << jsonText(toJson(r));
    };
    // A crash or the time limit ends the process inside the check; what
    // it found so far is written with the ending. The watchdog's headline
    // is the hook's text for a hang; a crash gives its description.
    static const std::string kTimeoutHead = "timeout: ", kSlowHead = "slow: ";
    hostlib::setCrashHook([&](const std::string& what) {
        // The prefix decides: "slow: x" gives SLOW with the ending x, "timeout: x" gives TIMEOUT
        // with x, and other text is a crash, kept whole.
        const bool slow = what.rfind(kSlowHead, 0) == 0;
        const bool hang = slow || what.rfind(kTimeoutHead, 0) == 0;
        r.status = slow ? "SLOW" : hang ? "TIMEOUT" : "CRASH";
        r.ending = slow   ? what.substr(kSlowHead.size())
                   : hang ? what.substr(kTimeoutHead.size())
                          : what;
        // Its static constructors crashed: no check can run on it.
        if (!hang && hostlib::modulePhase() == hostlib::ModulePhase::Loading) {
            // loadError is what makes the parent end the battery after this check, so it is set
            // only for a crash while loading, not for a hang there.
            r.status = "FAIL";
            r.loadError = what;
            r.failures.push_back(what);
        }
        // There may be no active log yet, for example when the crash comes before the check has
        // set one up; the list then stays empty.
        if (hostlib::EventLog* log = hostlib::activeLog())
            r.inFlight = log->inFlight();
        // Says outright that no call was open, so that an empty list is not taken for lost data. A
        // slow check is stopped between calls, where that is normal.
        if (r.inFlight.empty() && r.loadError.empty() && !slow)
            r.failures.push_back(hostlib::noCallInFlightText());
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        write();
    });
    // Installed after the hook is set and before the check starts, so a crash while the module
    // loads is already reported through it.
    hostlib::installCrashGuard();
    // A call that does not answer is a hang in it (TIMEOUT); a budget that
    // runs out while every call answers is a slow check (SLOW), stopped at
    // its next call.
    TimeLimits limits;
    limits.noun = "check";
    limits.budgetSeconds = settings.timeoutSeconds;
    limits.callSeconds = callLimit(settings.callTimeoutSeconds, settings.timeoutSeconds);
    // The first callback is for a call that hangs, the second for a spent budget. Both put on the
    // headline that the hook above and endingFromReport look for, so the prefixes must stay the
    // same in all of these places.
    LifeWatch::start(
        limits,
        [](const std::string& ending) {
            hostlib::endWithReport(kTimeoutHead + ending, kExitTimeout);
        },
        [](const std::string& ending) { hostlib::endWithReport(kSlowHead + ending, kExitSlow); });
    // r is filled in place and not returned, so the hook finds the failures gathered up to the
    // moment of a crash.
    runCheck(name, settings, settings.tracePath, r);
    // Its last call answered after the budget ran out: what it found stays,
    // and a check that found nothing wrong did not pass either.
    if (LifeWatch::spent()) {
        // A FAIL keeps its status, since what it found weighs more than the time; the slowness is
        // then added as one more failure.
        if (r.status == "PASS" || r.status == "SKIP") {
            r.status = "SLOW";
            r.ending = LifeWatch::slowText();
        } else {
            r.failures.push_back(LifeWatch::slowText());
        }
    }
    // Stopped before the result is written, so that a limit running out meanwhile does not set off
    // the hook on the same file.
    LifeWatch::stop();
    write();
    return r.passed() ? 0 : 1;
}

std::vector<std::string> checksToRun(const ValidateSettings& settings) {
    std::vector<std::string> names = selectChecks(settings.checks, settings.skips);
    // Intersects the selection with the report's checks and keeps the selection's order: A, B, C
    // against C, A gives A, C. The test is on rerunReport and not on rerunChecks, because an
    // earlier run in which everything passed must give no checks, not all of them.
    if (!settings.rerunReport.empty())
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string& n) {
                                       return std::find(settings.rerunChecks.begin(),
                                                        settings.rerunChecks.end(),
                                                        n) == settings.rerunChecks.end();
                                   }),
                    names.end());
    return names;
}

// Output paths are tried first, so that a long run does not end with nowhere to put its result.
// Then the checks run one by one, and the readable summary, the reports and the page are made from
// the same results. A stop or the bound ends the loop early but still leads through all of that.
int validate(const ValidateSettings& settings) {
    const std::string& jsonPath = settings.jsonPath;
    for (const auto& [path, what] :
         {std::pair{&jsonPath, "report"}, std::pair{&settings.junitPath, "JUnit report"}}) {
        // "-" is standard output and has no path to test.
        if (path->empty() || *path == "-")
            continue;
        if (const std::string err = outputPathProblem(*path, what); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    if (!settings.tracePath.empty()) {
        if (const std::string err = outputPathProblem(settings.tracePath, "trace"); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    const std::string& htmlPath = settings.htmlPath;
    // The page is a whole HTML document, and a second report on the same stream would spoil both.
    if (htmlPath == "-" && (jsonPath == "-" || settings.junitPath == "-")) {
        std::cerr << "kophost: --html - and another report on standard output cannot both be "
                     "written there\n";
        return kExitUsage;
    }
    if (const std::string err = reportPathProblem(htmlPath.empty() ? "-" : htmlPath);
        !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        return kExitCannotUse;
    }
    // With a report, the page or the trace on standard output, the readable
    // report must not mix into it.
    std::ostream& out =
        jsonPath == "-" || settings.junitPath == "-" || htmlPath == "-" || settings.tracePath == "-"
            ? std::cerr
            : std::cout;
    // The page shows each check's trace.
    const bool keepTraces = settings.coverage || !htmlPath.empty();
    std::vector<TraceInput> pageTraces;
    // The user's trace is written here, from the check's own file, so that
    // a write that fails is seen (the check's process cannot say so) and
    // "-" can be standard output.
    OutputFile userTrace;
    std::string writeError;
    out << "kophost validate " << settings.modulePath << "\n";
    // --time bounds the whole command: the check in flight then is stopped.
    setCommandBound(settings.timeSeconds);
    bool atBound = false;
    std::string stoppedIn; // the check the bound stopped, if one was running
    // Stopped from outside: the checks that ended are reported, marked so.
    setStopMode(StopMode::Interrupt);
    // Fixed once for the run: as long as the module loads, results[i] belongs to selected[i], and
    // the counts and lists of checks not run below depend on it.
    const std::vector<std::string> selected = checksToRun(settings);
    if (!settings.rerunReport.empty()) {
        out << "rerun of " << settings.rerunReport << ": " << selected.size()
            << " check(s) that did not pass there\n";
        const std::string now = hashFile(settings.modulePath).sha256;
        // Without both hashes nothing can be said about the build, so the note is left out rather
        // than guessed.
        if (!settings.rerunSha256.empty() && !now.empty() && now != settings.rerunSha256)
            out << "note: the module is not the build that report was made on (sha256 "
                << settings.rerunSha256.substr(0, 12) << "... there, " << now.substr(0, 12)
                << "... now)\n";
    }
    std::vector<CheckResult> results;
    std::vector<TraceRecord> allTraces;
    std::string loadError;
    for (const std::string& name : selected) {
        CheckInfo info{};
        for (const CheckInfo& c : checkList())
            if (name == c.name)
                info = c;
        const bool ownTrace = !settings.tracePath.empty();
        // An empty path means that nobody needs a trace, and runInChild then passes no --trace to
        // the child.
        const fs::path traceFile =
            ownTrace || keepTraces ? tempFile(info.name, "jsonl") : fs::path();
        const RemoveOnStop cleanup(traceFile.empty() ? std::vector<fs::path>()
                                                     : std::vector<fs::path>{traceFile});
        // Looked at before a check is started, so stoppedIn stays empty when the bound falls
        // between two checks and the report gives null for it.
        if (boundReached()) {
            atBound = true;
            break;
        }
        CheckResult r = runInChild(settings, info, traceFile, atBound);
        // Comes before anything is read from r: a process ended from outside looks like a crash,
        // and would otherwise be reported as one.
        if (stopRequested())
            break; // its process was ended by the stop: no result
        if (atBound) {
            stoppedIn = name;
            break; // ended at the bound: no result
        }
        // Done before the load error is looked at, so the trace of a module that failed to load
        // reaches the user too.
        if (ownTrace) {
            if (userTrace.open(settings.tracePath, "trace"))
                userTrace.write(slurpFile(traceFile));
            // Only the first write error is kept. The remaining checks still run and are printed,
            // and the error decides the exit code at the end.
            if (!userTrace.close() && writeError.empty())
                writeError = userTrace.error();
        }
        if (!r.loadError.empty()) {
            // Every check would fail the same way: one result says it.
            loadError = r.loadError;
            // Results of checks that ended before are dropped too, so the reports show the load
            // error alone and the counts are zero.
            results.clear();
            break;
        }
        if (settings.coverage) {
            std::ifstream t(traceFile, std::ios::binary);
            std::vector<TraceRecord> recs;
            std::string err;
            // A trace that cannot be read adds nothing to the coverage and does not fail the run.
            if (t && readTrace(t, recs, err))
                allTraces.insert(allTraces.end(), recs.begin(), recs.end());
        }
        if (!htmlPath.empty() && !traceFile.empty()) {
            TraceInput t;
            // An empty answer means that the trace was loaded. Its name is set from the check, and
            // without a trace of the user's own the path shows that name as well, since the
            // scratch file is deleted just below.
            if (loadTrace(hostlib::utf8OfPath(traceFile), t).empty()) {
                t.name = std::string(info.name) + ".jsonl";
                t.path = ownTrace ? settings.tracePath : t.name;
                pageTraces.push_back(std::move(t));
            }
        }
        // Removed only now, after the user's copy, the coverage and the page have read it.
        if (!traceFile.empty()) {
            std::error_code ec;
            fs::remove(traceFile, ec);
        }
        // Has to come before printResult and push_back, so that the line appears on the screen and
        // in the reports alike.
        if (!r.passed())
            r.reproduce = reproduceCommand(settings, r.name);
        printResult(out, r);
        results.push_back(r);
    }
    const Counts n(results);
    if (!loadError.empty()) {
        out << "  FAIL  load              the module cannot be loaded\n";
        printLines(out, "fail: ", loadError);
        out << "summary: the module cannot be loaded; no check ran\n";
    } else {
        if (stopRequested())
            out << "summary: interrupted by " << stopName() << " after " << results.size() << " of "
                << selected.size() << " checks\n";
        if (atBound) {
            out << "summary: stopped at the --time bound of " << secondsText(settings.timeSeconds)
                << " s after " << results.size() << " of " << selected.size()
                << " checks; not run:";
            // Starts at the first check without a result, which is the stopped one if a check was
            // running; the rest were not begun.
            for (size_t i = results.size(); i < selected.size(); i++)
                out << " " << selected[i] << (selected[i] == stoppedIn ? " (stopped)" : "");
            out << "\n";
        }
        out << "summary: " << results.size() << " checks: " << n.pass << " PASS, " << n.fail
            << " FAIL, " << n.skip << " SKIP, " << n.crash << " CRASH, " << n.timeout << " TIMEOUT";
        if (n.slow > 0)
            out << ", " << n.slow << " SLOW";
        out << "\n";
    }
    if (settings.coverage && loadError.empty())
        out << coverageReport(allTraces);
    out.flush();
    if (!jsonPath.empty() || !settings.junitPath.empty()) {
        json report = reportJson(settings, results, loadError);
        // Both keys are added here because reportJson knows only the results. They tell
        // applyRerunFailed that checks missing from the list did not pass.
        report["interrupted"] = stopRequested() ? json(stopName()) : json(nullptr);
        report["timeBound"] =
            atBound ? timeBoundJson(settings, selected, results.size(), stoppedIn) : json(nullptr);
        // After a failed write, of the trace or of an earlier report, the later files are not
        // tried, so the message names the first cause.
        if (!jsonPath.empty() && writeError.empty())
            writeError = writeReport(jsonPath, "report", jsonText(report));
        if (!settings.junitPath.empty() && writeError.empty())
            writeError =
                writeReport(settings.junitPath, "JUnit report", junitXml(report, utcTimestamp()));
    }
    if (!writeError.empty()) {
        sayWriteError(writeError);
        return kExitWriteFailed;
    }
    if (!htmlPath.empty()) {
        ReportData page;
        page.addValidate(reportJson(settings, results, loadError), "validate");
        for (const TraceInput& t : pageTraces)
            page.addTrace(t);
        // Called once the results and the traces are all in the page, so that there is something
        // on both sides to connect.
        page.link();
        if (const std::string err = writeReportPage(page, htmlPath); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    // The order sets which reason wins: a stop from outside comes before a load error, that before
    // the time bound, and that before the checks' own verdict. A run with a FAIL that hit the
    // bound therefore answers kExitTimeBound.
    if (stopRequested())
        return stopExitCode();
    if (!loadError.empty())
        return kExitCannotUse;
    if (atBound)
        return kExitTimeBound;
    // SKIP does not make the run negative, and a run with no checks selected, such as a rerun of a
    // report where everything passed, answers kExitOk.
    return n.fail + n.crash + n.timeout + n.slow == 0 ? kExitOk : kExitNegative;
}

} // namespace kophost
