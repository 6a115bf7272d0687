// api/kop/kopclient: the framework class a concrete component derives from.
//
// A ComponentClient is the component interface (primary table) and, through
// its CfgItemI base, the component's one config item. It connects to the
// host's services, names, identifies and registers its item, and follows
// the host's lifecycle messages with its resources.
//
// Ownership: the component owns its resources (destroy, message 410,
// deletes those whose deleteOnDestroy answers non-zero; the destructor only
// empties the list) and its component path; the services belong to the host.
//
// Invariant: each resource is listed at most once.
//
// Re-entry: every walk over the resources visits a snapshot taken when it
// starts (or, without memory for it, the list's entries of that moment,
// until a destroy from inside the walk empties the list). A host may send destroy (410) from inside
// a service call that such a walk made (for example while a skin file loads); the resources are
// then taken off the list at once but deleted only when the outermost walk has ended, so no walk
// touches freed memory.
//
// The component's name, GUID, onCreate and onDestroy have defaults (null,
// INVALID_GUID, nothing), so a host call that arrives while a concrete
// component is being torn down reaches no abstract operation.
//
// The class is a template over its component interface, Iface: Component
// itself (ComponentClient, every operation reached through the table), or
// DirectComponent<Final> for a final class, whose message table is then
// compiled for that class and called straight from the host's call; and so
// over the config item's two interfaces (CfgItem or DirectCfgItem<Final>,
// Dependent or DirectDependent<Final>; see api/kop/dispatch.h). The
// member definitions are in kopclient_impl.h; kopclient.cpp instantiates
// ComponentClient, a module instantiates its own final class.
#pragma once

#include "api/config/items/cfgitemi.h"
#include "api/kop/component.h"
#include "api/kop/resource.h"
#include "bfc/ptrlist.h"
#include "bfc/string/StringW.h"

#include <cstdint>
#include <type_traits>

template <class Iface, class ItemIface = CfgItem, class DependentIface = Dependent>
class ComponentClientT : public Iface, public CfgItemT<ItemIface, DependentIface> {
    static_assert(std::is_base_of_v<Component, Iface>, "Iface is a component interface");

public:
    // The config item, as its own interfaces are given.
    using Item = CfgItemT<ItemIface, DependentIface>;

    // Parent given to the config item when it has none at connection.
    static constexpr Guid DEFAULT_PARENT_GUID = {
        0x99CFD75C, 0x1CA7, 0x49E5, {0xB8, 0xC0, 0x7D, 0x78, 0xAA, 0x44, 0x3C, 0x10}};

    // name: the config item's name (copied, may be null).
    explicit ComponentClientT(const char16_t* name);
    // Empties the resource list without deleting what is still listed (that
    // is destroy's work); sends nothing to the host.
    ~ComponentClientT() override;

    // ---- component interface
    // The config item's getName and getGuid are const and stay the item's:
    // hiding them here is what keeps the two apart.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    const char16_t* getName() override {
        return nullptr;
    }
    Guid getGuid() override {
        return INVALID_GUID;
    }
#pragma GCC diagnostic pop
    void connectServices(DispatchObject* registry) override;
    void disconnectServices() override;
    void onCreate() override {
    }
    void onDestroy() override {
    }
    int32_t onMessage420(int32_t, int32_t) override {
        return 0;
    }
    int32_t onNotify(int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    int32_t onMessage600(int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    // Index 0: the component's own config item; null for every other index.
    CfgItem* getCfgItem(int32_t index) override {
        return index == 0 ? static_cast<CfgItem*>(this) : nullptr;
    }
    void setModuleHandle(ModuleHandle handle) override {
        moduleHandle = handle;
    }
    ModuleHandle getModuleHandle() override {
        return moduleHandle;
    }
    void setComponentPath(const char16_t* path) override {
        componentPath.setValue(path);
    }
    // Null until a path is set; owned by the component until the next set.
    const char16_t* getComponentPath() override {
        return componentPath.getValue();
    }
    void destroy() override;
    // 0xE303 loads every resource, 0xE305 runs onNotifyE305; answers onNotify.
    int32_t notify(int32_t msg, int32_t p1, int32_t p2, int32_t p3, int32_t p4) override;
    void onServicesConnected() override {
    }
    void onNotifyE305() override {
    }

    // ---- resources
    // Appends res; a resource already listed is reported and not added
    // again. Answers whether res was added (false also for null or out of
    // memory; the caller then still owns res).
    bool registerResource(ComponentResource* res);
    // Creates a SkinFileResource owned by the component; registers nothing
    // when it cannot be created.
    void registerSkinFile(const char16_t* filename, int32_t pathMode);
    const PtrList<ComponentResource>& getResources() const {
        return resources;
    }

protected:
    ModuleHandle moduleHandle = nullptr;
    PtrList<ComponentResource> resources;
    StringW componentPath;

private:
    class ResourceWalk;
    void deleteDoomedResources();
    // visit(res) for every resource listed when the walk starts, in order.
    template <class Visit> void forEachResource(Visit visit);

    int32_t resourceWalks = 0;
    uint32_t resourceListEmptied = 0; // counts destroy's removeAll, for walks without a copy
    // Off the list, deleted after the walks; always has room for every
    // listed resource besides its own (see registerResource).
    PtrList<ComponentResource> doomedResources;
};

// Every operation through the table; what tests and open hierarchies use.
using ComponentClient = ComponentClientT<Component>;
extern template class ComponentClientT<Component>;
