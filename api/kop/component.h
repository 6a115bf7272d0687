// api/kop/component: the component interface that the host holds.
//
// Implemented by the module (ComponentClient and the concrete component);
// called by the host through dispatch only, and by the module's own entry
// points through the table (KOP_init calls setModuleHandle directly). The
// interface has no destructor slot: the host cannot delete the component.
//
// Slot order: dispatch, then the eighteen operations in the order declared.
//
// The message table is a template over the class it calls (messageTable).
// Component's own dispatch is the table compiled for Component: each message
// calls its operation through the table. A final class derives its component
// interface from DirectComponent<Final> instead (ComponentClientT does so
// when given it), whose dispatch is the table compiled for that class: the
// operations are called directly and small ones inlined.
#pragma once

#include "api/config/items/cfgitem.h"
#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

// The module's instance handle (HINSTANCE), a whole pointer-sized word.
using ModuleHandle = void*;

class Component : public DispatchObject {
public:
    // Message table (pK = *params[K]; integers are 32-bit, read from the
    // start of their word; pointers and handles are whole words). Every
    // message below returns 1; any other answers 0 and leaves *retval alone.
    enum : int32_t {
        MSG_GET_NAME = 100,             // R name (static, not owned by the caller)
        MSG_GET_GUID = 120,             // R 16 bytes
        MSG_CONNECT_SERVICES = 210,     // p0 service registry; no result
        MSG_ON_CREATE = 400,            // no result
        MSG_DESTROY = 410,              // no result
        MSG_MESSAGE_420 = 420,          // p0, p1; R int
        MSG_NOTIFY = 500,               // p0 notification, p1..p4; R int
        MSG_MESSAGE_600 = 600,          // p0..p4; R int
        MSG_GET_CFG_ITEM = 800,         // p0 index; R CfgItem pointer (null included)
        MSG_SET_MODULE_HANDLE = 900,    // p0 handle; no result
        MSG_GET_MODULE_HANDLE = 910,    // R handle
        MSG_DISCONNECT_SERVICES = 1000, // no result
        MSG_SET_COMPONENT_PATH = 1100,  // p0 path (copied; null clears); no result
        MSG_GET_COMPONENT_PATH = 1200,  // R path (component-owned, null included)
    };

    // Notifications carried by MSG_NOTIFY.
    enum : int32_t { NOTIFY_LOAD_RESOURCES = 0xE303, NOTIFY_E305 = 0xE305 };

    // The table compiled for Component (see above).
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;

    virtual const char16_t* getName() = 0;
    virtual Guid getGuid() = 0;
    virtual void connectServices(DispatchObject* registry) = 0;
    virtual void disconnectServices() = 0;
    virtual void onCreate() = 0;
    virtual void onDestroy() = 0;
    virtual int32_t onMessage420(int32_t a, int32_t b) = 0;
    virtual int32_t onNotify(int32_t msg, int32_t p1, int32_t p2, int32_t p3, int32_t p4) = 0;
    virtual int32_t onMessage600(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;
    virtual CfgItem* getCfgItem(int32_t index) = 0;
    virtual void setModuleHandle(ModuleHandle handle) = 0;
    virtual ModuleHandle getModuleHandle() = 0;
    virtual void setComponentPath(const char16_t* path) = 0;
    virtual const char16_t* getComponentPath() = 0;
    virtual void destroy() = 0;
    virtual int32_t notify(int32_t msg, int32_t p1, int32_t p2, int32_t p3, int32_t p4) = 0;
    virtual void onServicesConnected() = 0;
    virtual void onNotifyE305() = 0;

    // The message table compiled for Self, in two switches ("two switches"
    // in api/kop/dispatch.h; kop::wholeTable runs both): messageTable
    // answers 1 for a message it handles (storing its result) and NOT_INLINE
    // for any other; calledMessages then answers 1 for a message it handles,
    // 0 for an unknown one (storing nothing). Operations are called through Self's static type, so
    // a final Self is called without its table.
    template <class Self>
    [[gnu::always_inline]] static int32_t messageTable(Self& self, int32_t msg, void* retval,
                                                       void** params);
    template <class Self>
    [[gnu::always_inline]] static int32_t calledMessages(Self& self, int32_t msg, void* retval,
                                                         void** params);

protected:
    ~Component() = default;
};

// The component interface of a final class, its message table compiled for
// that class (see "tables compiled for a final class" in api/kop/dispatch.h).
template <class Final> using DirectComponent = kop::DirectTable<Final, Component>;

template <class Self>
inline int32_t Component::messageTable(Self& self, int32_t msg, void* retval, void** params) {
    using kop::argInt;
    using kop::argPtr;
    using kop::storeInt;
    using kop::storePtr;
    // Through the interface: a final class may hide these names (a component
    // is a config item too), and its overriders are found all the same.
    Component& c = self;
    switch (msg) {
    case MSG_GET_NAME:
        storePtr(retval, c.getName());
        return 1;
    case MSG_ON_CREATE:
        c.onCreate();
        return 1;
    case MSG_MESSAGE_420:
        storeInt(retval, c.onMessage420(argInt(params, 0), argInt(params, 1)));
        return 1;
    case MSG_MESSAGE_600:
        storeInt(retval, c.onMessage600(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                        argInt(params, 3), argInt(params, 4)));
        return 1;
    case MSG_GET_CFG_ITEM:
        storePtr(retval, static_cast<DispatchObject*>(c.getCfgItem(argInt(params, 0))));
        return 1;
    case MSG_SET_MODULE_HANDLE:
        c.setModuleHandle(argPtr<void>(params, 0));
        return 1;
    case MSG_GET_MODULE_HANDLE:
        storePtr(retval, c.getModuleHandle());
        return 1;
    case MSG_GET_COMPONENT_PATH:
        storePtr(retval, c.getComponentPath());
        return 1;
    default:
        return kop::NOT_INLINE;
    }
}

template <class Self>
inline int32_t Component::calledMessages(Self& self, int32_t msg, void* retval, void** params) {
    using kop::argInt;
    using kop::argPtr;
    using kop::storeGuid;
    using kop::storeInt;
    using kop::storePtr;
    Component& c = self;
    switch (msg) {
    case MSG_GET_GUID:
        storeGuid(retval, c.getGuid());
        return 1;
    case MSG_CONNECT_SERVICES:
        c.connectServices(argPtr<DispatchObject>(params, 0));
        return 1;
    case MSG_DESTROY:
        c.destroy();
        return 1;
    case MSG_NOTIFY:
        storeInt(retval, c.notify(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                  argInt(params, 3), argInt(params, 4)));
        return 1;
    case MSG_DISCONNECT_SERVICES:
        c.disconnectServices();
        return 1;
    case MSG_SET_COMPONENT_PATH:
        c.setComponentPath(argPtr<const char16_t>(params, 0));
        return 1;
    default:
        return 0;
    }
}

// The module's one component, for its whole life (defined by the module).
extern Component* const theComponent;
