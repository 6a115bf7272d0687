// bench/inproc/inproc_bench: the module's round trips measured where the host
// makes them, in the host's process, against the least the same call can cost.
//
//   inproc_bench MODULE [PAIRS [FILTER]]
//
// Loads the real module (LoadLibraryA on Windows, under wine the i686 DLL;
// dlopen natively), connects it to a small host of its own (a registry, a
// factory, a configuration service and a window service that answer at
// once) and times, each figure beside its reference:
//
// - round trips into the module (1200, 420, 800; the config item's 100 and
//   200; the Guid lookup of its Dependent part, 20; the component's 400,
//   which sends the host a call of four arguments; the Dependent's 10
//   adding and removing a viewer, which it calls back with seven) against
//   the one-call
//   dispatch (bench/inproc/one_call_dispatch.h) doing the same, sent by the
//   same caller code; message 1200 also against a direct virtual call into
//   the module;
// - config-item messages by name with 16 and 256 attributes against the
//   standard-library search (bench/support/ref_item.h);
// - on Windows, the module's messages of 0, 1 and 2 arguments against
//   IDispatch::Invoke through oleaut32's CreateStdDispatch.
//
// Every figure runs the module's code. Timing: each side runs in batches of
// about 0.5 ms, ours and the reference in turn (the order flips every
// pair), PAIRS pairs per figure (41 unless given); with FILTER, only the
// figures whose name contains it. The table shows the
// median time per call of each side and the median of the pairs' ratios,
// which a machine busy with other work disturbs least. The exit status is 1
// when a figure is over its budget.
#include "api/config/items/cfgitem.h"
#include "api/kop/component.h"
#include "bench/inproc/one_call_dispatch.h"
#include "bench/support/ref_item.h"

#if defined(_WIN32)
#include "bench/inproc/com_dispatch.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using hbench::kStoredValue;

// Keeps a value alive for the optimiser without costing a store.
template <class T> inline void keep(const T& value) {
    asm volatile("" : : "g"(value) : "memory");
}

// ---------------------------------------------------------------- the host

constexpr Guid kConfigServiceGuid = {
    0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}};
constexpr Guid kWindowServiceGuid = {
    0x038A3567, 0x1530, 0x4062, {0xBA, 0x87, 0xCC, 0xB4, 0xF0, 0x1D, 0xA3, 0xE9}};
constexpr int32_t kGetFactory = 50;
constexpr int32_t kRegisterWindowGroup = 280;
constexpr int32_t kGetInterface = 300;

// Answers what an attribute asks (100 store, 110 read, 120 length) and the
// item's registration, keeping nothing.
class QuietConfig final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 10:
        case 20:
        case 100:
            return 1;
        case 110: {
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
        case 120:
            kop::storeInt(retval, int32_t(std::u16string_view(kStoredValue).size()));
            return 1;
        default:
            return 0;
        }
    }
};

// Answers the window-group registration (280, four arguments) at once.
class QuietWindows final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg != kRegisterWindowGroup)
            return 0;
        kop::storeInt(retval, kop::argInt(params, 3) + 1);
        return 1;
    }
};

// A viewer that answers the viewer callback (message 10, seven arguments)
// at once.
class QuietViewer final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg != 10)
            return 0;
        kop::storeInt(retval, kop::argInt(params, 2));
        return 1;
    }
};

class Factory final : public DispatchObject {
public:
    explicit Factory(DispatchObject* svc) : service(svc) {}
    int32_t dispatch(int32_t msg, void* retval, void**, int32_t) override {
        if (msg != kGetInterface)
            return 0;
        kop::storePtr(retval, service);
        return 1;
    }
    DispatchObject* service;
};

// Hands out the configuration and the window service only; every other
// service is missing.
class Registry final : public DispatchObject {
public:
    Registry(DispatchObject* configFactory, DispatchObject* windowFactory)
        : config(configFactory), windows(windowFactory) {}
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg != kGetFactory)
            return 0;
        Guid g;
        std::memcpy(&g, params[0], sizeof g);
        DispatchObject* factory = nullptr;
        if (guidEquals(g, kConfigServiceGuid))
            factory = config;
        else if (guidEquals(g, kWindowServiceGuid))
            factory = windows;
        kop::storePtr(retval, factory);
        return 1;
    }
    DispatchObject* config;
    DispatchObject* windows;
};

// ---------------------------------------------------------------- the module

struct Module {
    void* handle = nullptr;
    Component* component = nullptr;
    DispatchObject* item = nullptr;

