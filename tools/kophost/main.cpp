// tools/kophost/main: the command line of the host bench and validator.
#include "tools/kophost/command_line.h"
#include "tools/kophost/run.h"
#include "tools/kophost/script.h"
#include "tools/kophost/state_dir.h"
#include "tools/kophost/trace.h"
#include "tools/kophost/validate.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/file_path.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace kophost;

namespace {

const char* kDescription =
    R"(kophost: a host for component modules. It loads a module by path, checks
its exports and version, plays the host's services (registry, application,
callbacks, configuration with a persistent store, windows, skins) and traces
every call in both directions.

Exit status of run and replay: 0 done, 1 bad script or options, 2 the module
cannot be loaded, 3 a script line failed, 70 the module crashed.
Exit status of validate: 0 only when no check failed.
)";

void addLifeOptions(CLI::App* cmd, RunOptions& o, bool& noStore) {
    cmd->add_option("--component-path", o.bench.componentPath,
                    "folder handed to the component with message 1100 (default: the module's)");
    cmd->add_option("--skin", o.bench.skin, "name of the current skin (default Basalt)");
    cmd->add_option("--app-dir", o.bench.appDir,
                    "application directory the application service answers (default: .)");
    cmd->add_option("--theme", o.bench.theme, "colour-theme selection (default 0: none)");
    cmd->add_option("--config", o.bench.storePath,
                    "the configuration service's store (default: " + defaultStorePath() + ")");
    cmd->add_flag("--no-store", noStore, "keep the configuration store in memory only");
    cmd->add_option("--trace", o.tracePath, "also write the trace as JSON Lines to FILE");
    cmd->add_flag("--quiet", o.quiet, "no readable trace on standard output");
    cmd->add_flag("--coverage", o.coverage, "print the message coverage at the end");
}

bool readTraceFile(const std::string& path, std::vector<TraceRecord>& out) {
    std::ifstream in(hostlib::pathFromUtf8(path), std::ios::binary);
    if (!in) {
        std::cerr << "kophost: " << path << ": cannot read the trace\n";
        return false;
    }
    std::string err;
    if (!readTrace(in, out, err)) {
        std::cerr << "kophost: " << path << ": " << err << "\n";
        return false;
    }
    return true;
}

} // namespace

