// api/kop/component: the component's message table compiled for Component
// (see component.h).
#include "api/kop/component.h"

int32_t Component::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    return kop::wholeTable<Component>(*this, msg, retval, params);
}