    bool load(const char* path) {
#if defined(_WIN32)
        handle = LoadLibraryA(path);
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle == nullptr)
            return false;
        using InitFn = int32_t (*)(void*);
        using EnumFn = Component* (*)();
        auto init = reinterpret_cast<InitFn>(symbol("KOP_init"));
        auto enumComponent = reinterpret_cast<EnumFn>(symbol("KOP_enumComponent"));
        if (init == nullptr || enumComponent == nullptr)
            return false;
        init(handle);
        component = enumComponent();
        return component != nullptr;
    }
    void* symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }
};

// ---------------------------------------------------------------- timing

using Batch = std::function<void(int64_t)>;

double nsPerCall(const Batch& body, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    body(n);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
}

// Calls per batch for about half a millisecond: short enough that a pair's
// two batches see the same load from the rest of the machine.
int64_t calibrate(const Batch& body) {
    constexpr double kBatchNs = 5e5;
    int64_t n = 16;
    for (;;) {
        const double total = nsPerCall(body, n) * double(n);
        if (total > kBatchNs || n > (int64_t(1) << 30))
            return std::max<int64_t>(1, int64_t(double(n) * kBatchNs / std::max(total, 1.0)));
        n *= 4;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Result {
    std::string name;
    std::string against;
    double ours, ref, ratio, budget;
};

class Table {
public:
    Table(int pairCount, std::string only) : pairs(pairCount), filter(std::move(only)) {}

    void figure(const std::string& name, const std::string& against, double budget,
                const Batch& ours, const Batch& ref) {
        if (name.find(filter) == std::string::npos)
            return;
        const int64_t nOurs = calibrate(ours);
        const int64_t nRef = calibrate(ref);
        std::vector<double> o, r, q;
        for (int i = 0; i < pairs; i++) {
            double a, b;
            if (i % 2 == 0) {
                a = nsPerCall(ours, nOurs);
                b = nsPerCall(ref, nRef);
            } else {
                b = nsPerCall(ref, nRef);
                a = nsPerCall(ours, nOurs);
            }
            o.push_back(a);
            r.push_back(b);
            q.push_back(a / b);
        }
        results.push_back({name, against, median(o), median(r), median(q), budget});
        const Result& x = results.back();
        std::printf("%-28s %-30s %10.2f %10.2f %8.3f %8.3f %s\n", x.name.c_str(), x.against.c_str(),
                    x.ours, x.ref, x.ratio, x.budget, x.ratio <= x.budget ? "ok" : "OVER");
        std::fflush(stdout);
    }
    int over() const {
        int n = 0;
        for (const Result& x : results)
            n += x.ratio <= x.budget ? 0 : 1;
        return n;
    }
    size_t size() const { return results.size(); }

private:
    int pairs;
    std::string filter; // only the figures whose name holds it
    std::vector<Result> results;
};

// ---------------------------------------------------------------- figures

// A batch that sends msg with args to obj, as a host does.
template <class R, class... Args>
Batch sending(DispatchObject* obj, int32_t msg, R def, Args... args) {
    return [=](int64_t k) {
        for (int64_t i = 0; i < k; i++)
            keep(callWithDefault(obj, msg, def, args...));
    };
}

// The item with n attributes that the host added (830), and the name asked
// for: the last one's, in upper case.
std::u16string fillItem(DispatchObject* item, int from, int to) {
    for (int i = from; i < to; i++) {
        const std::u16string name = hbench::attributeName(i);
        callWithDefault(item, CfgItem::MSG_ADD_ATTRIBUTE, 0, name.c_str(), hbench::kDefault);
    }
    return hbench::upper(hbench::attributeName(to - 1));
}

void byName(Table& t, DispatchObject* item, int n, const std::u16string& wanted) {
    hbench::RefItem ref(n);
    const char16_t* key = wanted.c_str();
    // Under wine the snapshot's C-runtime allocation is about half of a
    // message among 16 attributes (bench/README.md).
#if defined(_WIN32)
    const double smallBudget = 1.0;
#else
    const double smallBudget = 0.6;
#endif
    const double budget = n <= 16 ? smallBudget : 0.15;
    const std::string size = "/" + std::to_string(n);
    const std::string against = "std search by name";
    t.figure(
        "name/700-type" + size, against, budget,
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++)
                keep(callWithDefault(item, CfgItem::MSG_ATTRIBUTE_TYPE, 0, key));
        },
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                hbench::RefAttribute* a = ref.find(key);
                keep(a != nullptr ? a->type : 0);
            }
        });
    t.figure(
        "name/800-datalen" + size, against, budget,
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++)
                keep(callWithDefault(item, CfgItem::MSG_GET_DATA_LEN, 0, key));
        },
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                hbench::RefAttribute* a = ref.find(key);
                keep(a != nullptr ? int32_t(a->value.size()) : -1);
            }
        });
    char16_t buffer[64];
    t.figure(
        "name/810-getdata" + size, against, budget,
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                keep(callWithDefault(item, CfgItem::MSG_GET_DATA, 0, key, buffer, 64));
                keep(buffer);
            }
        },
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                hbench::RefAttribute* a = ref.find(key);
                int32_t r = -1;
                if (a != nullptr) {
                    r = int32_t(a->value.copy(buffer, 63));
                    buffer[r] = 0;
                }
                keep(r);
                keep(buffer);
            }
        });
    t.figure(
        "name/820-setdata" + size, against, budget,
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++)
                keep(callWithDefault(item, CfgItem::MSG_SET_DATA, 0, key, hbench::kNewValue));
        },
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                hbench::RefAttribute* a = ref.find(key);
                int32_t r = -1;
                if (a != nullptr) {
                    a->value.assign(hbench::kNewValue);
                    r = 1;
                }
                keep(r);
            }
        });
    // A name like the others, so the reference's search folds as far into
    // each as it can (as on the native figures).
    const std::u16string extra = u"THEME.9999";
    t.figure(
        "name/830+840" + size, against, budget,
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                keep(callWithDefault(item, CfgItem::MSG_ADD_ATTRIBUTE, 0, extra.c_str(),
                                     hbench::kDefault));
                keep(callWithDefault(item, CfgItem::MSG_REMOVE_ATTRIBUTE, 0, extra.c_str()));
            }
        },
        [&](int64_t k) {
            for (int64_t i = 0; i < k; i++) {
                keep(ref.add(extra.c_str(), hbench::kDefault));
                keep(ref.remove(extra.c_str()));
            }
        });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [PAIRS [FILTER]]\n", argv[0]);
        return 2;
    }
    const int pairs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 41;
    Module module;
    if (!module.load(argv[1])) {
        std::fprintf(stderr, "inproc_bench: cannot load %s as a component module\n", argv[1]);
        return 1;
    }
    QuietConfig config;
    Factory configFactory(&config);
    QuietWindows windows;
    Factory windowFactory(&windows);
    Registry registry(&configFactory, &windowFactory);
    Component* component = module.component;
    callVoid(component, Component::MSG_SET_COMPONENT_PATH, u"C:\\bench\\hueworkshop\\");
    callVoid(component, Component::MSG_CONNECT_SERVICES, static_cast<DispatchObject*>(&registry));
    DispatchObject* item = callWithDefault(component, Component::MSG_GET_CFG_ITEM,
                                           static_cast<DispatchObject*>(nullptr), 0);
    DispatchObject* dependent = item != nullptr
                                    ? callWithDefault(item, CfgItem::MSG_GET_DEPENDENT,
                                                      static_cast<DispatchObject*>(nullptr))
                                    : nullptr;
    if (item == nullptr || dependent == nullptr) {
        std::fprintf(stderr, "inproc_bench: the component has no config item\n");
        return 1;
    }
    const std::unique_ptr<inproc::ComponentReference> componentRef(
        inproc::makeComponentReference());
    const std::unique_ptr<inproc::ItemReference> itemRef(inproc::makeItemReference());
    const std::unique_ptr<inproc::DependentReference> dependentRef(
        inproc::makeDependentReference());
    componentRef->host = &windows;
    componentRef->other = itemRef.get();
    itemRef->other = dependentRef.get();
    dependentRef->guid = CfgItem::CLASS_GUID;
    dependentRef->other = itemRef.get();

    std::printf("%-28s %-30s %10s %10s %8s %8s\n", "figure", "against", "ours ns", "ref ns",
                "ratio", "budget");
    Table t(pairs, argc > 3 ? argv[3] : "");
    t.figure("rt/1200-path", "direct virtual call", 3.0,
             sending(component, Component::MSG_GET_COMPONENT_PATH,
                     static_cast<const char16_t*>(nullptr)),
             [&](int64_t k) {
                 for (int64_t i = 0; i < k; i++)
                     keep(component->getComponentPath());
             });
    // Every round trip of the module against the one-call dispatch doing the
    // same work: at most as dear.
    const std::string oneCall = "one-call dispatch";
    const char16_t* const noText = nullptr;
    DispatchObject* const noObject = nullptr;
    const Guid* const itemClass = &CfgItem::CLASS_GUID;
    const Batch rt1200 = sending(component, Component::MSG_GET_COMPONENT_PATH, noText);
    const Batch rt420 = sending(component, Component::MSG_MESSAGE_420, 0, 1, 2);
    const Batch rt800 = sending(component, Component::MSG_GET_CFG_ITEM, noObject, 0);
    struct Trip {
        const char* name;
        Batch ours, ref;
    };
    DispatchObject* const refComponent = componentRef.get();
    DispatchObject* const refItem = itemRef.get();
    DispatchObject* const refDependent = dependentRef.get();
    const Trip trips[] = {
        {"rt/1200-path", rt1200, sending(refComponent, Component::MSG_GET_COMPONENT_PATH, noText)},
        {"rt/420-2args", rt420, sending(refComponent, Component::MSG_MESSAGE_420, 0, 1, 2)},
        {"rt/800-1arg", rt800, sending(refComponent, Component::MSG_GET_CFG_ITEM, noObject, 0)},
        {"rt/400-sends-4args", sending(component, Component::MSG_ON_CREATE, 0),
         sending(refComponent, Component::MSG_ON_CREATE, 0)},
        {"rt/item-100-name", sending(item, CfgItem::MSG_GET_NAME, noText),
         sending(refItem, CfgItem::MSG_GET_NAME, noText)},
        {"rt/item-200-count", sending(item, CfgItem::MSG_ATTRIBUTE_COUNT, 0),
         sending(refItem, CfgItem::MSG_ATTRIBUTE_COUNT, 0)},
        {"rt/dependent-20-guid",
         sending(dependent, Dependent::MSG_QUERY_INTERFACE, noObject, itemClass),
         sending(refDependent, Dependent::MSG_QUERY_INTERFACE, noObject, itemClass)},
    };
    for (const Trip& trip : trips)
        t.figure(trip.name, oneCall, 1.0, trip.ours, trip.ref);

    // Seven arguments: the Dependent part adds a viewer (10 with 1), which it
    // calls back with seven, and removes it (10 with 0). Another viewer stays
    // registered meanwhile, so that neither side makes or frees its list,
    // and is removed afterwards: the item's other messages then tell no one.
    {
        QuietViewer staying, passing;
        DispatchObject* const stay = &staying;
        DispatchObject* const pass = &passing;
        for (DispatchObject* part : {dependent, refDependent})
            callVoid(part, Dependent::MSG_REGISTER_VIEWER, stay, 1);
        const auto addAndRemove = [pass](DispatchObject* part) {
            return [part, pass](int64_t k) {
                for (int64_t i = 0; i < k; i++) {
                    keep(callWithDefault(part, Dependent::MSG_REGISTER_VIEWER, 0, pass, 1));
                    keep(callWithDefault(part, Dependent::MSG_REGISTER_VIEWER, 0, pass, 0));
                }
            };
        };
        t.figure("rt/dependent-10-sends-7args", oneCall, 1.0, addAndRemove(dependent),
                 addAndRemove(refDependent));
        for (DispatchObject* part : {dependent, refDependent})
            callVoid(part, Dependent::MSG_REGISTER_VIEWER, stay, 0);
    }

    const std::u16string wanted16 = fillItem(item, 0, 16);
    byName(t, item, 16, wanted16);
    const std::u16string wanted256 = fillItem(item, 16, 256);
    byName(t, item, 256, wanted256);

