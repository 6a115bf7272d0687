// bench/support/bench_main: runs every registered pair and prints the ratios.
//
// Default flags (five repetitions of at least 0.05 s each, medians only) come
// first on the command line, so flags given by the caller override them. After
// Google Benchmark's own table comes one line per figure: the medians of ours
// and of the reference, their ratio against the figure's budget, and the heap
// calls per iteration of both. The exit status is 1 when a figure is over its
// budget, so the run doubles as a check.
#include "bench/support/pairs.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Median {
    double cpuNs = NAN;
    double heapPerOp = NAN;
    double seamPerOp = NAN;
};

double counterOr(const benchmark::BenchmarkReporter::Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it != run.counters.end() ? double(it->second.value) : NAN;
}

// The console table as usual, and the medians kept by benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || (!median && !single))
                continue;
            Median m;
            m.cpuNs =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            m.heapPerOp = counterOr(run, "heap/op");
            m.seamPerOp = counterOr(run, "seam/op");
            medians[run.run_name.function_name] = m;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints the ratio table; answers how many figures are over budget.
    int printRatios() const {
        std::printf("\n%-34s %12s %12s %8s %7s %5s %9s %9s %9s\n", "figure", "ours ns", "ref ns",
                    "ratio", "budget", "", "heap/op", "ref heap", "seam/op");
        int over = 0;
        int shown = 0;
        for (const hbench::Figure& f : hbench::figures()) {
            const auto ours = medians.find(f.name + "@ours");
            const auto ref = medians.find(f.name + "@ref");
            if (ours == medians.end() || ref == medians.end())
                continue; // filtered out of this run
            const double ratio = ours->second.cpuNs / ref->second.cpuNs;
            const bool bad = !(ratio <= f.budget);
            over += bad ? 1 : 0;
            shown++;
            std::printf("%-34s %12.1f %12.1f %8.2f %7.1f %5s %9.2f %9.2f %9.2f\n", f.name.c_str(),
                        ours->second.cpuNs, ref->second.cpuNs, ratio, f.budget, bad ? "OVER" : "ok",
                        ours->second.heapPerOp, ref->second.heapPerOp, ours->second.seamPerOp);
        }
        std::printf("%d figures, %d over budget\n", shown, over);
        return over;
    }

private:
    std::map<std::string, Median> medians;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    args.push_back(argv[0]);
    static char reps[] = "--benchmark_repetitions=5";
    static char minTime[] = "--benchmark_min_time=0.05";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.push_back(reps);
    args.push_back(minTime);
    args.push_back(aggregates);
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printRatios() > 0 ? 1 : 0;
}
