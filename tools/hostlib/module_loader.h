// tools/hostlib/module_loader: loading a component module by path and
// reaching its three exported functions.
//
// load() checks, in this order, that the file exists, that it is a library
// this host can load (a 32-bit Windows DLL on win32, a shared library of the
// host's own machine natively), that the file holds everything its headers
// place in it (a file cut short is refused before the system's loader maps
// it: module_file_extent.h), that it exports KOP_getVersion, KOP_init and
// KOP_enumComponent, and that it answers the version this host speaks; each
// failure has its own status and a message that names the file. On Windows
// the module's debug output and box imports are redirected right after the
// load (debug_capture.h).
//
// LoadedModule owns the library: the destructor unloads it if unload() was
// not called. Host objects the module may still call while it is unloaded
// (viewers told that a dependent is deleted) must outlive it.
#pragma once

#include "api/kop/dispatch.h"
#include "tools/hostlib/event_log.h"

#include <memory>
#include <string>

namespace hostlib {

constexpr int32_t kHostVersion = 8;

// CrashedWhileLoading and NoComponent are the module's own faults: it
// crashed in its static constructors (or DllMain), or KOP_enumComponent
// answered null.
enum class LoadStatus {
    Ok,
    MissingFile,
    NotAModule,
    LoadFailed,
    MissingExport,
    WrongVersion,
    CrashedWhileLoading,
    NoComponent
};
const char* loadStatusName(LoadStatus s);

struct LoadError {
    LoadStatus status = LoadStatus::Ok;
    std::string message;
};

class LoadedModule {
public:
    using GetVersionFn = int32_t (*)();
    using InitFn = int32_t (*)(void*);
    using EnumComponentFn = DispatchObject* (*)();

    // Null on failure, with error filled. The log (optional) receives the
    // export calls; the version call made here is logged too.
    static std::unique_ptr<LoadedModule> load(const std::string& path, LoadError& error,
                                              EventLog* log = nullptr,
                                              int32_t expectedVersion = kHostVersion);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The exported functions, logged and (i686) stack-checked.
    int32_t getVersion();
    int32_t init(void* instance);
    DispatchObject* enumComponent();

    // HMODULE on Windows, the dlopen handle natively: what KOP_init is given.
    void* handle() const { return handle_; }
    const std::string& path() const { return path_; }
    int32_t version() const { return version_; }
    int importsPatched() const { return patched_; }
    // Stack-pointer deltas of the export calls (i686); 0 elsewhere.
    int espMismatches() const { return espMismatches_; }

    // Unloads now (module detach runs: static destructors may call host
    // objects). Answers false when the platform refused.
    bool unload();
    bool loaded() const { return handle_ != nullptr; }

private:
    LoadedModule() = default;
    struct ExportAnswer {
        int32_t value = 0;
        DispatchObject* object = nullptr;
    };
    ExportAnswer callLogged(const char* name, int kind, void* arg);

    void* handle_ = nullptr;
    std::string path_;
    EventLog* log_ = nullptr;
    GetVersionFn getVersion_ = nullptr;
    InitFn init_ = nullptr;
    EnumComponentFn enum_ = nullptr;
    int32_t version_ = 0;
    int patched_ = 0;
    int espMismatches_ = 0;
};

// Reads the file's header and answers why this host cannot load it, or ""
// when it looks loadable (exposed for tests).
std::string checkModuleFile(const std::string& path, LoadStatus& status);

} // namespace hostlib