#if defined(_WIN32)
    CoInitialize(nullptr);
    {
        inproc::ComDispatch com;
        if (!com.ready() || com.invoke(inproc::ComDispatch::ARITY2) != 3) {
            std::fprintf(stderr, "inproc_bench: CreateStdDispatch gave no working IDispatch\n");
            return 1;
        }
        // Messages into the module: at least 80 times faster than Invoke
        // (ratio at most 1/80).
        const double budget = 1.0 / 80;
        const std::string against = "IDispatch::Invoke";
        const auto invoke = [&](inproc::ComDispatch::Arity arity) {
            return [&com, arity](int64_t k) {
                for (int64_t i = 0; i < k; i++)
                    keep(com.invoke(arity));
            };
        };
        t.figure("com/0-args (1200)", against, budget, rt1200, invoke(inproc::ComDispatch::ARITY0));
        t.figure("com/1-arg (800)", against, budget, rt800, invoke(inproc::ComDispatch::ARITY1));
        t.figure("com/2-args (420)", against, budget, rt420, invoke(inproc::ComDispatch::ARITY2));
    }
    CoUninitialize();
#endif

    callVoid(component, Component::MSG_DISCONNECT_SERVICES);
    std::printf("%zu figures, %d over budget\n", t.size(), t.over());
    return t.over() == 0 ? 0 : 1;
}
