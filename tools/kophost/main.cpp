// tools/kophost/main: the command line of the host bench and validator.
#include "tools/kophost/common/cli_wording.h"
#include "tools/kophost/common/command_line.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/file_roles.h"
#include "tools/kophost/common/input_file.h"
#include "tools/kophost/common/output_file.h"
#include "tools/kophost/common/scratch_check.h"
#include "tools/kophost/common/script.h"
#include "tools/kophost/common/state_dir.h"
#include "tools/kophost/common/version.h"
#include "tools/kophost/explore/explore.h"
#include "tools/kophost/explore/explore_gen.h"
#include "tools/kophost/report/report.h"
#include "tools/kophost/run/run.h"
#include "tools/kophost/trace/trace.h"
#include "tools/kophost/trace/trace_commands.h"
#include "tools/kophost/validate/rerun_failed.h"
#include "tools/kophost/validate/validate.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/file_path.h"

#include <CLI/CLI.hpp>

#include <cmath>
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
)";

const char* kExamples = R"(Examples (in a folder that holds the module and the samples folder):
  kophost run hueworkshop.dll --component-path samples/hueworkshop --no-store
  kophost run hueworkshop.dll --component-path samples/hueworkshop \
      --script samples/hueworkshop/accent.kop --trace life.jsonl
  kophost replay life.jsonl hueworkshop.dll --trace again.jsonl
  kophost compare life.jsonl again.jsonl
  kophost validate hueworkshop.dll --component-path samples/hueworkshop --json report.json
  kophost validate hueworkshop.dll --check lifecycle --trace lifecycle.jsonl
  kophost validate --list
  kophost report report.json --html report.html
  kophost <command> --help     (the options of one command)
)";

// A time limit: a number of seconds from a millisecond, the clocks' step,
// to about three years. Zero, negative numbers, nan, inf, or a limit below
// a millisecond would turn into no limit or an instant one.
CLI::Validator positiveSeconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double v = 0;
            size_t used = 0;
            try {
                v = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size() || !std::isfinite(v) || !(v >= 1e-3) || v > 1e8)
                return "'" + text + "' is not a positive number of seconds from 0.001 to 100000000";
            return "";
        },
        "SECONDS>0");
}

// A name from the list of checks.
CLI::Validator checkName() {
    return CLI::Validator(
        [](std::string& name) -> std::string {
            if (isCheckName(name))
                return "";
            // The names come from checkList() at the moment of the error, so a check added to that
            // list appears in this message without an edit here.
            std::string names;
            for (const CheckInfo& c : checkList())
                names += (names.empty() ? "" : ", ") + std::string(c.name);
            return "no check is called '" + name + "' (the checks: " + names + ")";
        },
        "CHECK");
}

