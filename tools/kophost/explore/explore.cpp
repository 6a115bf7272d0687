// tools/kophost/explore/explore: children, shrinking, the summary.
#include "tools/kophost/explore/explore.h"

#include "tools/kophost/report/report.h"

#include "tools/kophost/common/child_process.h"
#include "tools/kophost/common/command_bound.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/file_hash.h"
#include "tools/kophost/common/output_file.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/common/seconds.h"
#include "tools/kophost/common/stop_cleanup.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/explore/explore_gen.h"
#include "tools/kophost/explore/explore_judge.h"
#include "tools/kophost/validate/validate.h"

#include "tools/hostlib/file_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace kophost {

namespace fs = std::filesystem;
using hostlib::pathFromUtf8;
using hostlib::utf8OfPath;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path tempPath(const std::string& what) {
    static std::atomic<int> counter{0}; // candidates run from several threads
    const auto stamp = Clock::now().time_since_epoch().count();
    // In this process's scratch folder, which goes when it is stopped.
    return scratchFolder() /
           ("kophost-explore-" + std::to_string(stamp) + "-" + std::to_string(counter++) + what);
}

// The options every child needs to lead the same lives.
std::vector<std::string> childArgs(const ExploreOptions& o) {
    std::vector<std::string> a = {selfPath(),
                                  "explore",
                                  o.bench.modulePath,
                                  "--seed",
                                  std::to_string(o.seed),
                                  "--timeout",
                                  secondsText(o.timeout)};
    if (o.callTimeout > 0) {
        a.push_back("--call-timeout");
        a.push_back(secondsText(o.callTimeout));
    }
    if (!o.bench.componentPath.empty()) {
        a.push_back("--component-path");
        a.push_back(o.bench.componentPath);
    }
    return a;
}

TimeLimits lifeLimits(const ExploreOptions& o) {
    TimeLimits l;
    l.budgetSeconds = o.timeout;
    l.callSeconds = callLimit(o.callTimeout, o.timeout);
    return l;
}

// The longest one life can take: its budget, then the rest of the limit of
// a call in flight when the budget ran out.
double lifeSeconds(const ExploreOptions& o) {
    return o.timeout + callLimit(o.callTimeout, o.timeout);
}

std::string hostName() {
#if defined(_WIN32)
    return "win32";
#else
    return "native";
#endif
}

struct LifeResult {
    uint64_t life = 0;
    Verdict verdict;
};

// Runs lives [first, first + count) in one child; answers those it reported
// (a life the child died in without a word is made a crash here).
std::vector<LifeResult> runBatch(const ExploreOptions& o, uint64_t first, uint64_t count,
                                 std::string& error) {
    const fs::path results = tempPath(".jsonl");
    std::vector<std::string> argv = childArgs(o);
    for (const std::string& a : {std::string("--batch"), std::to_string(first),
                                 std::to_string(count), std::string("--results"), results.string()})
        argv.push_back(a);
    // The child keeps each life to its time limit; this one is only a backstop.
    const ChildResult child = runChild(argv, lifeSeconds(o) * double(count) + 30);
    std::vector<LifeResult> out;
    std::istringstream in(slurp(results));
    std::error_code ec;
    fs::remove(results, ec);
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            continue;
        LifeResult r;
        r.life = j.value("life", uint64_t(0));
        if (j.contains("verdict"))
            r.verdict = verdictFromJson(j["verdict"]);
        else
            r.verdict.findings = j.value("findings", std::map<std::string, int>{});
        out.push_back(r);
    }
    if (!child.started) {
        error = child.error;
        return out;
    }
    // Stopped at the command's bound: the lives after these did not run.
    if (child.stoppedAtBound)
        return out;
    const uint64_t next = out.empty() ? first : out.back().life + 1;
    if (next < first + count && (out.empty() || !out.back().verdict.failed())) {
        LifeResult r;
        r.life = next;
        r.verdict.kind = child.timedOut ? "hang" : "crash";
        r.verdict.detail = child.timedOut
                               ? "the child process did not answer"
                               : "the child process ended with exit code " +
                                     std::to_string(child.exitCode) + " without a report";
        r.verdict.executed = generateLife(o.seed, next);
        out.push_back(r);
    }
    return out;
}

