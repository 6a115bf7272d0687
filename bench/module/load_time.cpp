// bench/module/load_time: time from loading the module to the end of its
// message 210, as a host sees it.
//
// Each round loads the module with the platform's loader (LoadLibraryA on
// Windows, dlopen natively), finds its three exports, calls KOP_getVersion,
// KOP_init and KOP_enumComponent, sends 1100 (the component path) and 210
// with a real set of host services (tools/hostlib: the registry, its
// factories and thirteen services, which log every call), and stops the
// clock there. It then disconnects (1000) and unloads. The first round pays
// for reading the file; the rest show the steady cost. Prints one line per
// figure: first round, median and minimum of the rest, in microseconds.
//
// Libraries named after the round count are loaded once before the first
// round and kept, as a host that already uses them would have them: under
// wine, loading the module also loads the system libraries it imports that
// the process lacks (shlwapi and its own imports), and unloading it drops
// them again, so every round would pay for them.
#include "tools/hostlib/host.h"
#include "tools/hostlib/utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using GetVersionFn = int32_t (*)();
using InitFn = int32_t (*)(void*);
using EnumFn = DispatchObject* (*)();

struct Library {
    void* handle = nullptr;
    void* symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }
};

Library open(const std::string& path) {
    Library lib;
#if defined(_WIN32)
    lib.handle = LoadLibraryA(path.c_str());
#else
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    return lib;
}

void close(Library& lib) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(lib.handle));
#else
    dlclose(lib.handle);
#endif
    lib.handle = nullptr;
}

// One round; answers the microseconds from the load to the end of 210, or a
// negative value when the module could not be used.
double round(const std::string& path, const std::u16string& componentPath) {
    hostlib::Host host;
    const auto start = std::chrono::steady_clock::now();
    Library lib = open(path);
    if (lib.handle == nullptr)
        return -1;
    auto getVersion = reinterpret_cast<GetVersionFn>(lib.symbol("KOP_getVersion"));
    auto init = reinterpret_cast<InitFn>(lib.symbol("KOP_init"));
    auto enumComponent = reinterpret_cast<EnumFn>(lib.symbol("KOP_enumComponent"));
    if (getVersion == nullptr || init == nullptr || enumComponent == nullptr || getVersion() != 8) {
        close(lib);
        return -1;
    }
    init(lib.handle);
    DispatchObject* component = enumComponent();
    callVoid(component, 1100, componentPath.c_str());
    callVoid(component, 210, host.registry());
    const auto end = std::chrono::steady_clock::now();
    callVoid(component, 1000);
    close(lib);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [ROUNDS [LIBRARY...]]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 21;
    const std::u16string componentPath = hostlib::fromUtf8("C:\\bench\\hueworkshop\\");
    std::vector<Library> kept;
    for (int i = 3; i < argc; i++) {
        kept.push_back(open(argv[i]));
        if (kept.back().handle == nullptr) {
            std::fprintf(stderr, "load_time: cannot load %s\n", argv[i]);
            return 1;
        }
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; i++) {
        const double us = round(path, componentPath);
        if (us < 0) {
            std::fprintf(stderr, "load_time: %s cannot be loaded as a component module\n",
                         path.c_str());
            return 1;
        }
        times.push_back(us);
    }
    const double first = times.front();
    std::vector<double> rest(times.begin() + 1, times.end());
    std::sort(rest.begin(), rest.end());
    std::printf("load-to-210 first %.1f us, median %.1f us, min %.1f us (%d rounds%s)\n", first,
                rest[rest.size() / 2], rest.front(), rounds,
                kept.empty() ? "" : ", libraries kept loaded");
    for (Library& lib : kept)
        close(lib);
    return 0;
}
