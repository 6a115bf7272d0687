// bench/dispatch_bench: one message round trip against a direct virtual call.
//
// Both go to the module's one component through the interface pointer the
// host holds. Ours sends message 420 with two arguments: callWithDefault lays
// them out and builds the pointer array, the component's dispatch switches on
// the number, reads the arguments back and calls onMessage420 through the
// table. The reference calls onMessage420 straight through the same pointer,
// which is defined in another translation unit, so the compiler can neither
// inline nor devirtualise either call.
#include "api/kop/component.h"
#include "bench/support/pairs.h"

namespace {

void roundTrip(benchmark::State& state) {
    Component* component = theComponent;
    int32_t a = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r = callWithDefault(component, Component::MSG_MESSAGE_420, 0, a, 2);
        benchmark::DoNotOptimize(r);
        a++;
    }
    meter.finish(state);
}

void directCall(benchmark::State& state) {
    Component* component = theComponent;
    int32_t a = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r = component->onMessage420(a, 2);
        benchmark::DoNotOptimize(r);
        a++;
    }
    meter.finish(state);
}

const bool registered = [] {
    hbench::addPair("dispatch/420-2args", 5.0, roundTrip, directCall);
    return true;
}();

} // namespace
