// fuzz/multimap_fuzz: MultiMap against a std::map model.
//
// Keys come from a small pool (their addresses are the keys); every value is
// an object of its own that counts its destruction, so that removeKey with
// deleteValues can be checked value by value and nothing is ever deleted
// twice. Operations: adds (plain and unique), lookups by index with a
// sentinel in the result slot, list lookups with and without creation, key
// removal with and without deleting the values, and walks over one key's
// values by index while the walk changes the map, as the config item walks
// its callbacks. A key may list the same value more than once (a callback
// added twice); removeKey with deleteValues must still destroy it once. Some
// operations run out of memory, at any of their allocations; the map must
// then be as it was. The touched key is compared after every operation, the
// whole map every kFullCheck operations and at the end. At the end every
// value has been destroyed exactly once.
#include "bfc/alloc.h"
#include "bfc/multimap.h"
#include "fuzz/support/report_watch.h"
#include "fuzz/support/step_trace.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Key {
    int id;
};

struct Value {
    virtual ~Value();
    int id = 0;
};

int created = 0;
int destroyed = 0;
Value::~Value() {
    destroyed++;
}

constexpr int kKeys = 10;
Key keys[kKeys];
constexpr int kFullCheck = 16;
StepTrace stepTrace; // every input's, cleared as each starts