// One script in a child of its own. Stopped at the command's bound, it
// answers no verdict (and *cut is set).
Verdict runScriptAlone(const ExploreOptions& o, const std::vector<std::string>& lines,
                       const std::string& tracePath = "", bool* cut = nullptr) {
    const fs::path script = tempPath(".kop"), results = tempPath(".json");
    {
        std::ofstream s(script, std::ios::binary);
        for (const std::string& l : lines)
            s << l << "\n";
    }
    std::vector<std::string> argv = childArgs(o);
    for (const std::string& a : {std::string("--script-child"), utf8OfPath(script),
                                 std::string("--results"), utf8OfPath(results)})
        argv.push_back(a);
    if (!tracePath.empty()) {
        argv.push_back("--trace");
        argv.push_back(tracePath);
    }
    const ChildResult child = runChild(argv, lifeSeconds(o) + 30);
    const json j = json::parse(slurp(results), nullptr, false);
    std::error_code ec;
    fs::remove(script, ec);
    fs::remove(results, ec);
    Verdict v;
    if (child.stoppedAtBound) {
        if (cut != nullptr)
            *cut = true;
        return v;
    }
    if (!j.is_discarded() && j.is_object())
        return verdictFromJson(j);
    v.kind = child.timedOut ? "hang" : "crash";
    v.detail = child.started ? "the child process ended with exit code " +
                                   std::to_string(child.exitCode) + " without a report"
                             : child.error;
    v.executed = lines;
    return v;
}

// Lines up to and including the one where the failure showed.
std::vector<std::string> cutAtFailure(const Verdict& v) {
    std::vector<std::string> lines = v.executed;
    if (v.line >= 0 && size_t(v.line) + 1 < lines.size())
        lines.resize(size_t(v.line) + 1);
    return lines;
}

class Shrinker {
public:
    Shrinker(const ExploreOptions& o, std::string signature)
        : o_(o), signature_(std::move(signature)) {}

    // Answers the smallest failing lines found.
    std::vector<std::string> shrink(std::vector<std::string> lines) {
        lines = ddmin(std::move(lines));
        lines = plainerArguments(std::move(lines));
        // Removing plainer lines may work now.
        lines = ddmin(std::move(lines));
        return lines;
    }
    int candidates() const { return tried_; }
    // The command's bound ended the shrinking before it was done.
    bool cutShort() const { return cut_; }

private:
    // Fails the same way? Then `out` holds the lines that ran, cut at the failure.
    bool test(const std::vector<std::string>& cand, std::vector<std::string>& out) {
        if (done())
            return false;
        tried_++;
        const Verdict v = runScriptAlone(o_, cand, "", &cut_);
        if (!v.failed() || v.signature() != signature_)
            return false;
        out = cutAtFailure(v);
        return true;
    }

    // Runs the candidates, up to --jobs at a time; answers the index of the
    // first (in order, whatever finished first) that fails the same way.
    size_t firstFailing(const std::vector<std::vector<std::string>>& cands,
                        std::vector<std::string>& out) {
        const size_t jobs = size_t(std::max(1, o_.jobs));
        for (size_t from = 0; from < cands.size(); from += jobs) {
            const size_t to = std::min(cands.size(), from + jobs);
            std::vector<Verdict> got(to - from);
            std::vector<char> ran(to - from, 0);
            std::vector<std::thread> threads;
            std::vector<char> cut(to - from, 0);
            for (size_t i = from; i < to; i++) {
                if (done())
                    break;
                tried_++;
                ran[i - from] = 1;
                threads.emplace_back([this, &cands, &got, &cut, i, from] {
                    bool c = false;
                    got[i - from] = runScriptAlone(o_, cands[i], "", &c);
                    cut[i - from] = c ? 1 : 0;
                });
            }
            for (std::thread& t : threads)
                t.join();
            if (std::find(cut.begin(), cut.end(), 1) != cut.end())
                cut_ = true;
            for (size_t i = from; i < to; i++)
                if (ran[i - from] != 0 && got[i - from].failed() &&
                    got[i - from].signature() == signature_) {
                    out = cutAtFailure(got[i - from]);
                    return i;
                }
            if (done())
                break;
        }
        return cands.size();
    }