void addLifeOptions(CLI::App* cmd, RunOptions& o, bool& noStore) {
    cmd->add_option("--component-path", o.bench.componentPath,
                    "folder handed to the component with message 1100 (default: the module's)")
        ->type_name("DIR");
    cmd->add_option("--skin", o.bench.skin, "name of the current skin (default Basalt)")
        ->type_name("NAME");
    cmd->add_option("--app-dir", o.bench.appDir,
                    "application directory the application service answers (default: .)")
        ->type_name("DIR");
    cmd->add_option("--theme", o.bench.theme, "colour-theme selection (default 0: none)")
        ->type_name("N")
        ->check(wholeNumber(INT32_MIN, INT32_MAX));
    CLI::Option* config =
        cmd->add_option("--config", o.bench.storePath,
                        "the configuration service's store (default: " + defaultStorePath() + ")")
            ->type_name("FILE");
    cmd->add_flag("--no-store", noStore, "keep the configuration store in memory only")
        ->excludes(config);
    cmd->add_option("--trace", o.tracePath,
                    "also write the trace as JSON Lines to FILE; - writes it to standard output "
                    "(the readable trace then goes to standard error)")
        ->type_name("FILE");
    cmd->add_option("--html", o.htmlPath,
                    "also write the trace as an HTML page to FILE (- for standard output)")
        ->type_name("FILE");
    cmd->add_flag("--quiet", o.quiet, "no readable trace on standard output");
    cmd->add_flag("--coverage", o.coverage, "print the message coverage at the end");
    cmd->add_flag("--judge", o.judge,
                  "judge the life as explore does (overruns, result slots, leaks, stack "
                  "pointer, ...): exit 1 on a failure, 70 a crash, 124 a hang, 5 a slow "
                  "life (default --timeout 10)");
    cmd->add_option("--timeout", o.timeoutSeconds,
                    "the life's budget: past it the run stops at its next call, slow (exit 5) "
                    "when every call answered (default: no limit)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    cmd->add_option("--call-timeout", o.callTimeoutSeconds,
                    "a call into the module that does not answer within SECONDS is a hang in "
                    "that call (exit 124; default: --timeout)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    cmd->add_option("--time", o.timeSeconds,
                    "hard bound on the whole command: stopped after SECONDS with the calls in "
                    "flight reported (exit 6; default: none)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
}

// --version works after any command too (`kophost run --version`).
void addVersion(CLI::App* cmd) {
    cmd->set_version_flag("--version", std::string("kophost ") + kVersion,
                          "print the version and exit");
}

// Before anything runs: an output that names an input (or another output)
// would destroy it. Answers kExitOk, or says which and answers kExitUsage.
// Before a command that keeps files in the scratch folder runs anything.
int checkScratch() {
    const std::string problem = scratchProblem();
    if (problem.empty())
        return kExitOk;
    std::cerr << "kophost: " << problem << "\n";
    return kExitNoScratch;
}

int checkFileRoles(const std::vector<FileRole>& roles) {
    std::string message;
    const int rc = kophost::checkFileRoles(roles, message);
    if (rc != kExitOk)
        std::cerr << "kophost: " << message << "\n";
    return rc;
}

// Turns the flag into the form the bench settings carry: an empty storePath means a store in
// memory. It has to run after the parse, and just for run; replay reads a missing --config as
// memory, so the default path must not be filled in there.
void applyStoreChoice(RunOptions& o, bool noStore) {
    if (noStore)
        o.bench.storePath.clear();
    else if (o.bench.storePath.empty())
        o.bench.storePath = defaultStorePath();
}

int kophostMain(int argc, char** argv) {
    CLI::App app{kDescription, "kophost"};
    // "/tmp/x" is a path under wine too, never an option; subcommands take
    // the setting from here.
    app.allow_windows_style_options(false);
    app.footer(std::string(kExamples) + "\n" + exitCodeTable());
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help and exit");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kophost ") + kVersion,
                         "print the version and exit");

    RunOptions run;
    bool runNoStore = false;
    CLI::App* runCmd = app.add_subcommand("run", "one life of the component: the standard one "
                                                 "(1100, 210, 400, 500 0xE303, skin event 400, "
                                                 "410, 1000, unload) or a script");
    runCmd->add_option("MODULE", run.bench.modulePath, "the module (.dll, or .so natively)")
        ->required();
    runCmd
        ->add_option("--script", run.scriptPath,
                     "host actions, one per line (words below); - reads standard input")
        ->type_name("FILE");
    addLifeOptions(runCmd, run, runNoStore);
    runCmd->footer(std::string(scriptHelp()) + "\n" + commandFooter("run"));

    RunOptions replay;
    bool replayNoStore = false;
    std::string replayTrace;
    CLI::App* replayCmd =
        app.add_subcommand("replay", "drive the life a JSON Lines trace recorded, again");
    replayCmd
        ->add_option("TRACE", replayTrace, "a trace written with --trace (- reads standard input)")
        ->required();
    replayCmd->add_option("MODULE", replay.bench.modulePath, "the module")->required();
    addLifeOptions(replayCmd, replay, replayNoStore);
    replayCmd->footer(commandFooter("replay"));

    std::string scriptTrace;
    CLI::App* scriptCmd =
        app.add_subcommand("script", "print the script of the actions a trace recorded");
    scriptCmd
        ->add_option("TRACE", scriptTrace, "a trace written with --trace (- reads standard input)")
        ->required();
    scriptCmd->footer(commandFooter("script"));

    std::string compareA, compareB;
    CLI::App* compareCmd = app.add_subcommand(
        "compare", "compare two traces (two builds, two runs) and show where they drift apart");
    compareCmd->add_option("FIRST", compareA, "a trace (- reads standard input)")->required();
    compareCmd->add_option("SECOND", compareB, "another trace (- reads standard input)")
        ->required();
    std::string compareHtml;
    compareCmd
        ->add_option("--html", compareHtml,
                     "also write the comparison as an HTML page to FILE (- for standard output)")
        ->type_name("FILE");
    compareCmd->footer(commandFooter("compare"));

    ReportOptions rep;
    CLI::App* reportCmd = app.add_subcommand(
        "report", "one self-contained HTML page of validate or explore JSON, traces, a "
                  "comparison and their coverage");
    reportCmd
        ->add_option("INPUT", rep.inputs,
                     "validate --json reports, explore --json summaries, JSON Lines traces")
        ->type_name("FILE");
    std::vector<std::string> repCompare;
    reportCmd
        ->add_option("--compare", repCompare, "two traces, side by side as compare aligns them")
        ->type_name("A B")
        ->expected(2);
    reportCmd->add_option("--html", rep.htmlPath, "the page to write (- for standard output)")
        ->type_name("FILE")
        ->required();
    reportCmd->footer(commandFooter("report"));

    std::string coverageTrace;
    CLI::App* coverageCmd =
        app.add_subcommand("coverage", "message coverage of a trace written with --trace");
    coverageCmd->add_option("TRACE", coverageTrace, "a trace (- reads standard input)")->required();
    coverageCmd->footer(commandFooter("coverage"));

    ValidateSettings val;
    std::string valRunCheck, valResult, valRerun;
    bool valList = false;
    CLI::App* valCmd = app.add_subcommand(
        "validate", "boundary checks, each in a process of its own with a time limit");
    valCmd->add_option("MODULE", val.modulePath, "the module");
    valCmd->add_flag("--list", valList, "name every check with what it checks, and exit");
    valCmd
        ->add_option("--check", val.checks,
                     "run only this check (repeatable; a comma list works too)")
        ->type_name("NAME[,NAME...]")
        ->delimiter(',')
        ->check(checkName());
    valCmd->add_option("--skip", val.skips, "do not run this check (repeatable, comma list)")
        ->type_name("NAME[,NAME...]")
        ->delimiter(',')
        ->check(checkName());
    valCmd
        ->add_option("--json", val.jsonPath,
                     "also write the report as JSON to FILE; - writes it to standard output "
                     "(the readable report then goes to standard error)")
        ->type_name("FILE");
    auto* valJunit = valCmd
                         ->add_option("--junit", val.junitPath,
                                      "also write the report as JUnit XML to FILE, for CI; - "
                                      "writes it to standard output")
                         ->type_name("FILE");
    valCmd
        ->add_option("--rerun-failed", valRerun,
                     "run only the checks that did not pass in an earlier --json REPORT, with "
                     "its module and settings unless given here")
        ->type_name("REPORT");
    valCmd
        ->add_option("--html", val.htmlPath,
                     "also write the report as an HTML page to FILE (- for standard output), "
                     "with each check's trace")
        ->type_name("FILE");
    valCmd
        ->add_option("--trace", val.tracePath,
                     "with one check selected: write its trace as JSON Lines to FILE (- for "
                     "standard output; the readable report then goes to standard error)")
        ->type_name("FILE");
    valCmd->add_flag("--trace-sweep", val.traceSweep,
                     "with --trace: keep every call of the unknown-message sweep in it, not "
                     "only those that said something (65,536 and more per object)");
    valCmd
        ->add_option("--component-path", val.componentPath,
                     "folder handed to the component (default: the module's)")
        ->type_name("DIR");
    valCmd->add_option("--skin", val.skin, "name of the current skin (default Basalt)")
        ->type_name("NAME");
    valCmd
        ->add_option("--timeout", val.timeoutSeconds,
                     "each check's budget: a check that runs out of it with every call answered "
                     "is SLOW (default 60)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    valCmd
        ->add_option("--call-timeout", val.callTimeoutSeconds,
                     "a call into the module that does not answer within SECONDS is a hang: "
                     "TIMEOUT (default: --timeout)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    valCmd
        ->add_option("--time", val.timeSeconds,
                     "hard bound on the whole command: the checks not ended by then are "
                     "reported as not run (exit 6; default: none)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    valCmd->add_flag("--coverage", val.coverage, "print the message coverage of all checks");
    // The child's part of validate: one check in this process.
    valCmd->add_option("--run-check", valRunCheck)->group("")->check(checkName());
    valCmd->add_option("--result", valResult)->group("");
    valCmd->footer("Checks (--check, --skip):\n" + checkListText() + "\n" +
                   commandFooter("validate"));

    ExploreOptions exp;
    std::vector<uint64_t> expBatch;
    std::string expScriptChild, expResults, expTrace;
    CLI::App* expCmd = app.add_subcommand(
        "explore", "random lives from a seed, judged; the first failure shrunk to a script");
    expCmd->add_option("MODULE", exp.bench.modulePath, "the module")->required();
    expCmd->add_option("--seed", exp.seed, "seed of the lives (default 1)")
        ->type_name("N")
        ->check(unsignedWholeNumber());
    auto* expRuns = expCmd->add_option("--runs", exp.runs, "lives to run (default 1000)")
                        ->type_name("N")
                        ->check(wholeNumber(1, INT64_MAX));
    auto* expTime = expCmd
                        ->add_option("--time", exp.seconds,
                                     "explore, shrink and write within SECONDS: a hard bound on "
                                     "the whole command")
                        ->type_name("SECONDS")
                        ->check(positiveSeconds());
    expRuns->excludes(expTime);
    expCmd
        ->add_option("--timeout", exp.timeout,
                     "each life's budget: a life that runs out of it with every call answered "
                     "is slow (default 10)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    expCmd
        ->add_option("--call-timeout", exp.callTimeout,
                     "a call that does not answer within SECONDS is a hang (default: --timeout)")
        ->type_name("SECONDS")
        ->check(positiveSeconds());
    expCmd
        ->add_option("--out", exp.outDir, "folder for explore-SEED.kop and its trace (default: .)")
        ->type_name("DIR");
    expCmd
        ->add_option("--json", exp.jsonPath,
                     "also write a summary as JSON to FILE (- for "
                     "standard output)")
        ->type_name("FILE");
    expCmd
        ->add_option("--html", exp.htmlPath,
                     "also write the summary as an HTML page to FILE (- for standard output), "
                     "with the traces of the failures")
        ->type_name("FILE");
    expCmd
        ->add_option("--component-path", exp.bench.componentPath,
                     "folder handed to the component (default: the module's)")
        ->type_name("DIR");
    expCmd->add_option("--jobs", exp.jobs, "shrinking candidates run at once (default 4)")
        ->type_name("N")
        ->check(wholeNumber(1, 64));
    expCmd->add_flag("--keep-going", exp.keepGoing,
                     "go on after the first failure and shrink each distinct one");
    auto* expBatchOpt =
        expCmd->add_option("--batch", expBatch, "child: lives FIRST COUNT")->expected(2)->group("");
    expCmd->add_option("--script-child", expScriptChild, "child: one script")->group("");
    std::vector<uint64_t> expPrint;
    expCmd
        ->add_option("--print-lives", expPrint,
                     "print the script lines of COUNT lives of the seed from life FIRST, and stop")
        ->type_name("FIRST COUNT")
        ->check(unsignedWholeNumber())
        ->expected(2);
    expCmd->add_option("--results", expResults, "child: where results go")->group("");
    expCmd->add_option("--trace", expTrace, "child: the script's trace")->group("");
    expCmd->footer(commandFooter("explore"));
    for (CLI::App* cmd :
         {runCmd, replayCmd, scriptCmd, compareCmd, reportCmd, coverageCmd, valCmd, expCmd}) {
        addVersion(cmd);
        refuseEmptyPaths(cmd);
    }

    // CLI11 would only say that a command is required.
    std::string names;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        known = known || (argc > 1 && sub->check_name(argv[1]));
    }
    if (argc > 1 && argv[1][0] != '-' && !known) {
        return usageError("unknown command '" + std::string(argv[1]) + "' (the commands: " + names +
                          ")");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end the parse too, with code 0.
        if (e.get_exit_code() == 0)
            return app.exit(e) == 0 ? kExitOk : kExitUsage;
        return usageError(e, app);
    }

    if (expCmd->parsed()) {
        // Lives keep the store in memory, as `run --no-store` does.
        exp.bench.storePath.clear();
        if (expPrint.size() == 2) {
            // The last life must have a number too: FIRST + COUNT - 1 may
            // not pass 2^64 - 1.
            if (expPrint[1] == 0 || expPrint[1] - 1 > UINT64_MAX - expPrint[0])
                return usageError("--print-lives: COUNT must be at least 1 and FIRST + COUNT - 1 "
                                  "at most " +
                                      std::to_string(UINT64_MAX),
                                  "explore");
            for (uint64_t i = expPrint[0], n = 0; n < expPrint[1]; i++, n++) {
                std::cout << "# life " << i << "\n";
                for (const std::string& l : generateLife(exp.seed, i))
                    std::cout << l << "\n";
            }
            return kExitOk;
        }
        if (expBatchOpt->count() > 0 && expBatch.size() == 2)
            return exploreBatchChild(exp, expBatch[0], expBatch[1], expResults);
        if (!expScriptChild.empty())
            return exploreScriptChild(exp, expScriptChild, expResults, expTrace);
        if (exp.outDir == "-")
            return usageError("--out takes a folder for the scripts; standard output cannot hold "
                              "them (write ./- for a folder named -)",
                              "explore");
        if (const int rc = checkFileRoles({{"MODULE", exp.bench.modulePath},
                                           {"--json", exp.jsonPath, true},
                                           {"--html", exp.htmlPath, true}});
            rc != kExitOk)
            return rc;
        if (const int rc = checkScratch(); rc != kExitOk)
            return rc;
        if (exp.runs < 0 && exp.seconds < 0)
            exp.runs = 1000;
        return explore(exp);
    }

    // A judged life is led by explore's judge, which writes no page (its
    // --trace makes one with kophost report).
    for (const auto& [cmd, o] : {std::pair{runCmd, &run}, std::pair{replayCmd, &replay}})
        if (cmd->parsed() && o->judge && !o->htmlPath.empty())
            return usageError("--html does not go with --judge", cmd->get_name());
    if (runCmd->parsed()) {
        if (run.bench.storePath == "-")
            return usageError("--config takes a file: a store cannot be standard input or output",
                              "run");
        applyStoreChoice(run, runNoStore);
        if (const int rc = checkFileRoles({{"MODULE", run.bench.modulePath},
                                           {"--script", run.scriptPath},
                                           {"--trace", run.tracePath, true},
                                           {"--html", run.htmlPath, true},
                                           {"--config", run.bench.storePath, true, true}});
            rc != kExitOk)
            return rc;
        if (run.judge || !run.htmlPath.empty())
            if (const int rc = checkScratch(); rc != kExitOk)
                return rc;
        return runLife(run);
    }
    if (replayCmd->parsed()) {
        if (replay.bench.storePath == "-")
            return usageError("--config takes a file: a store cannot be standard input or output",
                              "replay");
        if (const int rc = checkFileRoles({{"TRACE", replayTrace},
                                           {"MODULE", replay.bench.modulePath},
                                           {"--trace", replay.tracePath, true},
                                           {"--html", replay.htmlPath, true},
                                           {"--config", replay.bench.storePath, true, true}});
            rc != kExitOk)
            return rc;
        std::vector<TraceRecord> recs;
        TraceHeader header;
        if (const int rc = readTraceFile(replayTrace, recs, &header); rc != kExitOk)
            return rc;
        if (const std::string why = notReplayable(replayTrace, header); !why.empty()) {
            std::cerr << "kophost: " << why << "\n";
            return kExitCannotUse;
        }
        replay.scriptPath = replayTrace;
        replay.scriptText = scriptOf(recs, &replay.scriptLines);
        if (replay.scriptText->empty()) {
            std::cerr << "kophost: " << replayTrace << ": the trace records no host actions\n";
            return kExitCannotUse;
        }
        // The recorded run's options, where the command line gives none.
        auto given = [&](const char* option) { return replayCmd->count(option) > 0; };
        if (header.present) {
            if (!given("--component-path"))
                replay.bench.componentPath = header.componentPath;
            if (!given("--skin"))
                replay.bench.skin = header.skin;
            if (!given("--theme"))
                replay.bench.theme = header.theme;
            if (!given("--app-dir"))
                replay.bench.appDir = header.appDir;
        }
        // A replay writes a store file only when asked to (--config): by
        // default it starts from the values the recorded run found, in
        // memory, so the user's store is neither read nor changed.
        if (!given("--config")) {
            replay.bench.storePath.clear();
            if (!replayNoStore)
                replay.bench.storeSeed = header.storeValues;
        }
        if (replay.judge || !replay.htmlPath.empty())
            if (const int rc = checkScratch(); rc != kExitOk)
                return rc;
        return runLife(replay);
    }
    if (scriptCmd->parsed())
        return scriptCommand(scriptTrace);
    if (compareCmd->parsed()) {
        if (const int rc =
                checkFileRoles({{"A", compareA}, {"B", compareB}, {"--html", compareHtml, true}});
            rc != kExitOk)
            return rc;
        const int rc = compareCommand(compareA, compareB);
        if (rc == kExitCannotUse || compareHtml.empty())
            return rc;
        ReportOptions page;
        page.compareFirst = compareA;
        page.compareSecond = compareB;
        page.htmlPath = compareHtml;
        const int pageRc = reportCommand(page);
        return pageRc != kExitOk ? pageRc : rc;
    }
    if (reportCmd->parsed()) {
        if (repCompare.size() == 2) {
            rep.compareFirst = repCompare[0];
            rep.compareSecond = repCompare[1];
        }
        if (rep.inputs.empty() && rep.compareFirst.empty())
            return usageError("give an INPUT or --compare A B", "report");
        std::vector<FileRole> roles{{"--html", rep.htmlPath, true}};
        for (const std::string& in : rep.inputs)
            roles.push_back({"INPUT", in});
        for (const std::string& in : {rep.compareFirst, rep.compareSecond})
            roles.push_back({"--compare", in});
        if (const int rc = checkFileRoles(roles); rc != kExitOk)
            return rc;
        return reportCommand(rep);
    }
    if (coverageCmd->parsed())
        return coverageCommand(coverageTrace);
    if (valCmd->parsed()) {
        if (valList) {
            std::cout << checkListText();
            return kExitOk;
        }
        if (!valRerun.empty()) {
            const RerunGiven given{!val.modulePath.empty(), valCmd->count("--component-path") > 0,
                                   valCmd->count("--skin") > 0, valCmd->count("--timeout") > 0,
                                   valCmd->count("--call-timeout") > 0};
            if (const std::string err = applyRerunFailed(valRerun, given, val); !err.empty()) {
                std::cerr << "kophost: " << err << "\n";
                return kExitCannotUse;
            }
        }
        if (val.modulePath.empty())
            return usageError("MODULE is required", "validate");
        if (!valRunCheck.empty())
            return runCheckInProcess(valRunCheck, val, valResult);
        if (val.jsonPath == "-" && valJunit->count() > 0 && val.junitPath == "-")
            return usageError("--json - and --junit - cannot both write to standard output",
                              "validate");
        const size_t selected = checksToRun(val).size();
        // A rerun may find nothing left to run: every check passed.
        if (selected == 0 && valRerun.empty())
            return usageError("--check and --skip leave no check to run", "validate");
        if (!val.tracePath.empty() && selected != 1)
            return usageError("--trace records one check: select it with --check NAME", "validate");
        if (val.traceSweep && val.tracePath.empty())
            return usageError("--trace-sweep says what --trace keeps: give --trace FILE too",
                              "validate");
        if (val.tracePath == "-" &&
            (val.jsonPath == "-" || val.junitPath == "-" || val.htmlPath == "-"))
            return usageError("--trace - and another report on standard output cannot both "
                              "write to standard output",
                              "validate");
        if (const int rc = checkFileRoles({{"MODULE", val.modulePath},
                                           {"--rerun-failed", valRerun},
                                           {"--json", val.jsonPath, true},
                                           {"--junit", val.junitPath, true},
                                           {"--html", val.htmlPath, true},
                                           {"--trace", val.tracePath, true}});
            rc != kExitOk)
            return rc;
        if (const int rc = checkScratch(); rc != kExitOk)
            return rc;
        return validate(val);
    }
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    useBinaryStandardStreams();
    watchStandardOutputFromStart();
    try {
        std::vector<std::string> args = utf8Arguments(argc, argv);
        std::vector<char*> utf8Argv;
        utf8Argv.reserve(args.size() + 1);
        for (std::string& a : args)
            utf8Argv.push_back(a.data());
        utf8Argv.push_back(nullptr);
        const int rc = kophostMain(int(args.size()), utf8Argv.data());
        // A report that did not arrive is not a report: whatever the
        // command found, the caller must not take it for done.
        if (const std::string err = finishStandardOutput(); !err.empty()) {
            sayWriteError(err);
            return kExitWriteFailed;
        }
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "kophost: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kophost: failed\n";
    }
    return kExitCannotUse;
}
