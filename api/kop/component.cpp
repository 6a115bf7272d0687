// api/kop/component: the component's message table (see component.h).
#include "api/kop/component.h"

#include "api/config/items/cfgitem.h"

using kop::argInt;
using kop::argPtr;
using kop::storeGuid;
using kop::storeInt;
using kop::storePtr;

int32_t Component::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case MSG_GET_NAME:
        storePtr(retval, getName());
        return 1;
    case MSG_GET_GUID:
        storeGuid(retval, getGuid());
        return 1;
    case MSG_CONNECT_SERVICES:
        connectServices(argPtr<DispatchObject>(params, 0));
        return 1;
    case MSG_ON_CREATE:
        onCreate();
        return 1;
    case MSG_DESTROY:
        destroy();
        return 1;
    case MSG_MESSAGE_420:
        storeInt(retval, onMessage420(argInt(params, 0), argInt(params, 1)));
        return 1;
    case MSG_NOTIFY:
        storeInt(retval, notify(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                argInt(params, 3), argInt(params, 4)));
        return 1;
    case MSG_MESSAGE_600:
        storeInt(retval, onMessage600(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                      argInt(params, 3), argInt(params, 4)));
        return 1;
    case MSG_GET_CFG_ITEM:
        storePtr(retval, static_cast<DispatchObject*>(getCfgItem(argInt(params, 0))));
        return 1;
    case MSG_SET_MODULE_HANDLE:
        setModuleHandle(argPtr<void>(params, 0));
        return 1;
    case MSG_GET_MODULE_HANDLE:
        storePtr(retval, getModuleHandle());
        return 1;
    case MSG_DISCONNECT_SERVICES:
        disconnectServices();
        return 1;
    case MSG_SET_COMPONENT_PATH:
        setComponentPath(argPtr<const char16_t>(params, 0));
        return 1;
    case MSG_GET_COMPONENT_PATH:
        storePtr(retval, getComponentPath());
        return 1;
    default:
        return 0;
    }
}
