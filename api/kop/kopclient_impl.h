// api/kop/kopclient_impl: the members of ComponentClientT (see kopclient.h),
// included where a component interface is instantiated.
#pragma once

#include "api/config/items/cfgitemi_impl.h"
#include "api/kop/kopclient.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

// One walk over the resources: deletion that destroy defers waits for the
// outermost walk's end.
template <class Iface, class ItemIface, class DependentIface>
class ComponentClientT<Iface, ItemIface, DependentIface>::ResourceWalk {
public:
    explicit ResourceWalk(ComponentClientT& owner) : client(owner) { client.resourceWalks++; }
    ~ResourceWalk() {
        if (--client.resourceWalks == 0)
            client.deleteDoomedResources();
    }
    ResourceWalk(const ResourceWalk&) = delete;
    ResourceWalk& operator=(const ResourceWalk&) = delete;

private:
    ComponentClientT& client;
};

template <class Iface, class ItemIface, class DependentIface>
ComponentClientT<Iface, ItemIface, DependentIface>::ComponentClientT(const char16_t* itemName)
    : Item(itemName, INVALID_GUID) {
}

template <class Iface, class ItemIface, class DependentIface>
ComponentClientT<Iface, ItemIface, DependentIface>::~ComponentClientT() {
    componentPath.setValue(nullptr);
    // Only destroy (410) deletes resources; a component that was never
    // destroyed may have freed its own at detach, so the list is only let go.
    resources.removeAll();
    resourceListEmptied++;
    // What a 410 already took off the list is still to be deleted.
    resourceWalks = 0;
    deleteDoomedResources();
}

template <class Iface, class ItemIface, class DependentIface>
template <class Visit>
void ComponentClientT<Iface, ItemIface, DependentIface>::forEachResource(Visit visit) {
    const ResourceWalk walk(*this);
    ListSnapshot<ComponentResource> snap(resources);
    if (snap.getCount() == resources.getNumItems()) {
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next())
            visit(res);
        return;
    }
    // No memory for the copy: the list itself is walked. Only registerResource
    // (at the end) and destroy (every entry at once) change it, so its first
    // entries stay the walk's resources until a destroy from inside the walk
    // empties it; the rest are then no longer the component's to visit.
    const int32_t count = resources.getNumItems();
    const uint32_t emptied = resourceListEmptied;
    for (int32_t i = 0; i < count && resourceListEmptied == emptied; i++)
        visit(resources.getItem(i));
}

template <class Iface, class ItemIface, class DependentIface>
void ComponentClientT<Iface, ItemIface, DependentIface>::deleteDoomedResources() {
    // The array stays: registerResource made room in it for every listed
    // resource, and a later 410 inside a walk relies on that room.
    while (doomedResources.getNumItems() > 0) {
        ComponentResource* res = doomedResources.getItem(0);
        doomedResources.removeByPos(0);
        delete res;
    }
}

template <class Iface, class ItemIface, class DependentIface>
void ComponentClientT<Iface, ItemIface, DependentIface>::connectServices(DispatchObject* registry) {
    kop::connectServiceRows(registry);
    if (Item::getName() == nullptr) {
        Item::setName(callWithDefault(static_cast<Component*>(this), Component::MSG_GET_NAME,
                                      static_cast<const char16_t*>(nullptr)));
    }
    forEachResource([](ComponentResource* res) { res->onServicesConnected(); });
    this->setGuid(getGuid());
    if (guidEquals(this->getParentGuid(), INVALID_GUID))
        this->setParentGuid(DEFAULT_PARENT_GUID);
    if (configService != nullptr)
        callVoid(configService, CONFIG_REGISTER_ITEM,
                 static_cast<DispatchObject*>(static_cast<CfgItem*>(this)));
    onServicesConnected();
}

template <class Iface, class ItemIface, class DependentIface>
void ComponentClientT<Iface, ItemIface, DependentIface>::disconnectServices() {
    forEachResource([](ComponentResource* res) { res->unload(); });
    if (configService != nullptr)
        callVoid(configService, CONFIG_DEREGISTER_ITEM,
                 static_cast<DispatchObject*>(static_cast<CfgItem*>(this)));
}

template <class Iface, class ItemIface, class DependentIface>
void ComponentClientT<Iface, ItemIface, DependentIface>::destroy() {
    onDestroy();
    {
        const ResourceWalk walk(*this);
        ListSnapshot<ComponentResource> snap(resources);
        // Without memory for the copy, the list itself is walked: deleting a
        // resource calls nothing that could change it.
        const bool copied = snap.getCount() == resources.getNumItems();
        for (int32_t i = 0; !copied && i < resources.getNumItems(); i++) {
            ComponentResource* res = resources.getItem(i);
            if (res->deleteOnDestroy() == 0)
                continue;
            if (resourceWalks == 1)
                delete res;
            else if (!doomedResources.haveItem(res))
                doomedResources.addItem(res, -1, 128);
        }
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next()) {
            if (res->deleteOnDestroy() == 0)
                continue;
            if (resourceWalks == 1)
                delete res; // no other walk holds it
            else if (!doomedResources.haveItem(res))
                // Needs no memory: registerResource made room for every
                // listed resource (it must not be freed under a walk that
                // still uses it, nor lost once the list is emptied).
                doomedResources.addItem(res, -1, 128);
        }
    }
    resources.removeAll();
    resourceListEmptied++;
}

template <class Iface, class ItemIface, class DependentIface>
int32_t ComponentClientT<Iface, ItemIface, DependentIface>::notify(int32_t msg, int32_t p1,
                                                                   int32_t p2, int32_t p3,
                                                                   int32_t p4) {
    if (msg == Component::NOTIFY_LOAD_RESOURCES)
        forEachResource([](ComponentResource* res) { res->load(); });
    else if (msg == Component::NOTIFY_E305)
        onNotifyE305();
    return onNotify(msg, p1, p2, p3, p4);
}

template <class Iface, class ItemIface, class DependentIface>
bool ComponentClientT<Iface, ItemIface, DependentIface>::registerResource(ComponentResource* res) {
    if (res == nullptr)
        return false;
    if (resources.haveItem(res)) {
        reportAssertion("!resources.haveItem(res)", "api/kop/kopclient", 331);
        return false;
    }
    // A 410 from inside a walk moves the listed resources to doomedResources,
    // where running out of memory would lose them: the room is made here,
    // where failing only leaves res unregistered. Growth in steps as the
    // lists grow.
    const int32_t room = doomedResources.getNumItems() + resources.getNumItems() + 1;
    if (room > doomedResources.getNumSlots())
        doomedResources.setMinimumSize((room + 127) / 128 * 128);
    if (room > doomedResources.getNumSlots())
        return false;
    return resources.addItem(res, -1, 128) != nullptr;
}

template <class Iface, class ItemIface, class DependentIface>
void ComponentClientT<Iface, ItemIface, DependentIface>::registerSkinFile(const char16_t* filename,
                                                                          int32_t pathMode) {
    SkinFileResource* res = bfc::newObject<SkinFileResource>(filename, pathMode);
    if (res == nullptr)
        return;
    // Out of memory may have left the name uncopied: such a resource would
    // load another file than the one asked for.
    const char16_t* copied = res->getFilename();
    if (wideCompare(copied != nullptr ? copied : u"", filename != nullptr ? filename : u"") != 0 ||
        !registerResource(res))
        delete res;
}
