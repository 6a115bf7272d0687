// api/config/items/cfgitem: the config item's message table for classes
// that are not compiled into their own (see cfgitem.h).
#include "api/config/items/cfgitem.h"

int32_t CfgItem::dispatchCfgItem(int32_t msg, void* retval, void** params, int32_t) {
    return messageTable(*this, msg, retval, params);
}