    std::vector<std::string> ddmin(std::vector<std::string> lines) {
        size_t n = 2;
        while (lines.size() >= 2 && !done()) {
            const size_t chunk = (lines.size() + n - 1) / n;
            std::vector<std::vector<std::string>> cands;
            for (size_t start = 0; start < lines.size(); start += chunk) {
                std::vector<std::string> cand(lines.begin(), lines.begin() + long(start));
                cand.insert(cand.end(), lines.begin() + long(std::min(lines.size(), start + chunk)),
                            lines.end());
                if (!cand.empty())
                    cands.push_back(std::move(cand));
            }
            std::vector<std::string> got;
            const size_t hit = firstFailing(cands, got);
            if (hit < cands.size() && got.size() < lines.size()) {
                lines = got;
                n = std::max<size_t>(n - 1, 2);
                continue;
            }
            if (n >= lines.size())
                break;
            n = std::min(lines.size(), n * 2);
        }
        // A life of one line may still be a life of none (a leak at the end).
        if (lines.size() == 1) {
            std::vector<std::string> got;
            if (test({}, got))
                lines = got;
        }
        return lines;
    }

    static std::string join(const std::vector<std::string>& words) {
        std::string l = words[0];
        for (size_t i = 1; i < words.size(); i++)
            l += " " + scriptArgText(words[i]);
        return l;
    }

    std::vector<std::string> plainerArguments(std::vector<std::string> lines) {
        for (size_t i = 0; i < lines.size(); i++) {
            std::vector<std::string> words;
            std::string why;
            if (!splitLine(lines[i], words, why) || words.size() < 2)
                continue;
            for (size_t w = words.size(); w-- > 1;) {
                std::vector<std::string> options;
                int32_t v = 0;
                const std::string& a = words[w];
                // Trailing arguments of a message the object does not know.
                int32_t msg = 0;
                if (words[0] == "call" && w == words.size() - 1 && w >= 3 &&
                    parseInt(words[2], msg) && !knownMessage(words[1], msg))
                    options.push_back("");
                if (parseInt(a, v) && v != 0 && v != 1)
                    options = {options.empty() ? "0" : "", "0", "1"};
                else if (a.rfind("str:", 0) == 0 && a.size() > 5)
                    options.push_back("str:x");
                for (const std::string& opt : options) {
                    std::vector<std::string> cw = words;
                    if (opt.empty()) {
                        if (w != words.size() - 1)
                            continue;
                        cw.pop_back();
                    } else {
                        cw[w] = opt;
                    }
                    std::vector<std::string> cand = lines;
                    cand[i] = join(cw);
                    std::vector<std::string> got;
                    if (test(cand, got) && got.size() <= lines.size()) {
                        lines = got;
                        words = cw;
                        break;
                    }
                }
                if (i >= lines.size())
                    return lines;
            }
        }
        return lines;
    }

    bool done() {
        if (boundReached())
            cut_ = true;
        return tried_ >= o_.maxShrinkCandidates || cut_;
    }

    const ExploreOptions& o_;
    std::string signature_;
    int tried_ = 0;
    bool cut_ = false;
};

struct Failure {
    uint64_t life = 0;
    Verdict found;
    int count = 0;
    size_t foundLines = 0;
    std::vector<std::string> shrunk;
    Verdict final;
    std::string script, trace;
    bool triedAlone = false; // run again alone (not when the exploration was stopped first)
    bool reproduced = false;
    int candidates = 0;
    // The command's bound came before the confirmation or the shrinking
    // ended, or before the trace was written.
    bool unconfirmed = false, shrinkCut = false, noTrace = false;
};

// The first line of what happened, for a failure whose place is not known.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string inFolder(const std::string& dir, const std::string& name);

// Takes the first free pair of names explore-SEED[-N].kop and .jsonl in the
// folder for a failure, both made exclusively, so that neither an earlier
// failure nor another exploration into the same folder (now or before) is
// ever overwritten. Answers "" with script open on the .kop file and the
// names in f, or why no name could be made.
std::string reserveNames(const ExploreOptions& o, Failure& f, OutputFile& script) {
    for (int n = 1; n < 100000; n++) {
        const std::string stem =
            "explore-" + std::to_string(o.seed) + (n == 1 ? "" : "-" + std::to_string(n));
        const std::string kop = inFolder(o.outDir, stem + ".kop");
        const std::string jsonl = inFolder(o.outDir, stem + ".jsonl");
        if (!script.open(kop, "script", /*allowStdout=*/false, /*exclusive=*/true)) {
            if (script.exists())
                continue;
            return script.error();
        }
        OutputFile trace;
        if (!trace.open(jsonl, "trace", /*allowStdout=*/false, /*exclusive=*/true)) {
            script.close();
            std::error_code ec;
            fs::remove(pathFromUtf8(kop), ec);
            if (trace.exists())
                continue;
            return trace.error();
        }
        trace.close();
        f.script = kop;
        f.trace = jsonl;
        return "";
    }
    return inFolder(o.outDir, "explore-" + std::to_string(o.seed) + "-*.kop") +
           ": every name is taken";
}