namespace {
int kophostMain(int argc, char** argv) {
    CLI::App app{kDescription, "kophost"};
    // "/tmp/x" is a path under wine too, never an option; subcommands take
    // the setting from here.
    app.allow_windows_style_options(false);
    app.footer(scriptHelp());
    app.require_subcommand(1);

    RunOptions run;
    bool runNoStore = false;
    CLI::App* runCmd = app.add_subcommand("run", "one life of the component: the standard one "
                                                 "(1100, 210, 400, 500 0xE303, skin event 400, "
                                                 "410, 1000, unload) or a script");
    runCmd->add_option("MODULE", run.bench.modulePath, "the module (.dll, or .so natively)")
        ->required();
    runCmd->add_option("--script", run.scriptPath, "host actions, one per line (words below)");
    addLifeOptions(runCmd, run, runNoStore);

    RunOptions replay;
    bool replayNoStore = false;
    std::string replayTrace;
    CLI::App* replayCmd =
        app.add_subcommand("replay", "drive the life a JSON Lines trace recorded, again");
    replayCmd->add_option("TRACE", replayTrace, "a trace written with --trace")->required();
    replayCmd->add_option("MODULE", replay.bench.modulePath, "the module")->required();
    addLifeOptions(replayCmd, replay, replayNoStore);

    std::string scriptTrace;
    CLI::App* scriptCmd =
        app.add_subcommand("script", "print the script of the actions a trace recorded");
    scriptCmd->add_option("TRACE", scriptTrace, "a trace written with --trace")->required();

    std::string compareA, compareB;
    CLI::App* compareCmd = app.add_subcommand(
        "compare", "compare two traces (two builds, two runs) and show where they drift apart");
    compareCmd->add_option("FIRST", compareA, "a trace")->required();
    compareCmd->add_option("SECOND", compareB, "another trace")->required();

    std::string coverageTrace;
    CLI::App* coverageCmd =
        app.add_subcommand("coverage", "message coverage of a trace written with --trace");
    coverageCmd->add_option("TRACE", coverageTrace, "a trace")->required();

    ValidateSettings val;
    std::string valJson, valCheck, valResult, valTrace;
    CLI::App* valCmd = app.add_subcommand(
        "validate", "boundary checks, each in a process of its own with a time limit");
    valCmd->add_option("MODULE", val.modulePath, "the module")->required();
    valCmd->add_option("--json", valJson, "also write the report as JSON to FILE");
    valCmd->add_option("--component-path", val.componentPath,
                       "folder handed to the component (default: the module's)");
    valCmd->add_option("--skin", val.skin, "name of the current skin (default Basalt)");
    valCmd->add_option("--timeout", val.timeoutSeconds, "seconds each check may take (default 60)");
    valCmd->add_flag("--coverage", val.coverage, "print the message coverage of all checks");
    valCmd->add_option("--check", valCheck, "run only this check, in this process");
    valCmd->add_option("--result", valResult, "with --check: write its result as JSON to FILE")
        ->group("");
    valCmd->add_option("--trace", valTrace, "with --check: write its trace as JSON Lines to FILE")
        ->group("");

    CLI11_PARSE(app, argc, argv);

    if (runCmd->parsed()) {
        if (runNoStore)
            run.bench.storePath.clear();
        else if (run.bench.storePath.empty())
            run.bench.storePath = defaultStorePath();
        return runLife(run);
    }
    if (replayCmd->parsed()) {
        std::vector<TraceRecord> recs;
        if (!readTraceFile(replayTrace, recs))
            return 1;
        replay.scriptPath = "-";
        replay.scriptText = scriptOf(recs);
        if (replay.scriptText.empty()) {
            std::cerr << "kophost: " << replayTrace << ": the trace records no host actions\n";
            return 1;
        }
        if (replayNoStore)
            replay.bench.storePath.clear();
        else if (replay.bench.storePath.empty())
            replay.bench.storePath = defaultStorePath();
        return runLife(replay);
    }
    if (scriptCmd->parsed()) {
        std::vector<TraceRecord> recs;
        if (!readTraceFile(scriptTrace, recs))
            return 1;
        std::cout << scriptOf(recs);
        return 0;
    }
    if (compareCmd->parsed()) {
        std::vector<TraceRecord> a, b;
        if (!readTraceFile(compareA, a) || !readTraceFile(compareB, b))
            return 1;
        const std::string diff = compareTraces(a, b);
        if (diff.empty()) {
            std::cout << "the traces agree (" << a.size() << " events)\n";
            return 0;
        }
        std::cout << diff;
        return 1;
    }
    if (coverageCmd->parsed()) {
        std::vector<TraceRecord> recs;
        if (!readTraceFile(coverageTrace, recs))
            return 1;
        std::cout << coverageReport(recs);
        return 0;
    }
    if (valCmd->parsed()) {
        if (valCheck.empty())
            return validate(val, valJson);
        // One check in this process: the child's part of validate.
        hostlib::installCrashGuard();
        const CheckResult r = runCheck(valCheck, val, valTrace);
        const std::string text = toJson(r).dump(2) + "\n";
        if (valResult.empty()) {
            std::cout << text;
        } else {
            std::ofstream out(hostlib::pathFromUtf8(valResult), std::ios::binary);
            out << text;
        }
        return r.status == "FAIL" ? 1 : 0;
    }
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    useBinaryStandardStreams();
    try {
        std::vector<std::string> args = utf8Arguments(argc, argv);
        std::vector<char*> utf8Argv;
        utf8Argv.reserve(args.size() + 1);
        for (std::string& a : args)
            utf8Argv.push_back(a.data());
        utf8Argv.push_back(nullptr);
        return kophostMain(int(args.size()), utf8Argv.data());
    } catch (const std::exception& e) {
        std::cerr << "kophost: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kophost: failed\n";
    }
    return 1;
}
