// bench/support/pairs: figure registry and the allocation meter (see pairs.h).
#include "bench/support/pairs.h"

#include "bench/support/heap_count.h"
#include "bfc/alloc.h"

#include <cstdio>
#include <utility>

namespace hbench {
namespace {
// Keeps the figures in a function-local static, built on first use, so addPair can run from
// another unit's static initialiser whatever the order. Each pair is stored once here and
// registered twice with the benchmark library, under the figure's name plus a suffix.
std::vector<Figure>& registry() {
    static std::vector<Figure> all;
    return all;
}
} // namespace

void addPair(const std::string& figure, double budget, Body ours, Body ref) {
    registry().push_back(Figure{figure, budget});
    benchmark::RegisterBenchmark((figure + "@ours").c_str(), std::move(ours));
    benchmark::RegisterBenchmark((figure + "@ref").c_str(), std::move(ref));
}

const std::vector<Figure>& figures() {
    return registry();
}

std::string sizedName(const char* base, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s/%d", base, n);
    return buf;
}

AllocMeter::AllocMeter() : heap0(heapAllocations()), seam0(bfc::allocCount()) {
}

// Both sources are running totals, so the loop's share is the difference from the constructor's
// readings; kAvgIterations then divides it by the iteration count.
void AllocMeter::finish(benchmark::State& state) const {
    const double heap = double(heapAllocations() - heap0);
    const double seam = double(bfc::allocCount() - seam0);
    state.counters["heap/op"] = benchmark::Counter(heap, benchmark::Counter::kAvgIterations);
    state.counters["seam/op"] = benchmark::Counter(seam, benchmark::Counter::kAvgIterations);
}

} // namespace hbench
