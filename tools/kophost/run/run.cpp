// tools/kophost/run/run: one traced life of a component.
#include "tools/kophost/run/run.h"

#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/input_file.h"
#include "tools/kophost/common/life_watch.h"
#include "tools/kophost/common/output_file.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/common/seconds.h"
#include "tools/kophost/common/stop_cleanup.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/common/watchdog.h"
#include "tools/kophost/explore/explore_judge.h"
#include "tools/kophost/report/report.h"
#include "tools/kophost/trace/trace.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace kophost {

using namespace hostlib;

namespace {

// The life under explore's judge, in this process: the verdict on standard
// error, the exit status by its kind.
int judgedLife(const RunOptions& options, const std::string& text) {
    // The judge's child writes the trace itself, to a file.
    if (options.tracePath == "-") {
        std::cerr << "kophost: --judge writes its trace to a file: give --trace a file name, "
                     "not -\n";
        return kExitUsage;
    }
    if (!options.tracePath.empty()) {
        if (const std::string err = outputPathProblem(options.tracePath, "trace"); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    std::vector<std::string> lines;
    if (options.scriptPath.empty()) {
        lines.emplace_back("life");
    } else {
        size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    auto say = [](const Verdict& v) {
        std::cerr << "kophost: the judge found: " << verdictText(v);
        std::cerr.flush();
    };
    // A crash or a hang ends the process from the guards; they speak first.
    setLastVerdictSink(say);
    armExploreGuards();
    EventLog::Sink readable;
    if (!options.quiet)
        readable = [](const Event& e, const EventLog& log) {
            std::cout << traceLine(e, log) << "\n";
            std::cout.flush();
        };
    TimeLimits limits;
    limits.budgetSeconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : 10;
    limits.callSeconds = callLimit(options.callTimeoutSeconds, limits.budgetSeconds);
    const Verdict v = judgeLife(options.bench, lines, limits, options.tracePath, readable);
    if (v.kind == "load") {
        std::cerr << "kophost: " << v.detail << "\n";
        return kExitCannotUse;
    }
    if (v.kind == "bad-script") {
        std::cerr << "kophost: " << options.scriptPath << ": " << v.detail << "\n";
        return kExitCannotUse;
    }
    if (v.failed())
        say(v);
    // A trace that did not arrive whole is no record of the life, whatever
    // the judge found.
    if (!v.writeError.empty()) {
        std::cerr << "kophost: " << v.writeError << "\n";
        return kExitWriteFailed;
    }
    if (!v.failed())
        return kExitOk;
    return v.kind == "crash"  ? kExitCrash
           : v.kind == "hang" ? kExitTimeout
           : v.kind == "slow" ? kExitSlow
                              : kExitNegative;
}

} // namespace

int runLife(const RunOptions& options) {
    // The whole command, whatever it is doing: the calls in flight are said
    // as for a crash (the headline is no verdict on the module).
    // The script line under way, for the bound's report of what did not run.
    static std::atomic<int> lineUnderWay{0};
    lineUnderWay = 0;
    const std::string scriptWord =
        options.scriptPath.empty() ? std::string() : (options.scriptText ? "trace" : "script");
    const Watchdog bound(
        options.timeSeconds,
        [&options, scriptWord] {
            std::string h = "stopped: the run reached its --time bound of " +
                            secondsText(options.timeSeconds) + " s";
            const int n = lineUnderWay.load();
            if (n > 0 && !scriptWord.empty())
                h += " at line " +
                     std::to_string(n >= 1 && size_t(n) <= options.scriptLines.size()
                                        ? options.scriptLines[size_t(n - 1)]
                                        : n) +
                     " of the " + scriptWord + " (the lines after it did not run)";
            return h;
        },
        kExitTimeBound);
    // The line a message names: the script's own, or the one it came from.
    auto lineOf = [&](int n) {
        return n >= 1 && size_t(n) <= options.scriptLines.size()
                   ? options.scriptLines[size_t(n - 1)]
                   : n;
    };
    const std::string scriptName =
        options.scriptPath == "-" ? std::string("standard input") : options.scriptPath;
    // The script is read twice, one line at a time: once to check every line
    // before anything runs, once to run them, so its length costs no memory.
    // Standard input cannot be read twice and is kept as text.
    std::string stdinText;
    if (options.scriptPath == "-" && !options.scriptText) {
        if (const std::string err = readInputFile("-", "script", stdinText, /*allowStdin=*/true);
            !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
    }
    const std::string* inMemory = options.scriptText          ? &*options.scriptText
                                  : options.scriptPath == "-" ? &stdinText
                                                              : nullptr;
    std::unique_ptr<std::istream> script;
    auto openScript = [&]() -> std::string {
        if (inMemory != nullptr) {
            script = std::make_unique<std::istringstream>(*inMemory);
            return "";
        }
        auto file = std::make_unique<std::ifstream>();
        if (std::string err = openInputStream(options.scriptPath, "script", *file); !err.empty())
            return err;
        script = std::move(file);
        return "";
    };
    if (!options.scriptPath.empty()) {
        if (const std::string err = openScript(); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
        if (options.judge) {
            // Explore's lives are short: the judge takes the lines as text.
            std::ostringstream text;
            text << script->rdbuf();
            return judgedLife(options, text.str());
        }
        ScriptReader reader(*script);
        ScriptError err;
        for (ScriptLine l; reader.next(l, err);) {
        }
        if (reader.failed() || script->bad()) {
            if (script->bad())
                err = {0, "cannot read the script"};
            std::cerr << "kophost: " << scriptName << ":" << lineOf(err.line) << ": "
                      << printableText(err.message) << "\n";
            return kExitCannotUse;
        }
    }
    if (options.judge)
        return judgedLife(options, "");
    // The page is made from the trace, which goes to a temporary file when
    // no --trace asks for one (or the trace goes to standard output).
    if (options.tracePath == "-" && !options.htmlPath.empty()) {
        std::cerr << "kophost: --html makes its page from a trace file: give --trace a file "
                     "name, not -\n";
        return kExitUsage;
    }
    std::string tracePath = options.tracePath;
    if (!options.htmlPath.empty()) {
        if (const std::string err = reportPathProblem(options.htmlPath); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
        if (tracePath.empty())
            tracePath = temporaryTracePath();
    }
    const bool tempTrace = tracePath != options.tracePath;
    // A run that ends before its page leaves no temporary trace behind.
    struct RemoveTemporary {
        std::string path;
        ~RemoveTemporary() {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove(pathFromUtf8(path), ec);
        }
    } removeTemporary{tempTrace ? tracePath : std::string()};
    OutputFile trace;
    if (!tracePath.empty()) {
        if (const std::string err = outputPathProblem(tracePath, "trace"); !err.empty()) {
            std::cerr << "kophost: " << err << "\n";
            return kExitCannotUse;
        }
        if (!trace.open(tracePath, "trace")) {
            std::cerr << "kophost: " << trace.error() << "\n";
            return kExitCannotUse;
        }
    }
    // With the JSON trace or the page on standard output, the readable trace
    // must not mix into it.
    std::ostream& readable = trace.toStdout() ? std::cerr : std::cout;
    // Also when the module crashes or hangs: the page shows the calls in
    // flight (every trace write is flushed at once).
    auto writePage = [&]() -> bool {
        TraceInput t;
        std::string err = loadTrace(tracePath, t);
        if (tempTrace) {
            std::error_code ec;
            std::filesystem::remove(pathFromUtf8(tracePath), ec);
            t.name = "run";
            t.path.clear();
        }
        if (err.empty()) {
            ReportData page;
            page.setModuleFile(page.addTrace(t), options.bench.modulePath);
            page.link();
            err = writeReportPage(page, options.htmlPath);
        }
        if (!err.empty())
            std::cerr << "kophost: " << err << "\n";
        return err.empty();
    };
    if (!options.htmlPath.empty())
        setCrashHook([&](const std::string&) { writePage(); });
    Bench bench(options.bench);
    // The run's options first, so replay can drive the same life again.
    if (trace.isOpen() && !bench.host.store.refused()) {
        TraceHeader h;
        h.tool = std::string("kophost ") + kVersion;
        h.module = options.bench.modulePath;
        h.componentPath = options.bench.componentPath;
        h.skin = options.bench.skin;
        h.theme = options.bench.theme;
        h.appDir = options.bench.appDir;
        h.storeFile = bench.host.store.persistent();
        h.storePath = options.bench.storePath;
        for (const auto& [key, value] : bench.host.store.entries())
            h.storeValues[toUtf8(key)] = toUtf8(value);
        trace.write(headerJson(h).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                        "\n",
                    true);
    }
    if (!options.quiet && options.htmlPath != "-")
        bench.host.log.addSink([&readable](const Event& e, const EventLog& log) {
            readable << traceLine(e, log) << "\n";
            readable.flush();
            watchStandardOutput();
        });
    // The sinks are all that reads the life: the log forgets each event once
    // they saw it.
    bench.host.log.keepHistory(false);
    CoverageCounter coverage;
    if (options.coverage)
        bench.host.log.addSink([&coverage](const Event& e, const EventLog&) { coverage.add(e); });
    if (trace.isOpen())
        bench.host.log.addSink([&trace](const Event& e, const EventLog& log) {
            trace.write(jsonLine(e, log) + "\n", true);
        });
    if (bench.host.store.refused()) {
        // Before anything runs: a life that cannot keep its values is not
        // the life the user asked for.
        std::cerr << "kophost: " << bench.storeMessage << "\n";
        return kExitStore;
    }
    if (!bench.storeMessage.empty())
        bench.host.log.note("bench", bench.storeMessage);
    else if (bench.host.store.persistent())
        bench.host.log.note("bench", "store " + utf8OfPath(bench.host.store.file()) + " holds " +
                                         std::to_string(bench.host.store.entries().size()) +
                                         " value(s)");
    installCrashGuard();
    // Stopped from outside, it still says what was in flight.
    setStopMode(StopMode::Report);
    // A call that does not answer is a hang in it; a budget that runs out
    // while every call answers is a slow run, said as such.
    TimeLimits limits;
    limits.noun = "run";
    limits.budgetSeconds = options.timeoutSeconds;
    limits.callSeconds = callLimit(options.callTimeoutSeconds, options.timeoutSeconds);
    if (limits.budgetSeconds > 0 || limits.callSeconds > 0)
        LifeWatch::start(
            limits,
            [](const std::string& ending) {
                std::cout.flush();
                endWithReport("timeout: " + ending, kExitTimeout);
            },
            [](const std::string& ending) {
                std::cout.flush();
                endWithReport("slow: " + ending, kExitSlow);
            });
    LoadStatus status = LoadStatus::Ok;
    if (const std::string err = bench.load(&status); !err.empty()) {
        std::cerr << "kophost: " << err << "\n";
        // A module that crashed in its static constructors crashed, whichever
        // build saw it (natively the crash guard ends the process with 70).
        return status == LoadStatus::CrashedWhileLoading ? kExitCrash : kExitCannotUse;
    }
    int exitCode = kExitOk;
    if (options.scriptPath.empty()) {
        if (const std::string err = bench.standardLife(); !err.empty()) {
            std::cerr << "kophost: " << printableText(err) << "\n";
            exitCode = kExitScriptFailed;
        }
    } else if (const std::string openError = openScript(); !openError.empty()) {
        std::cerr << "kophost: " << openError << "\n";
        exitCode = kExitCannotUse;
    } else {
        ScriptReader reader(*script);
        ScriptError err;
        for (ScriptLine l; reader.next(l, err);) {
            lineUnderWay = l.number;
            std::string why;
            if (!runLine(bench, l, why)) {
                err = {l.number, l.word + ": " + why};
                break;
            }
        }
        if (reader.failed())
            err.message = "the script changed while it ran: " + err.message;
        if (!err.message.empty()) {
            std::cerr << "kophost: " << scriptName << ":" << lineOf(err.line) << ": "
                      << printableText(err.message) << "\n";
            exitCode = kExitScriptFailed;
        }
    }
    bench.host.unload();
    if (const int left = bench.host.threadsLeft(); left > 0) {
        std::cerr << "kophost: " << threadsLeftText(left, bench.host.threadSettleSeconds) << "\n";
        if (exitCode == kExitOk)
            exitCode = kExitScriptFailed;
    }
    // The last call answered after the budget ran out: the run was slow.
    if (LifeWatch::spent()) {
        std::cerr << "kophost: slow: " << LifeWatch::slowText() << "\n";
        if (exitCode == kExitOk)
            exitCode = kExitSlow;
    }
    LifeWatch::stop();
    bench.host.log.flushPending();
    if (options.coverage)
        (options.htmlPath == "-" ? std::cerr : readable) << coverage.report();
    if (!options.htmlPath.empty()) {
        setCrashHook(nullptr);
        if (!writePage() && exitCode == kExitOk)
            exitCode = kExitCannotUse;
    }
    if (const int failed = bench.host.store.saveFailures(); failed > 0) {
        std::cerr << "kophost: " << failed << " change(s) to the store could not be saved: "
                  << bench.host.store.lastSaveError() << "\n";
        if (exitCode == kExitOk)
            exitCode = kExitStore;
    }
    if (!trace.close()) {
        sayWriteError(trace.error());
        exitCode = kExitWriteFailed;
    }
    return exitCode;
}

} // namespace kophost
