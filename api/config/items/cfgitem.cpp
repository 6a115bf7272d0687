// api/config/items/cfgitem: the config item's message table (see cfgitem.h).
#include "api/config/items/cfgitem.h"

#include "bfc/depend.h"

using kop::argInt;
using kop::argPtr;
using kop::storeGuid;
using kop::storeInt;
using kop::storePtr;

int32_t CfgItem::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case MSG_GET_NAME:
        storePtr(retval, getName());
        return 1;
    case MSG_GET_GUID:
        storeGuid(retval, getGuid());
        return 1;
    case MSG_ATTRIBUTE_COUNT:
        storeInt(retval, attributeCount());
        return 1;
    case MSG_ATTRIBUTE_NAME_AT:
        storePtr(retval, attributeNameAt(argInt(params, 0)));
        return 1;
    case MSG_GET_DEPENDENT:
        storePtr(retval, static_cast<DispatchObject*>(getDependent()));
        return 1;
    case MSG_CHILD_COUNT:
        storeInt(retval, childCount());
        return 1;
    case MSG_CHILD_AT:
        storePtr(retval, static_cast<DispatchObject*>(childAt(argInt(params, 0))));
        return 1;
    case MSG_GET_PARENT_GUID:
        storeGuid(retval, getParentGuid());
        return 1;
    case MSG_ON_REGISTERED:
        onRegistered();
        return 1;
    case MSG_ON_DEREGISTERED:
        onDeregistered();
        return 1;
    case MSG_GET_AUX_TEXT:
        storePtr(retval, getAuxText());
        return 1;
    case MSG_RESERVED_610:
        reserved610(argInt(params, 0), argInt(params, 1));
        return 1;
    case MSG_RESERVED_620:
        reserved620(argInt(params, 0));
        return 1;
    case MSG_ATTRIBUTE_TYPE:
        storeInt(retval, attributeType(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_ATTRIBUTE_CONFIG_GROUP:
        storePtr(retval, attributeConfigGroup(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_GET_DATA_LEN:
        storeInt(retval, getDataLen(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_GET_DATA:
        storeInt(retval, getData(argPtr<const char16_t>(params, 0), argPtr<char16_t>(params, 1),
                                 argInt(params, 2)));
        return 1;
    case MSG_SET_DATA:
        storeInt(retval,
                 setData(argPtr<const char16_t>(params, 0), argPtr<const char16_t>(params, 1)));
        return 1;
    case MSG_ADD_ATTRIBUTE:
        storeInt(retval, addAttribute(argPtr<const char16_t>(params, 0),
                                      argPtr<const char16_t>(params, 1)));
        return 1;
    case MSG_REMOVE_ATTRIBUTE:
        storeInt(retval, removeAttribute(argPtr<const char16_t>(params, 0)));
        return 1;
    default:
        return 0;
    }
}
