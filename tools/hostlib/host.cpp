// tools/hostlib/host: wiring a host around a loaded module.
#include "tools/hostlib/host.h"

#include "tools/hostlib/crash_guard.h"

#include <vector>

namespace hostlib {

Host::Host() {
    previousLog_ = activeLog();
    setActiveLog(&log);
}

Host::~Host() {
    // Unloading comes first, while this log is still active, so what the module reports on its way
    // out is recorded before the flush.
    unload();
    log.flushPending();
    // If another log has been made active since, it stays in place.
    if (activeLog() == &log)
        setActiveLog(previousLog_);
}

bool Host::load(const std::string& path, LoadError& error) {
    unload();
    threads_.snapshot();
    module_ = LoadedModule::load(path, error, &log);
    if (!module_)
        return false;
    module_->init(module_->handle());
    component_ = module_->enumComponent();
    if (component_ == nullptr) {
        // Nothing can be called through it: the module's fault, said so.
        error = {LoadStatus::NoComponent,
                 path + ": the module gave no component (KOP_enumComponent answered null)"};
        log.note("host", error.message);
        unload();
        return false;
    }
    log.name(component_, "component", "component");
    return true;
}

bool Host::unload() {
    if (!module_)
        return true;
    setModulePhase(ModulePhase::WaitingForThreads);
    threadsLeft_ = threads_.settle(threadSettleSeconds);
    setModulePhase(ModulePhase::None);
    if (beforeUnload)
        beforeUnload();
    bool ok = true;
    if (threadsLeft_ > 0) {
        log.note("host", std::to_string(threadsLeft_) + " thread(s) of the module still running " +
                             "at the end of its life; the module stays loaded");
        // Kept mapped for the rest of the process: never destroyed.
        static auto* kept = new std::vector<std::unique_ptr<LoadedModule>>();
        kept->push_back(std::move(module_));
    } else {
        unloading_ = true;
        ok = module_->unload();
        unloading_ = false;
    }
    module_.reset();
    component_ = nullptr;
    services.callbacks.forgetAll();
    services.config.forgetItems();
    return ok;
}

} // namespace hostlib
