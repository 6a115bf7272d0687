// hueworkshop/exports: the three functions the host finds by name.
//
// Undecorated C functions with the C calling convention (cdecl on i686);
// the Windows build exports them through hueworkshop.def, the native build
// through exports.map.
#include "api/kop/component.h"

#include <cstdint>

#if defined(_WIN32)
#define KOP_EXPORT
#else
#define KOP_EXPORT __attribute__((visibility("default")))
#endif
#if defined(__i386__)
#define KOP_CDECL __attribute__((cdecl))
#else
#define KOP_CDECL
#endif

namespace {
constexpr int32_t kInterfaceVersion = 8;
}

extern "C" {

KOP_EXPORT int32_t KOP_CDECL KOP_getVersion() {
    return kInterfaceVersion;
}

// Hands the component its module handle through its table, not dispatch.
KOP_EXPORT int32_t KOP_CDECL KOP_init(ModuleHandle instance) {
    theComponent->setModuleHandle(instance);
    return 1;
}

// The same component interface on every call, valid until the module is detached.
KOP_EXPORT Component* KOP_CDECL KOP_enumComponent() {
    return theComponent;
}

} // extern "C"
