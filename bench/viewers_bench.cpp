// bench/viewers_bench: notifyViewers with 1, 8 and 64 viewers.
//
// Ours: the event goes out as the config item sends it (its class GUID, kind
// 1000, the attribute's name as pointer): a snapshot of the viewer list, then
// the seven-argument viewer callback through each viewer's dispatch. The
// reference gives the same guarantee the standard way: it copies a vector of
// interface pointers (so an observer may leave during the event) and makes
// one virtual call with the same seven arguments per observer.
#include "bench/support/observer.h"
#include "bench/support/pairs.h"
#include "bfc/depend.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const Guid kEventClass = {
    0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};
char16_t attributeName[] = u"Color themes";

class Watched final : public Dependent {
public:
    void* queryInterface(const Guid&) override { return nullptr; }
};

class CountingViewer final : public DependentViewer {
public:
    int32_t viewerCallback(DispatchObject*, const Guid*, int32_t kind, int32_t event, int32_t,
                           void*, int32_t) override {
        seen += kind + event;
        return 1;
    }
    int64_t seen = 0;
};

void notifyOurs(benchmark::State& state, int n) {
    std::vector<std::unique_ptr<CountingViewer>> viewers;
    Watched dependent;
    for (int i = 0; i < n; i++) {
        viewers.push_back(std::make_unique<CountingViewer>());
        dependent.registerViewer(viewers.back().get(), 1);
    }
    const hbench::AllocMeter meter;
    for (auto _ : state)
        dependent.notifyViewers(&kEventClass, 300, 0, attributeName, 0);
    meter.finish(state);
    for (auto& v : viewers)
        dependent.registerViewer(v.get(), 0);
}

void notifyReference(benchmark::State& state, int n) {
    std::vector<std::unique_ptr<hbench::Observer>> owned;
    std::vector<hbench::Observer*> observers;
    for (int i = 0; i < n; i++) {
        owned.push_back(hbench::makeCountingObserver());
        observers.push_back(owned.back().get());
    }
    void* sender = &observers;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the snapshot
        const std::vector<hbench::Observer*> copy(observers);
        for (hbench::Observer* o : copy)
            o->onEvent(sender, &kEventClass, 1000, 300, 0, attributeName, 0);
    }
    meter.finish(state);
}

const bool registered = [] {
    for (int n : {1, 8, 64}) {
        hbench::addPair(
            hbench::sizedName("notifyViewers", n), 6.0, [n](auto& s) { notifyOurs(s, n); },
            [n](auto& s) { notifyReference(s, n); });
    }
    return true;
}();

} // namespace
