// fuzz/kophost_store_fuzz: the configuration-store loader on any file.
//
// Opening a file either reads it (answer "") or says why the store starts
// empty, and then it is empty; it never throws. A store that was read must
// survive a save and a second open unchanged.
#include "tools/hostlib/private_store.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// A folder of this process's own, in memory where the system has one (the
// store syncs every save).
const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        base /= "kophost-store-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(base);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder(), ec);
        });
        return base;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = folder() / "store.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    hostlib::PrivateStore store;
    const std::string why = store.open(file);
    if (!why.empty()) {
        if (!store.entries().empty())
            fail("a store that was not read holds entries", why);
        return 0;
    }
    std::string error;
    if (!store.save(&error))
        fail("a store that was read cannot be saved", error);
    hostlib::PrivateStore again;
    const std::string whyAgain = again.open(file);
    if (!whyAgain.empty())
        fail("a saved store cannot be read back", whyAgain);
    if (again.entries() != store.entries())
        fail("a saved store reads back with other entries", std::string());
    return 0;
}
