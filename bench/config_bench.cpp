// bench/config_bench: config-item messages by name against the same search
// written on the standard library.
//
// Ours: a CfgItemI holding n attributes that the host created (message 830),
// reached through its dispatch exactly as the configuration service reaches
// it, with a stand-in configuration service that answers at once. The name
// asked for is the last attribute's, spelt in upper case, so the search walks
// every attribute and folds case on the way.
//
// The reference keeps the attributes as a vector of pointers and finds one
// with a case-insensitive compare (A-Z folded, as the module compares), then
// does the message's own small work on standard strings. It calls no
// service: the ratio is what the module's road costs over the search alone.
#include "api/config/items/cfgitemi.h"
#include "api/kop/services.h"
#include "bench/support/pairs.h"
#include "bench/support/ref_item.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr Guid kItemGuid = {
    0xEC398636, 0x8736, 0x46B7, {0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1}};
using hbench::attributeName;
using hbench::kDefault;
using hbench::kNewValue;
using hbench::kStoredValue;
using hbench::RefAttribute;
using hbench::RefItem;
using hbench::upper;

// Answers the three messages an attribute sends, without keeping anything:
// every lookup finds the same stored value.
class QuietConfigService final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case CONFIG_SET_PRIVATE_STRING:
            stores++;
            return 1;
        case CONFIG_GET_PRIVATE_STRING: {
            char16_t* buffer = kop::argPtr<char16_t>(params, 1);
            const int32_t length = kop::argInt(params, 2);
            const std::u16string_view value(kStoredValue);
            int32_t n = 0;
            if (buffer != nullptr && length > 0) {
                n = std::min<int32_t>(int32_t(value.size()), length - 1);
                std::copy_n(value.data(), n, buffer);
                buffer[n] = 0;
            }
            kop::storeInt(retval, n);
            return 1;
        }
        case CONFIG_GET_PRIVATE_STRING_LEN:
            kop::storeInt(retval, int32_t(std::u16string_view(kStoredValue).size()));
            return 1;
        default:
            return 0;
        }
    }
    int64_t stores = 0;
};

// The item with n host-created attributes and a connected service, for the
// length of one benchmark.
class ItemFixture {
public:
    explicit ItemFixture(int n) : item(u"Color themes", kItemGuid) {
        configService = &service;
        for (int i = 0; i < n; i++) {
            const std::u16string name = attributeName(i);
            callWithDefault(dispatcher(), CfgItem::MSG_ADD_ATTRIBUTE, 0, name.c_str(), kDefault);
        }
        wanted = upper(attributeName(n - 1));
    }
    ~ItemFixture() {
        item.deregisterAllAttributes();
        configService = nullptr;
    }
    ItemFixture(const ItemFixture&) = delete;
    ItemFixture& operator=(const ItemFixture&) = delete;

    DispatchObject* dispatcher() { return static_cast<CfgItem*>(&item); }

    QuietConfigService service;
    CfgItemI item;
    std::u16string wanted;
};

// ---------------------------------------------------------------- messages

void oursType(benchmark::State& state, int n) {
    ItemFixture f(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r =
            callWithDefault(f.dispatcher(), CfgItem::MSG_ATTRIBUTE_TYPE, 0, f.wanted.c_str());
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

void refType(benchmark::State& state, int n) {
    RefItem ref(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        RefAttribute* a = ref.find(ref.wanted.c_str());
        int32_t r = a != nullptr ? a->type : 0;
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

void oursDataLen(benchmark::State& state, int n) {
    ItemFixture f(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r = callWithDefault(f.dispatcher(), CfgItem::MSG_GET_DATA_LEN, 0, f.wanted.c_str());
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

void refDataLen(benchmark::State& state, int n) {
    RefItem ref(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        RefAttribute* a = ref.find(ref.wanted.c_str());
        int32_t r = a != nullptr ? int32_t(a->value.size()) : -1;
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

void oursGetData(benchmark::State& state, int n) {
    ItemFixture f(n);
    char16_t buffer[64];
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r =
            callWithDefault(f.dispatcher(), CfgItem::MSG_GET_DATA, 0, f.wanted.c_str(), buffer, 64);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buffer);
    }
    meter.finish(state);
}

void refGetData(benchmark::State& state, int n) {
    RefItem ref(n);
    char16_t buffer[64];
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        RefAttribute* a = ref.find(ref.wanted.c_str());
        int32_t r = -1;
        if (a != nullptr) {
            r = int32_t(a->value.copy(buffer, 63));
            buffer[r] = 0;
        }
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buffer);
    }
    meter.finish(state);
}

void oursSetData(benchmark::State& state, int n) {
    ItemFixture f(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t r =
            callWithDefault(f.dispatcher(), CfgItem::MSG_SET_DATA, 0, f.wanted.c_str(), kNewValue);
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

void refSetData(benchmark::State& state, int n) {
    RefItem ref(n);
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        RefAttribute* a = ref.find(ref.wanted.c_str());
        int32_t r = -1;
        if (a != nullptr) {
            a->value.assign(kNewValue);
            r = 1;
        }
        benchmark::DoNotOptimize(r);
    }
    meter.finish(state);
}

// One attribute created under a new name and removed again: two full searches
// (the name is not there yet; then it is the last one). The name has the
// length of the others, so the reference cannot reject it by length alone.
void oursAddRemove(benchmark::State& state, int n) {
    ItemFixture f(n);
    const char16_t* extra = u"THEME.9999";
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t added =
            callWithDefault(f.dispatcher(), CfgItem::MSG_ADD_ATTRIBUTE, 0, extra, kDefault);
        int32_t removed = callWithDefault(f.dispatcher(), CfgItem::MSG_REMOVE_ATTRIBUTE, 0, extra);
        benchmark::DoNotOptimize(added);
        benchmark::DoNotOptimize(removed);
    }
    meter.finish(state);
}

void refAddRemove(benchmark::State& state, int n) {
    RefItem ref(n);
    const char16_t* extra = u"THEME.9999";
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        int32_t added = ref.add(extra, kDefault);
        int32_t removed = ref.remove(extra);
        benchmark::DoNotOptimize(added);
        benchmark::DoNotOptimize(removed);
    }
    meter.finish(state);
}

constexpr double kManyBudget = 0.5;

const bool registered = [] {
    struct Message {
        const char* name;
        void (*ours)(benchmark::State&, int);
        void (*ref)(benchmark::State&, int);
        double budget;
        double budgetForOne;
    };
    const Message messages[] = {
        {"cfg.700-type", oursType, refType, 1.5, 10.0},
        {"cfg.800-datalen", oursDataLen, refDataLen, 1.5, 10.0},
        {"cfg.810-getdata", oursGetData, refGetData, 1.5, 10.0},
        {"cfg.820-setdata", oursSetData, refSetData, 1.5, 10.0},
        {"cfg.830+840-add-remove", oursAddRemove, refAddRemove, 1.5, 10.0},
    };
    for (const Message& m : messages) {
        for (int n : {1, 16, 256, 4096}) {
            auto ours = m.ours;
            auto ref = m.ref;
            // With one attribute the figure is the fixed cost of a message
            // (the walk's copy, the key, the service call) against one compare.
            // From 16 on the names' hash makes the search cheaper than the
            // reference's: at most 1.5 with 16, 0.5 with more.
            const double budget = n == 1 ? m.budgetForOne : n == 16 ? m.budget : kManyBudget;
            hbench::addPair(
                hbench::sizedName(m.name, n), budget, [ours, n](auto& s) { ours(s, n); },
                [ref, n](auto& s) { ref(s, n); });
        }
    }
    return true;
}();

} // namespace