// A file in the folder, spelt with the separator the user's folder uses.
std::string inFolder(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    const char last = dir.back();
    if (last == '/' || last == '\\')
        return dir + name;
    const bool backslashes =
        dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
    return dir + (backslashes ? "\\" : "/") + name;
}

// A word for a shell command line: quoted when it holds anything a shell
// would split or expand.
std::string shellWord(const std::string& w) {
    if (!w.empty() && w.find_first_of(" \t'\"\\$`&|;<>()*?[]#~!{}") == std::string::npos)
        return w;
    std::string out = "'";
    for (char c : w)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string reproduceLine(const ExploreOptions& o, const std::string& script) {
    // The same judge and the same time limit as the lives: a failure that
    // ends nothing by itself (an overrun, a leak) shows, and a hang ends.
    std::string line = "kophost run " + shellWord(o.bench.modulePath) + " --script " +
                       shellWord(script) + " --no-store --judge --timeout " +
                       secondsText(o.timeout);
    if (o.callTimeout > 0)
        line += " --call-timeout " + secondsText(o.callTimeout);
    if (!o.bench.componentPath.empty())
        line += " --component-path " + shellWord(o.bench.componentPath);
    return line;
}

} // namespace

int exploreBatchChild(const ExploreOptions& o, uint64_t first, uint64_t count,
                      const std::string& resultsPath) {
    std::ofstream out(pathFromUtf8(resultsPath), std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "kophost: " << resultsPath << ": cannot write the results\n";
        return kExitCannotUse;
    }
    uint64_t life = first;
    setLastVerdictSink([&](const Verdict& v) {
        out << jsonText(json{{"life", life}, {"verdict", toJson(v)}}, -1);
        out.flush();
    });
    armExploreGuards();
    for (; life < first + count; life++) {
        const Verdict v = judgeLife(o.bench, generateLife(o.seed, life), lifeLimits(o));
        if (v.failed())
            out << jsonText(json{{"life", life}, {"verdict", toJson(v)}}, -1);
        else
            out << jsonText(json{{"life", life}, {"findings", v.findings}}, -1);
        out.flush();
        if (v.failed())
            return kExitNegative;
    }
    return kExitOk;
}

int exploreScriptChild(const ExploreOptions& o, const std::string& scriptPath,
                       const std::string& resultsPath, const std::string& tracePath) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(pathFromUtf8(scriptPath)));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            lines.push_back(l);
    auto write = [&](const Verdict& v) {
        std::ofstream out(pathFromUtf8(resultsPath), std::ios::binary | std::ios::trunc);
        out << jsonText(toJson(v), -1);
    };
    setLastVerdictSink(write);
    armExploreGuards();
    const Verdict v = judgeLife(o.bench, lines, lifeLimits(o), tracePath);
    write(v);
    return v.failed() ? kExitNegative : kExitOk;
}

