// bench/dispatch_bench: one message round trip against a direct virtual call.
//
// callWithDefault lays out two arguments, builds the pointer array, calls
// dispatch, which switches on the number, reads the arguments back and calls
// the operation through the table; the reference calls the same operation
// straight through an interface pointer.
#include "bench/dispatch_targets.h"
#include "bench/support/pairs.h"

namespace {

void roundTrip(benchmark::State& state) {
    DispatchObject* obj = hbench::tableObject();
    int32_t a = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r = callWithDefault(obj, hbench::kPairMessage, 0, a, 2);
        benchmark::DoNotOptimize(r);
        a++;
    }
    meter.finish(state);
}

void directCall(benchmark::State& state) {
    hbench::PairOperation* op = hbench::pairOperation();
    int32_t a = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r = op->combine(a, 2);
        benchmark::DoNotOptimize(r);
        a++;
    }
    meter.finish(state);
}

const bool registered = [] {
    hbench::addPair("dispatch/2args", 4.0, roundTrip, directCall);
    return true;
}();

} // namespace
