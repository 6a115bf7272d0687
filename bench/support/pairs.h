// bench/support/pairs: each figure is a benchmark of our code and one of its
// reference, registered side by side so that both run in the same process, one
// right after the other, and are reported as a ratio.
//
// A figure is registered as two benchmarks named "<figure>@ours" and
// "<figure>@ref". Its budget is the largest ratio ours/ref (CPU time per
// iteration, medians of the repetitions) that we accept; the reporter flags a
// figure above it. Bodies record allocations with an AllocMeter so the report
// shows heap calls per iteration next to the times.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hbench {

using Body = std::function<void(benchmark::State&)>;

struct Figure {
    std::string name;
    double budget; // largest accepted ratio ours / ref
};

// Registers the pair; figures are reported in the order they were added.
void addPair(const std::string& figure, double budget, Body ours, Body ref);
const std::vector<Figure>& figures();
// "base/n": the name of a figure taken at size n.
std::string sizedName(const char* base, int n);

// Heap calls (every malloc-family call of the process) and module allocation
// attempts (the allocation seam, bfc/alloc) across a benchmark's loop. Build
// it right before the loop and call finish right after: it sets the counters
// "heap/op" and "seam/op" as per-iteration averages.
class AllocMeter {
public:
    AllocMeter();
    void finish(benchmark::State& state) const;

private:
    uint64_t heap0;
    int64_t seam0;
};

} // namespace hbench
