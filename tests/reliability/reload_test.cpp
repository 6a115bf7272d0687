// tests/reliability/reload_test: the real module loaded, driven through a
// whole life and unloaded, again and again in one process, with memory
// measured before and after.
//
// Under Windows (wine) the DLL goes through LoadLibrary and FreeLibrary;
// natively the shared object through dlopen and dlclose. Each load builds
// the module's component anew, so every life is the first life of a fresh
// module. HUE_RELOADS sets the count (default 50; scripts/reliability.sh
// asks for 1,000).
#include "api/kop/component.h"
#include "tests/reliability/support/heap_usage.h"
#include "tests/reliability/support/life.h"
#include "tests/reliability/support/mini_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
#define KOP_CALL __cdecl
#else
#define KOP_CALL
#endif
using GetVersionFn = int32_t(KOP_CALL*)();
using InitFn = int32_t(KOP_CALL*)(void*);
using EnumComponentFn = DispatchObject*(KOP_CALL*)();

#if defined(_WIN32)
const char* const kModule = "hueworkshop.dll";
void* openModule() {
    return reinterpret_cast<void*>(LoadLibraryA(kModule));
}
void* symbol(void* m, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m), name));
}
bool closeModule(void* m) {
    return FreeLibrary(static_cast<HMODULE>(m)) != 0;
}
// Whether the module is still mapped after its last release.
bool stillLoaded() {
    return GetModuleHandleA(kModule) != nullptr;
}
#else
const char* const kModule = "./hueworkshop.so";
void* openModule() {
    return dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
}
void* symbol(void* m, const char* name) {
    return dlsym(m, name);
}
bool closeModule(void* m) {
    return dlclose(m) == 0;
}
bool stillLoaded() {
    void* m = dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
    if (m == nullptr)
        return false;
    dlclose(m);
    return true;
}
#endif

long reloadsFromEnvironment() {
    const char* text = std::getenv("HUE_RELOADS");
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? n : 50;
}

// One load, (with live set) one life, one unload; answers what went wrong
// (empty: nothing).
std::string loadLiveUnload(minihost::Host& host, bool live) {
    void* m = openModule();
    if (m == nullptr)
        return "the module did not load";
    auto getVersion = reinterpret_cast<GetVersionFn>(symbol(m, "KOP_getVersion"));
    auto init = reinterpret_cast<InitFn>(symbol(m, "KOP_init"));
    auto enumComponent = reinterpret_cast<EnumComponentFn>(symbol(m, "KOP_enumComponent"));
    std::string problem;
    if (getVersion == nullptr || init == nullptr || enumComponent == nullptr) {
        problem = "an exported function is missing";
    } else if (getVersion() != 8) {
        problem = "KOP_getVersion did not answer 8";
    } else if (init(m) != 1) {
        problem = "KOP_init did not answer 1";
    } else if (live) {
        DispatchObject* c = enumComponent();
        if (c == nullptr || enumComponent() != c)
            problem = "KOP_enumComponent gave no stable component";
        else if (callWithDefault(c, 910, static_cast<void*>(nullptr)) != m)
            problem = "message 910 does not answer the handle KOP_init gave";
        else
            problem = life::join(life::runLife(host, c));
        // Nothing of the host may still refer to the module's objects.
        if (problem.empty() && (!host.callbacks.empty() || !host.items.empty()))
            problem = "the host still holds a callback or an item of the module";
    }
    if (!closeModule(m) && problem.empty())
        problem = "the module could not be released";
    if (problem.empty() && stillLoaded())
        problem = "the module stayed loaded after its release";
    return problem;
}

struct Figures {
    heapusage::Usage first, last, highest;
    double seconds = 0;
    int64_t heapGrowth() const { return highest.heapBytes - first.heapBytes; }
    int64_t committedGrowth() const { return highest.committedBytes - first.committedBytes; }
};

Figures loop(minihost::Host& host, long reloads, bool live) {
    Figures f;
    for (long i = 0; i < 10; i++) { // warm-up
        const std::string problem = loadLiveUnload(host, live);
        if (!problem.empty()) {
            ADD_FAILURE() << "warm-up load " << i << ":\n" << problem;
            return f;
        }
    }
    f.first = f.highest = heapusage::now();
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < reloads; i++) {
        const std::string problem = loadLiveUnload(host, live);
        if (!problem.empty()) {
            ADD_FAILURE() << "load " << i << ":\n" << problem;
            return f;
        }
        const heapusage::Usage u = heapusage::now();
        f.highest.heapBytes = std::max(f.highest.heapBytes, u.heapBytes);
        f.highest.committedBytes = std::max(f.highest.committedBytes, u.committedBytes);
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.last = heapusage::now();
    return f;
}

void print(const char* what, long reloads, const Figures& f) {
    std::printf("[ reload   ] %s: %ld times %s in %.2f s (%.2f ms each); heap in use (%s) %lld "
                "bytes at the start, %lld at the end, at most %lld; committed bytes %lld at the "
                "start, %lld at the end, at most %lld\n",
                what, reloads, kModule, f.seconds, f.seconds * 1e3 / double(reloads),
                heapusage::heapMeasure(), static_cast<long long>(f.first.heapBytes),
                static_cast<long long>(f.last.heapBytes),
                static_cast<long long>(f.highest.heapBytes),
                static_cast<long long>(f.first.committedBytes),
                static_cast<long long>(f.last.committedBytes),
                static_cast<long long>(f.highest.committedBytes));
}

// Nothing may grow with the number of loads: the heap may move by the
// allocator's bookkeeping, the committed memory by a few pages.
constexpr int64_t kHeapMargin = int64_t{64} * 1024;
[[maybe_unused]] constexpr int64_t kCommittedMargin = int64_t{1024} * 1024;

TEST(Reload, LoadLiveUnloadKeepsMemoryFlat) {
    const long reloads = reloadsFromEnvironment();
    minihost::Host host;
    host.keepRecent = 0;
    // The loader's own cost: the same loads without a life.
    const Figures bare = loop(host, reloads, false);
    print("load and unload", reloads, bare);
    const Figures lives = loop(host, reloads, true);
    print("load, life and unload", reloads, lives);
#if defined(_WIN32)
    EXPECT_LE(lives.heapGrowth(), kHeapMargin) << "the heap grows with the loads";
    EXPECT_LE(lives.committedGrowth(), kCommittedMargin) << "committed memory grows with the loads";
#else
    // glibc's dlopen and dlclose keep a little bookkeeping per load under the
    // sanitizer allocator (the same for a module that does nothing at all);
    // what the module and its lives add must stay within the margin.
    EXPECT_LE(lives.heapGrowth() - bare.heapGrowth(), kHeapMargin)
        << "the heap grows with the lives";
#endif
}

} // namespace
