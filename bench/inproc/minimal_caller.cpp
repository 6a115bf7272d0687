// bench/inproc/minimal_caller: the least a caller does to send a Guid (see
// minimal_dispatch.h), in a translation unit of its own so that the callee's
// class is not known here.
#include "bench/inproc/minimal_dispatch.h"

namespace inproc {

DispatchObject* minimalLookup(DispatchObject* obj, const Guid& guid) {
    Guid arg = guid;
    void* params[1] = {&arg};
    DispatchObject* result = nullptr;
    return obj->dispatch(MIN_LOOKUP, &result, params, 1) != 0 ? result : nullptr;
}

} // namespace inproc
