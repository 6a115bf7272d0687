// bench/module/standin_component: a component module that does no work, for
// the whole-module figures.
//
// It answers what the host needs to run the same life as with the real
// module, and nothing more: on message 210 it finds the callback and
// configuration services and registers one config item; on 400 it registers
// one skin callback; 830 and 820 on the item answer 1; skin events answer 0;
// 410 and 1000 withdraw the callback and the item. It keeps no attributes,
// formats no path and sends nothing on a skin event. Timing the same script
// against it and against the real module leaves the module's own share.
#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif
#if defined(__i386__)
#define STANDIN_CDECL __attribute__((cdecl))
#else
#define STANDIN_CDECL
#endif

namespace {

constexpr Guid kCallbackServiceGuid = {
    0x57B7A1B6, 0x700E, 0x44FF, {0x9C, 0xB0, 0x70, 0xB9, 0x2B, 0xAF, 0x39, 0x59}};
constexpr Guid kConfigServiceGuid = {
    0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}};
constexpr Guid kComponentGuid = {
    0x5F6C1D2A, 0x0B8E, 0x4C47, {0x9A, 0x31, 0x6E, 0x2D, 0x11, 0x70, 0x42, 0x08}};
constexpr int32_t kSkinEventType = 0x736B696E; // 'skin'

DispatchObject* callbacks = nullptr;
DispatchObject* config = nullptr;

DispatchObject* lookUp(DispatchObject* registry, const Guid& guid) {
    DispatchObject* factory =
        callWithDefault(registry, 50, static_cast<DispatchObject*>(nullptr), guid);
    return factory != nullptr
               ? callWithDefault(factory, 300, static_cast<DispatchObject*>(nullptr), 1)
               : nullptr;
}

class StandinItem final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void**, int32_t) override {
        switch (msg) {
        case 100:
            kop::storePtr(retval, u"Stand-in");
            return 1;
        case 110:
        case 420:
            kop::storeGuid(retval, msg == 110 ? kComponentGuid : INVALID_GUID);
            return 1;
        case 200:
        case 400:
            kop::storeInt(retval, 0);
            return 1;
        case 820:
        case 830:
            kop::storeInt(retval, 1);
            return 1;
        default:
            return 0;
        }
    }
};

class StandinSkinCallback final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void**, int32_t) override {
        switch (msg) {
        case 101:
            kop::storeInt(retval, kSkinEventType);
            return 1;
        case 200:
            kop::storeInt(retval, 0);
            return 1;
        default:
            return 0;
        }
    }
};

StandinItem item;
StandinSkinCallback skinCallback;

class StandinComponent final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 100:
            kop::storePtr(retval, u"Stand-in");
            return 1;
        case 120:
            kop::storeGuid(retval, kComponentGuid);
            return 1;
        case 210: {
            DispatchObject* registry = kop::argPtr<DispatchObject>(params, 0);
            if (registry != nullptr) {
                callbacks = lookUp(registry, kCallbackServiceGuid);
                config = lookUp(registry, kConfigServiceGuid);
            }
            if (config != nullptr)
                callVoid(config, 10, static_cast<DispatchObject*>(&item));
            return 1;
        }
        case 400:
            if (callbacks != nullptr)
                callVoid(callbacks, 20, static_cast<DispatchObject*>(&skinCallback), 0);
            return 1;
        case 410:
            if (callbacks != nullptr)
                callVoid(callbacks, 10, static_cast<DispatchObject*>(&skinCallback));
            return 1;
        case 1000:
            if (config != nullptr)
                callVoid(config, 20, static_cast<DispatchObject*>(&item));
            return 1;
        case 420:
        case 500:
        case 600:
        case 800:
        case 910:
        case 1200:
            kop::storeInt(retval, 0);
            return 1;
        case 900:
        case 1100:
            return 1;
        default:
            return 0;
        }
    }
};

StandinComponent component;

} // namespace

extern "C" {
STANDIN_EXPORT int32_t STANDIN_CDECL KOP_getVersion() {
    return 8;
}
STANDIN_EXPORT int32_t STANDIN_CDECL KOP_init(void*) {
    return 1;
}
STANDIN_EXPORT DispatchObject* STANDIN_CDECL KOP_enumComponent() {
    return &component;
}
}
