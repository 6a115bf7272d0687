// bench/containers_bench: PtrList and MultiMap against the standard library.
//
// Items and keys are distinct heap addresses handed out in a shuffled order
// (a fixed seed), as attributes and callbacks are in the module. Each list
// figure builds or touches n items per iteration, with n = 16, 256 and 4096;
// the walk figure also covers the empty list, which must cost no allocation.
#include "bench/support/pairs.h"
#include "bfc/multimap.h"
#include "bfc/ptrlist.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    int64_t payload;
};

// n distinct item addresses in a shuffled order.
std::vector<Item*> makeItems(int n) {
    static std::vector<std::unique_ptr<Item>> pool;
    while (int(pool.size()) < n)
        pool.push_back(std::make_unique<Item>(Item{int64_t(pool.size())}));
    std::vector<Item*> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; i++)
        items.push_back(pool[size_t(i)].get());
    std::mt19937 rng(12345);
    std::shuffle(items.begin(), items.end(), rng);
    return items;
}

// Something for each visited item to do that the compiler cannot drop.
[[gnu::noinline]] void visit(Item* item, int64_t& sum) {
    sum += item->payload;
}

// ---------------------------------------------------------------- PtrList

void listAdd(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        PtrList<Item> list;
        for (Item* it : items)
            list.addItem(it);
        benchmark::DoNotOptimize(list.getItems());
    }
    meter.finish(state);
}

void vectorAdd(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        std::vector<Item*> list;
        // The growth is what is timed.
        // NOLINTBEGIN(performance-inefficient-vector-operation)
        for (Item* it : items)
            list.push_back(it);
        // NOLINTEND(performance-inefficient-vector-operation)
        benchmark::DoNotOptimize(list.data());
    }
    meter.finish(state);
}

// The last item: the search goes over the whole list.
void listSearch(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    PtrList<Item> list;
    for (Item* it : items)
        list.addItem(it);
    Item* wanted = items.back();
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wanted);
        int32_t at = list.searchItem(wanted);
        benchmark::DoNotOptimize(at);
    }
    meter.finish(state);
}

void vectorSearch(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    std::vector<Item*> list(items);
    Item* wanted = items.back();
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wanted);
        auto at = std::find(list.begin(), list.end(), wanted) - list.begin();
        benchmark::DoNotOptimize(at);
    }
    meter.finish(state);
}

// Removes the front item by identity and appends it again, so the list keeps
// its size: one full scan (removeItem counts what remains), one tail shift.
void listRemove(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    PtrList<Item> list;
    for (Item* it : items)
        list.addItem(it);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        Item* front = list.getItem(0);
        list.removeItem(front);
        list.addItem(front);
    }
    meter.finish(state);
    benchmark::DoNotOptimize(list.getItems());
}

void vectorRemove(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    std::vector<Item*> list(items);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        Item* front = list.front();
        list.erase(std::find(list.begin(), list.end(), front));
        list.push_back(front);
    }
    meter.finish(state);
    benchmark::DoNotOptimize(list.data());
}

// The module's walk: copy the array, then visit the copy.
void listWalk(benchmark::State& state, int n) {
    const std::vector<Item*> items = makeItems(n);
    PtrList<Item> list;
    for (Item* it : items)
        list.addItem(it);
    int64_t sum = 0;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        ListSnapshot<Item> snap(list);
        for (Item* it = snap.current(); !snap.done(); it = snap.next())
            visit(it, sum);
    }
    meter.finish(state);
    benchmark::DoNotOptimize(sum);
}

// The same guarantee with the standard library: a copy of the vector, walked.
void vectorWalk(benchmark::State& state, int n) {
    const std::vector<Item*> list = makeItems(n);
    int64_t sum = 0;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the snapshot
        const std::vector<Item*> copy(list);
        for (Item* it : copy)
            visit(it, sum);
    }
    meter.finish(state);
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------- MultiMap

struct Value {};

// n keys with one value each, added in shuffled address order; the map is
// destroyed at the end of each iteration.
void mapAdd(benchmark::State& state, int n) {
    const std::vector<Item*> keys = makeItems(n);
    Value value;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        MultiMap<Item, Value> map;
        for (Item* k : keys)
            map.addValue(k, &value);
    }
    meter.finish(state);
}

void stdMultimapAdd(benchmark::State& state, int n) {
    const std::vector<Item*> keys = makeItems(n);
    Value value;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        std::multimap<const Item*, Value*> map;
        for (Item* k : keys)
            map.emplace(k, &value);
    }
    meter.finish(state);
}

// The first value of every key, in shuffled order, as onAttributeChanged asks.
void mapLookup(benchmark::State& state, int n) {
    const std::vector<Item*> keys = makeItems(n);
    Value value;
    MultiMap<Item, Value> map;
    for (Item* k : keys)
        map.addValue(k, &value);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        for (Item* k : keys) {
            Value* got = nullptr;
            map.valueAt(k, 0, &got);
            benchmark::DoNotOptimize(got);
        }
    }
    meter.finish(state);
}

void stdMultimapLookup(benchmark::State& state, int n) {
    const std::vector<Item*> keys = makeItems(n);
    Value value;
    std::multimap<const Item*, Value*> map;
    for (Item* k : keys)
        map.emplace(k, &value);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        for (Item* k : keys) {
            const auto it = map.find(k);
            Value* got = it != map.end() ? it->second : nullptr;
            benchmark::DoNotOptimize(got);
        }
    }
    meter.finish(state);
}

const bool registered = [] {
    using hbench::addPair;
    for (int n : {16, 256, 4096}) {
        addPair(
            hbench::sizedName("ptrlist.add", n), 3.0, [n](auto& s) { listAdd(s, n); },
            [n](auto& s) { vectorAdd(s, n); });
    }
    for (int n : {16, 256, 4096}) {
        addPair(
            hbench::sizedName("ptrlist.search", n), 3.0, [n](auto& s) { listSearch(s, n); },
            [n](auto& s) { vectorSearch(s, n); });
    }
    for (int n : {16, 256, 4096}) {
        addPair(
            hbench::sizedName("ptrlist.remove", n), 8.0, [n](auto& s) { listRemove(s, n); },
            [n](auto& s) { vectorRemove(s, n); });
    }
    for (int n : {0, 16, 256, 4096}) {
        addPair(
            hbench::sizedName("ptrlist.walk", n), n == 0 ? 25.0 : 3.5,
            [n](auto& s) { listWalk(s, n); }, [n](auto& s) { vectorWalk(s, n); });
    }
    for (int n : {16, 256, 4096}) {
        addPair(
            hbench::sizedName("multimap.add", n), 12.0, [n](auto& s) { mapAdd(s, n); },
            [n](auto& s) { stdMultimapAdd(s, n); });
    }
    for (int n : {16, 256, 4096}) {
        addPair(
            hbench::sizedName("multimap.lookup", n), 8.0, [n](auto& s) { mapLookup(s, n); },
            [n](auto& s) { stdMultimapLookup(s, n); });
    }
    return true;
}();

} // namespace