int explore(const ExploreOptions& o) {
    const auto start = Clock::now();
    const bool toStdout = o.jsonPath == "-" || o.htmlPath == "-";
    if (o.jsonPath == "-" && o.htmlPath == "-") {
        std::cerr << "kophost: --json - and --html - cannot both use standard output\n";
        return kExitUsage;
    }
    if (const std::string err = reportPathProblem(o.htmlPath.empty() ? "-" : o.htmlPath);
        !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        return kExitCannotUse;
    }
    std::ostream& say = toStdout ? std::cerr : std::cout;
    say << "kophost explore " << o.bench.modulePath << " (seed " << o.seed << ")\n";
    // --time bounds all of it: lives, shrinking, writing.
    setCommandBound(o.seconds);
    // Stopped from outside: what was found so far is reported, marked so.
    setStopMode(StopMode::Interrupt);
    std::error_code ec;
    fs::create_directories(pathFromUtf8(o.outDir), ec);
    if (!fs::is_directory(pathFromUtf8(o.outDir), ec)) {
        std::cerr << "kophost: " << o.outDir
                  << ": cannot make the folder for the scripts (--out)\n";
        return kExitCannotUse;
    }

    uint64_t life = 0, runs = 0;
    std::map<std::string, int> findings;
    std::vector<Failure> failures;
    std::string childError;
    uint64_t batch = 16;
    double livesPerSecond = 0;
    auto budgetLeft = [&] {
        if (o.runs >= 0 && int64_t(runs) >= o.runs)
            return false;
        if (o.seconds >= 0 && since(start) >= o.seconds)
            return false;
        return true;
    };
    auto lastProgress = Clock::now();
    bool stop = false;
    while (!stop && budgetLeft()) {
        uint64_t count = batch;
        if (o.runs >= 0)
            count = std::min<uint64_t>(count, uint64_t(o.runs) - runs);
        // No batch that would run far past --time at the last batch's pace.
        if (o.seconds >= 0 && livesPerSecond > 0)
            count = std::max<uint64_t>(
                1, std::min<uint64_t>(count,
                                      uint64_t(livesPerSecond * (o.seconds - since(start))) + 1));
        const auto t0 = Clock::now();
        const std::vector<LifeResult> got = runBatch(o, life, count, childError);
        if (stopRequested())
            break; // the batch's process was ended by the stop
        // Ended at the bound: the lives it reported count, the rest did not run.
        const bool atBound = boundReached();
        if (atBound)
            stop = true;
        if (got.empty() && atBound)
            break;
        if (got.empty()) {
            std::cerr << "kophost: explore: the child process ran no life"
                      << (childError.empty() ? "" : ": " + childError) << "\n";
            return kExitCannotUse;
        }
        for (const LifeResult& r : got) {
            runs++;
            life = r.life + 1;
            for (const auto& [k, n] : r.verdict.findings)
                findings[k] += n;
            if (!r.verdict.failed())
                continue;
            if (r.verdict.kind == "load") {
                std::cerr << "kophost: " << r.verdict.detail << "\n";
                return kExitCannotUse;
            }
            auto same = std::find_if(failures.begin(), failures.end(), [&](const Failure& f) {
                return f.found.signature() == r.verdict.signature();
            });
            if (same != failures.end()) {
                same->count++;
            } else {
                Failure f;
                f.life = r.life;
                f.found = r.verdict;
                f.count = 1;
                failures.push_back(f);
                say << "  FAIL  life " << r.life << ": " << r.verdict.named() << "\n";
            }
            if (!o.keepGoing)
                stop = true;
        }
        // Batches of about a second: short enough for progress, long enough
        // that starting processes costs little.
        const double took = since(t0);
        livesPerSecond = took > 0 ? double(got.size()) / took : 0;
        if (took < 0.5 && batch < 4096)
            batch *= 2;
        else if (took > 2 && batch > 1)
            batch /= 2;
        if (since(lastProgress) >= 1 || stop || !budgetLeft()) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "explore: %llu runs, %zu failure(s), seed %llu, life %llu, %.1f s\n",
                          static_cast<unsigned long long>(runs), failures.size(),
                          static_cast<unsigned long long>(o.seed),
                          static_cast<unsigned long long>(life), since(start));
            std::cerr << line;
            lastProgress = Clock::now();
        }
    }
    const double exploreSeconds = since(start);

    std::string writeError;
    for (Failure& f : failures) {
        if (stopRequested()) {
            // Not shrunk or written: each run of it would be stopped too.
            f.shrunk = f.found.executed;
            f.foundLines = f.shrunk.size();
            continue;
        }
        f.foundLines = f.found.executed.size();
        // Alone, in a fresh process: the same failure, or it needs earlier lives.
        bool cut = boundReached();
        const Verdict alone = cut ? Verdict() : runScriptAlone(o, f.found.executed, "", &cut);
        f.unconfirmed = cut;
        f.triedAlone = !cut;
        f.reproduced = alone.failed() && alone.signature() == f.found.signature();
        std::vector<std::string> lines = f.reproduced ? cutAtFailure(alone) : f.found.executed;
        if (f.reproduced) {
            Shrinker s(o, f.found.signature());
            lines = s.shrink(lines);
            f.candidates = s.candidates() + 1;
            f.shrinkCut = s.cutShort();
        }
        f.shrunk = lines;
        OutputFile script;
        if (const std::string err = reserveNames(o, f, script); !err.empty()) {
            std::cerr << "kophost: " << err << " (--out)\n";
            return kExitWriteFailed;
        }
        // Where it happened, or else what is known of it.
        script.write("# kophost explore " +
                     utf8OfPath(pathFromUtf8(o.bench.modulePath).filename()) + " --seed " +
                     std::to_string(o.seed) + ": life " + std::to_string(f.life) + ", " +
                     f.found.named() +
                     (f.found.where.empty() && !f.found.detail.empty()
                          ? " (" + firstLine(f.found.detail) + ")"
                          : std::string()) +
                     "\n");
        const std::string actions = std::to_string(lines.size()) + " action(s)";
        script.write(f.reproduced
                         ? "# shrunk from " + std::to_string(f.foundLines) + " to " + actions +
                               (f.shrinkCut ? " (as far as the --time bound let it)" : "") + "\n"
                     : f.unconfirmed ? "# not shrunk: the --time bound came before it could be "
                                       "run alone; the whole life, " +
                                           actions + "\n"
                                     : "# not shrunk: it did not fail the same way alone; the "
                                       "whole life, " +
                                           actions + "\n");
        for (const std::string& l : lines)
            script.write(l + "\n");
        if (!script.close() && writeError.empty())
            writeError = script.error();
        // The child writes the trace where nobody else looks; it is copied
        // into the name reserved for it here, where a failed write is seen.
        const fs::path childTrace = tempPath(".jsonl");
        bool traceCut = boundReached();
        if (!traceCut) {
            f.final = runScriptAlone(o, lines, utf8OfPath(childTrace), &traceCut);
            if (!traceCut && !f.final.writeError.empty() && writeError.empty())
                writeError = f.final.writeError;
        }
        std::error_code removeEc;
        if (traceCut) {
            // Half a trace would replay as another life: none, and said so.
            f.noTrace = true;
            fs::remove(pathFromUtf8(f.trace), removeEc);
            f.trace.clear();
        } else {
            OutputFile trace;
            if (trace.open(f.trace, "trace", /*allowStdout=*/false))
                trace.write(slurp(childTrace));
            if (!trace.close() && writeError.empty())
                writeError = trace.error();
        }
        fs::remove(childTrace, removeEc);
    }

    say << "explored " << runs << " lives in " << std::fixed;
    say.precision(1);
    say << exploreSeconds << " s (seed " << o.seed << ", " << hostName() << ")\n";
    for (const Failure& f : failures) {
        say << "failure: " << f.found.named() << " (life " << f.life << ", seen in " << f.count
            << " life(s))\n";
        std::istringstream d(f.final.failed() ? f.final.detail : f.found.detail);
        for (std::string l; std::getline(d, l);)
            say << "  " << l << "\n";
        if (f.unconfirmed)
            say << "  the --time bound came before it could be run alone: it is written "
                   "unshrunk, "
                << f.shrunk.size() << " action(s):\n";
        else if (!f.triedAlone)
            say << "  not run again or shrunk (the exploration was stopped), " << f.shrunk.size()
                << " action(s):\n";
        else if (!f.reproduced)
            say << "  it did not fail the same way alone: it needs what earlier lives left in the "
                   "process; the life is written unshrunk, "
                << f.shrunk.size() << " action(s):\n";
        else
            say << (f.shrinkCut ? "  the --time bound stopped the shrinking: it is written as far "
                                  "as it was shrunk\n"
                                : "")
                << "  shrunk from " << f.foundLines << " to " << f.shrunk.size() << " action(s) in "
                << f.candidates << " run(s):\n";
        for (const std::string& l : f.shrunk)
            say << "    " << l << "\n";
        if (f.script.empty())
            continue; // interrupted before it was written
        say << "  script: " << f.script << "\n  trace: "
            << (f.noTrace ? std::string("not written (the --time bound came first)") : f.trace)
            << "\n";
        say << "reproduce with: " << reproduceLine(o, f.script) << "\n";
    }
    if (!findings.empty()) {
        say << "findings (not failures):";
        for (const auto& [k, n] : findings)
            say << " " << k << " " << n;
        say << "\n";
    }
    if (stopRequested())
        say << "summary: interrupted by " << stopName() << "; what was found so far is above\n";
    const bool boundCut = std::any_of(failures.begin(), failures.end(), [](const Failure& f) {
        return f.unconfirmed || f.shrinkCut || f.noTrace;
    });
    if (o.seconds > 0 && boundReached())
        say << "summary: stopped at the --time bound of " << secondsText(o.seconds)
            << " s; lives from " << life << " on were not run"
            << (boundCut ? ", and the failures above were written as far as they got" : "") << "\n";
    say << "summary: " << runs << " runs, " << failures.size() << " distinct failure(s)\n";

    if (!o.jsonPath.empty() || !o.htmlPath.empty()) {
        const FileHash hash = hashFile(o.bench.modulePath);
        json report = {
            {"format", "kophost-explore"},
            {"version", 1},
            {"tool", {{"name", "kophost"}, {"version", kVersion}}},
            {"command", "explore"},
            {"host", hostName()},
            {"module", o.bench.modulePath},
            {"moduleFile",
             {{"path", absolutePath(o.bench.modulePath)},
              {"sha256", hash.sha256.empty() ? json(nullptr) : json(hash.sha256)},
              {"bytes", hash.sha256.empty() ? json(nullptr) : json(hash.bytes)}}},
            {"settings",
             {{"componentPath",
               o.bench.componentPath.empty() ? json(nullptr) : json(o.bench.componentPath)},
              {"seed", o.seed},
              {"runs", o.runs >= 0 ? json(o.runs) : json(nullptr)},
              {"timeSeconds", o.seconds >= 0 ? json(o.seconds) : json(nullptr)},
              {"timeoutSeconds", o.timeout},
              {"callTimeoutSeconds", callLimit(o.callTimeout, o.timeout)},
              {"keepGoing", o.keepGoing}}},
            {"seed", o.seed},
            {"runs", runs},
            {"seconds", exploreSeconds},
            {"failures", json::array()},
            {"findings", findings},
            {"summary", {{"runs", runs}, {"failures", failures.size()}}},
            {"interrupted", stopRequested() ? json(stopName()) : json(nullptr)},
            {"timeBound",
             {{"seconds", o.seconds > 0 ? json(o.seconds) : json(nullptr)},
              {"reached", o.seconds > 0 && boundReached()}}}};
        for (const Failure& f : failures)
            report["failures"].push_back(
                {{"kind", f.found.kind},
                 {"where", f.found.where},
                 {"detail", f.final.failed() ? f.final.detail : f.found.detail},
                 {"life", f.life},
                 {"lives", f.count},
                 {"reproduced", f.reproduced},
                 {"cutByTimeBound", f.unconfirmed || f.shrinkCut || f.noTrace},
                 {"actionsFound", f.foundLines},
                 {"actionsShrunk", f.shrunk.size()},
                 {"shrinkRuns", f.candidates},
                 {"script", f.script},
                 {"trace", f.trace},
                 {"lines", f.shrunk},
                 {"reproduce", reproduceLine(o, f.script)}});
        if (!o.htmlPath.empty()) {
            ReportData page;
            page.addExplore(report, "explore");
            for (const Failure& f : failures) {
                TraceInput t;
                if (loadTrace(f.trace, t).empty())
                    page.addTrace(t);
            }
            page.link();
            if (const std::string err = writeReportPage(page, o.htmlPath); !err.empty()) {
                std::cerr << "kophost: " << err << "\n";
                return kExitCannotUse;
            }
        }
        const std::string text = jsonText(report, 2);
        if (o.jsonPath == "-") {
            std::cout << text;
        } else if (!o.jsonPath.empty()) {
            OutputFile out;
            if (out.open(o.jsonPath, "summary", /*allowStdout=*/false))
                out.write(text);
            if (!out.close() && writeError.empty())
                writeError = out.error();
        }
    }
    if (!writeError.empty()) {
        sayWriteError(writeError);
        return kExitWriteFailed;
    }
    if (stopRequested())
        return stopExitCode();
    return failures.empty() ? kExitOk : kExitNegative;
}

} // namespace kophost
