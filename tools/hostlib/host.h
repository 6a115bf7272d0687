// tools/hostlib/host: one host: the log, the services, the store, and the
// loaded module with its component.
//
// Owns everything; members are destroyed in reverse order, so the module is
// unloaded before the services and viewers it may call while it detaches
// are gone, and the log outlives them all. While a Host lives its log is the
// active log (debug output and the box go there).
#pragma once

#include "tools/hostlib/event_log.h"
#include "tools/hostlib/module_call.h"
#include "tools/hostlib/module_loader.h"
#include "tools/hostlib/module_threads.h"
#include "tools/hostlib/private_store.h"
#include "tools/hostlib/services.h"

#include <functional>
#include <memory>
#include <string>

namespace hostlib {

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    EventLog log;
    ModuleCaller caller{log};
    PrivateStore store;
    HostServices services{log, caller, store};

    // Loads the module, gives it its handle (KOP_init) and takes its
    // component (KOP_enumComponent), labelled "component" in the log. A
    // module that gives no component is not kept (LoadStatus::NoComponent).
    bool load(const std::string& path, LoadError& error);
    LoadedModule* module() { return module_.get(); }
    DispatchObject* component() const { return component_; }
    // Unloads the module; the component pointer is gone afterwards, and the
    // services forget the callbacks and items it registered (their code is
    // gone with it). First it waits, up to threadSettleSeconds, for the
    // threads the module started to end; a module whose threads still run
    // then stays mapped (unloading code that runs would crash it at a moment
    // that differs from run to run) and threadsLeft() counts them.
    bool unload();
    double threadSettleSeconds = 2;
    // Threads of the module still running when it was last unloaded.
    int threadsLeft() const { return threadsLeft_; }
    // Called right before the module is unloaded, while its objects still
    // stand where the services recorded them (end-of-life audits).
    std::function<void()> beforeUnload;
    // True while the module detaches: what it calls then must not call it back.
    bool unloading() const { return unloading_; }

    // The registry handed to the component with message 210.
    DispatchObject* registry() { return &services.registry; }

private:
    std::unique_ptr<LoadedModule> module_;
    DispatchObject* component_ = nullptr;
    EventLog* previousLog_ = nullptr;
    bool unloading_ = false;
    ModuleThreads threads_;
    int threadsLeft_ = 0;
};

} // namespace hostlib
