// api/kop/component: the component's message table for classes that are
// not compiled into their own (see component.h).
#include "api/kop/component.h"

int32_t Component::dispatchComponent(int32_t msg, void* retval, void** params, int32_t) {
    return messageTable(*this, msg, retval, params);
}
