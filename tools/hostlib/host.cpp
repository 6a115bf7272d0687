// tools/hostlib/host: wiring a host around a loaded module.
#include "tools/hostlib/host.h"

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
    module_ = LoadedModule::load(path, error, &log);
    if (!module_)
        return false;
    module_->init(module_->handle());
    component_ = module_->enumComponent();
    log.name(component_, "component", "component");
    return true;
}

bool Host::unload() {
    if (!module_)
        return true;
    // Runs while the module is still loaded and component_ is still set.
    if (beforeUnload)
        beforeUnload();
    unloading_ = true;
    const bool ok = module_->unload();
    unloading_ = false;
    module_.reset();
    component_ = nullptr;
    services.callbacks.forgetAll();
    services.config.forgetItems();
    return ok;
}

} // namespace hostlib
