// api/config/items/cfgitem: the config item's message table compiled for
// CfgItem (see cfgitem.h).
#include "api/config/items/cfgitem.h"

int32_t CfgItem::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    return kop::wholeTable<CfgItem>(*this, msg, retval, params);
}
