// Component modules with one planted fault each, for the explorer's tests.
// Every one answers the component messages a host sends in a life (name,
// GUID, connect, create, destroy, notify, items, handle, path) and nothing
// else; the fault is chosen at build time:
//
//   FAULT_CRASH_SEQUENCE  crashes on message 410 when the two component
//                         messages before it were 1100 and 210, in that order
//   FAULT_HANG            never returns from notification 0xE305 (message 500)
//   FAULT_LEAK            registers a skin callback on 400 and never removes it
//   FAULT_CALLCONV        (i686) returns from message 400 popping 12 bytes of
//                         arguments instead of 16, as a mismatched convention does
//   FAULT_SLOT            writes 0 into the result slot of every message it
//                         does not know (and answers 0, unhandled)
#include "api/kop/dispatch.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define FAULT_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Not null, so a sanitizer's null check does not stop it before the fault.
volatile uintptr_t nowhere = 16;
volatile unsigned spin = 0;

constexpr Guid kCallbackServiceGuid = {
    0x57B7A1B6, 0x700E, 0x44FF, {0x9C, 0xB0, 0x70, 0xB9, 0x2B, 0xAF, 0x39, 0x59}};
constexpr Guid kOwnGuid = {
    0x0FA017ED, 0x1234, 0x4321, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

class SkinEvents : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void**, int32_t) override {
        if (msg == 101) {
            kop::storeInt(retval, 0x736B696E);
            return 1;
        }
        if (msg == 200) {
            kop::storeInt(retval, 0);
            return 1;
        }
        return 0;
    }
};

class FaultComponent : public DispatchObject {
public:
    void* handle = nullptr;
    char16_t path[512] = {};
    bool hasPath = false;
    DispatchObject* callbacks = nullptr;
    SkinEvents skin;
    int32_t last[2] = {0, 0}; // the two component messages before this one

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        const int32_t before = last[0], beforeThat = last[1];
        last[1] = last[0];
        last[0] = msg;
        switch (msg) {
        case 100:
            kop::storePtr(retval, u"Fault");
            return 1;
        case 120:
            kop::storeGuid(retval, kOwnGuid);
            return 1;
        case 210: {
#if defined(FAULT_LEAK)
            auto* registry = kop::argPtr<DispatchObject>(params, 0);
            if (registry != nullptr) {
                auto* factory =
                    callWithDefault<DispatchObject*>(registry, 50, nullptr, kCallbackServiceGuid);
                if (factory != nullptr)
                    callbacks = callWithDefault<DispatchObject*>(factory, 300, nullptr, 1);
            }
#endif
            return 1;
        }
        case 400:
            if (callbacks != nullptr)
                callVoid(callbacks, 20, static_cast<DispatchObject*>(&skin), 0);
            return 1;
        case 410:
#if defined(FAULT_CRASH_SEQUENCE)
            if (before == 210 && beforeThat == 1100)
                *reinterpret_cast<volatile int*>(nowhere) = 1;
#endif
            // The leak: the callback registered on 400 is not removed here.
            return 1;
        case 500: {
#if defined(FAULT_HANG)
            if (kop::argInt(params, 0) == 0xE305)
                for (;;)
                    spin = spin + 1;
#endif
            kop::storeInt(retval, 0);
            return 1;
        }
        case 420:
        case 600:
            kop::storeInt(retval, 0);
            return 1;
        case 800:
            kop::storePtr(retval, static_cast<void*>(nullptr));
            return 1;
        case 900:
            handle = kop::argPtr<void>(params, 0);
            return 1;
        case 910:
            kop::storePtr(retval, handle);
            return 1;
        case 1000:
            return 1;
        case 1100: {
            const char16_t* p = kop::argPtr<const char16_t>(params, 0);
            hasPath = p != nullptr;
            size_t n = 0;
            while (p != nullptr && p[n] != 0 && n + 1 < sizeof path / sizeof path[0]) {
                path[n] = p[n];
                n++;
            }
            path[n] = 0;
            return 1;
        }
        case 1200:
            kop::storePtr(retval, hasPath ? path : nullptr);
            return 1;
        default:
#if defined(FAULT_SLOT)
            kop::storeInt(retval, 0);
#endif
            (void)before;
            (void)beforeThat;
            return 0;
        }
    }
};

FaultComponent theComponent;

} // namespace

#if defined(FAULT_CALLCONV) && defined(__i386__)
// The component's table, with slot 0 pointing at a dispatch that pops the
// wrong number of argument bytes for message 400 and the right number for
// every other message (thiscall: this in ECX, four argument words).
extern "C" int32_t faultRealDispatch(FaultComponent* self, int32_t msg, void* retval, void** params,
                                     int32_t nparams) {
    return self->FaultComponent::dispatch(msg, retval, params, nparams);
}
asm(".text\n"
    ".globl _faultWrongDispatch\n"
    "_faultWrongDispatch:\n"
    "  pushl 16(%esp)\n" // nparams
    "  pushl 16(%esp)\n" // params
    "  pushl 16(%esp)\n" // retval
    "  pushl 16(%esp)\n" // msg
    "  pushl %ecx\n"     // this
    "  call _faultRealDispatch\n"
    "  addl $20, %esp\n"
    "  cmpl $400, 4(%esp)\n"
    "  je 1f\n"
    "  ret $16\n"
    "1:\n"
    "  ret $12\n"); // four argument words came; three are popped
extern "C" void faultWrongDispatch();
namespace {
void* wrongTable[1] = {reinterpret_cast<void*>(&faultWrongDispatch)};
struct TablePatch {
    TablePatch() {
        void* table = wrongTable;
        std::memcpy(static_cast<void*>(&theComponent), &table, sizeof table);
    }
} patch;
} // namespace
#endif

FAULT_EXPORT int32_t KOP_getVersion() {
    return 8;
}

FAULT_EXPORT int32_t KOP_init(void* instance) {
    theComponent.handle = instance;
    return 1;
}

FAULT_EXPORT DispatchObject* KOP_enumComponent() {
    return &theComponent;
}