// Each value once, in the order of its first place.
std::vector<Value*> distinct(const std::vector<Value*>& values) {
    std::vector<Value*> out;
    for (Value* v : values)
        if (std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(v);
    return out;
}

const char* const kNullSlot = "Expression: pptr != NULL\nFile: bfc/multimap\nLine: 21\n";

struct Harness {
    FuzzedDataProvider& in;
    MultiMap<Key, Value>* map = bfc::newObject<MultiMap<Key, Value>>();
    std::map<const Key*, std::vector<Value*>> model;
    ReportWatch reports;
    StepTrace& trace = stepTrace;
    int ops = 0;

    explicit Harness(FuzzedDataProvider& in) : in(in) { trace.clear(); }

    Value* freshValue() {
        Value* v = new Value;
        v->id = ++created;
        return v;
    }
    static void dropValue(Value* v) { delete v; }

    const Key* pickKey() { return &keys[in.ConsumeIntegralInRange<int>(0, kKeys - 1)]; }

    void checkKey(const Key* key, const std::vector<Value*>* values) {
        PtrList<Value>* list = map->listForKey(key, false);
        if (values == nullptr) {
            FUZZ_CHECK(list == nullptr, trace.render());
            return;
        }
        FUZZ_CHECK(list != nullptr, trace.render());
        FUZZ_CHECK(list->getNumItems() == int32_t(values->size()), trace.render());
        // The whole array at once; valueAt checks the lookup by index.
        FUZZ_CHECK(values->empty() || std::memcmp(list->getItems(), values->data(),
                                                  values->size() * sizeof(Value*)) == 0,
                   trace.render());
    }
    void checkKey(const Key* key) {
        auto it = model.find(key);
        checkKey(key, it != model.end() ? &it->second : nullptr);
    }
    void check() {
        FUZZ_CHECK(map->getNumKeys() == int32_t(model.size()), trace.render());
        for (const auto& [key, values] : model)
            checkKey(key, &values);
    }

    // valueAt against the model, with a sentinel in the slot.
    void checkValueAt(const Key* key, int32_t index) {
        static Value sentinel;
        Value* slot = &sentinel;
        const int32_t got = map->valueAt(key, index, &slot);
        auto it = model.find(key);
        const bool present = it != model.end() && index >= 0 && index < int32_t(it->second.size());
        if (!present) {
            FUZZ_CHECK(got == 0 && slot == &sentinel, trace.render());
            return;
        }
        FUZZ_CHECK(got == 1 && slot == it->second[size_t(index)], trace.render());
    }

    void step(bool insideWalk) {
        const int mode = in.ConsumeIntegralInRange<int>(0, 15);
        const bool failing = mode < 2;
        // An add allocates up to four blocks (value list, its array, pair
        // record, pair array): any of them may be the one that fails.
        if (failing)
            bfc::allocFailAfter(in.ConsumeIntegralInRange<int>(0, 4), mode == 1);
        const size_t reportsBefore = reports.total();
        size_t expectedReports = 0;
        const int op = in.ConsumeIntegralInRange<int>(0, insideWalk ? 8 : 9);
        trace.add(" op", op, failing ? "!" : "");
        const Key* key = pickKey();
        auto it = model.find(key);
        switch (op) {
        case 0:
        case 1: { // a new value, plain or unique
            Value* v = freshValue();
            const intptr_t got = map->addValue(key, v, op == 1);
            if (got == 0) {
                FUZZ_CHECK(failing, trace.render()); // out of memory: the map is as it was
                dropValue(v);
                break;
            }
            FUZZ_CHECK(got == reinterpret_cast<intptr_t>(v), trace.render());
            model[key].push_back(v);
            break;
        }
        case 2: { // a value the key already has: unique adds nothing, plain lists it again
            if (it == model.end() || it->second.empty())
                break;
            Value* v = it->second[in.ConsumeIntegralInRange<size_t>(0, it->second.size() - 1)];
            if (in.ConsumeBool()) {
                FUZZ_CHECK(map->addValue(key, v, true) == 1, trace.render());
                break;
            }
            const int32_t before = map->listForKey(key, false)->getNumItems();
            const intptr_t got = map->addValue(key, v, false);
            if (map->listForKey(key, false)->getNumItems() == before) {
                FUZZ_CHECK(failing && got == 0, trace.render());
                break;
            }
            FUZZ_CHECK(got == reinterpret_cast<intptr_t>(v), trace.render());
            it->second.push_back(v);
            break;
        }
        case 3:
            checkValueAt(key, in.ConsumeIntegralInRange<int32_t>(-1, 4));
            break;
        case 4: { // no slot to store into: reported, answered 0
            expectedReports = 1;
            FUZZ_CHECK(map->valueAt(key, 0, nullptr) == 0, trace.render());
            break;
        }
        case 5: { // the list, looked up or created
            const bool create = in.ConsumeBool();
            PtrList<Value>* list = map->listForKey(key, create);
            if (it != model.end()) {
                FUZZ_CHECK(list != nullptr && list->getNumItems() == int32_t(it->second.size()),
                           trace.render());
            } else if (!create) {
                FUZZ_CHECK(list == nullptr, trace.render());
            } else if (list == nullptr) {
                FUZZ_CHECK(failing, trace.render());
            } else {
                FUZZ_CHECK(list->getNumItems() == 0, trace.render());
                model[key];
            }
            break;
        }
        case 6:
        case 7: { // the key goes; its values too, or back to their owner
            const bool deleteValues = op == 6;
            const int before = destroyed;
            const int32_t got = map->removeKey(key, deleteValues);
            if (it == model.end()) {
                FUZZ_CHECK(got == 0 && destroyed == before, trace.render());
                break;
            }
            const std::vector<Value*> values = it->second;
            model.erase(it);
            FUZZ_CHECK(got == int32_t(values.size()), trace.render());
            const std::vector<Value*> once = distinct(values);
            if (deleteValues) {
                FUZZ_CHECK(destroyed - before == int(once.size()),
                           trace.render() + " removeKey(true) destroyed " +
                               std::to_string(destroyed - before) + " of " +
                               std::to_string(once.size()) + " distinct values");
            } else {
                FUZZ_CHECK(destroyed == before, trace.render());
                for (Value* v : once)
                    dropValue(v);
            }
            break;
        }
        case 8:
            bfc::allocFailAfter(-1);
            if (!insideWalk)
                walk(key);
            break;
        default: { // many keys at once, so that the pairs are re-sorted
            const int n = in.ConsumeIntegralInRange<int>(1, 2 * kKeys);
            for (int i = 0; i < n; i++) {
                const Key* k = &keys[(i * 7) % kKeys];
                Value* v = freshValue();
                if (map->addValue(k, v) == 0) {
                    FUZZ_CHECK(failing, trace.render());
                    dropValue(v);
                    break;
                }
                model[k].push_back(v);
            }
            break;
        }
        }
        bfc::allocFailAfter(-1);
        if (op != 8) // a walk's own steps check their reports
            FUZZ_CHECK(reports.total() - reportsBefore == expectedReports,
                       trace.render() + "\n" + reports.dump());
        // Only a missing slot is ever reported (the reports before this
        // step were checked by the steps that made them).
        for (size_t i = reportsBefore; i < reports.total(); i++)
            FUZZ_CHECK(reports.texts[i].find(kNullSlot) != std::string::npos,
                       trace.render() + reports.dump());
        if (++ops % kFullCheck == 0 || op == 9) {
            check();
        } else {
            FUZZ_CHECK(map->getNumKeys() == int32_t(model.size()), trace.render());
            checkKey(key);
        }
    }

    // Index by index, a fresh lookup each time, while the map changes.
    void walk(const Key* key) {
        for (int32_t index = 0; index < 64 && in.remaining_bytes() > 0; index++) {
            trace.add(" walk@", index);
            checkValueAt(key, index);
            Value* v = nullptr;
            if (map->valueAt(key, index, &v) == 0)
                break;
            step(true);
        }
    }

    ~Harness() {
        // The map keeps no values when it goes: they return to the harness.
        delete map;
        for (auto& entry : model)
            for (Value* v : distinct(entry.second))
                dropValue(v);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int64_t liveBefore = bfc::allocLiveBlocks();
    created = 0;
    destroyed = 0;
    {
        Harness h(in);
        FUZZ_CHECK(h.map != nullptr, std::string());
        int steps = 0;
        while (in.remaining_bytes() > 0 && steps++ < 300)
            h.step(false);
        h.check();
    }
    // Every value was destroyed once: by removeKey or by the harness.
    FUZZ_CHECK(destroyed == created, std::to_string(destroyed) + " of " + std::to_string(created));
    FUZZ_CHECK(bfc::allocLiveBlocks() == liveBefore, std::string());
    return 0;
}
