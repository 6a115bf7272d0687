// api/kop/component: the component interface that the host holds.
//
// Implemented by the module (ComponentClient and the concrete component);
// called by the host through dispatch only, and by the module's own entry
// points through the table (KOP_init calls setModuleHandle directly). The
// interface has no destructor slot: the host cannot delete the component.
//
// Slot order: dispatch, then the eighteen operations in the order declared.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

class CfgItem;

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

protected:
    ~Component() = default;
};

// The module's one component, for its whole life (defined by the module).
extern Component* const theComponent;
