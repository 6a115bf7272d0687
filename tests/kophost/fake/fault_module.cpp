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
//   FAULT_GONE_VIEWER     registers a config item whose dependent ignores the
//                         removal of viewers and keeps telling them of stored
//                         values (message 820)
//   FAULT_OVERRUN         registers a config item whose message 810 writes one
//                         character more than the length it is given
#include "tests/kophost/fake/test_module.h"

#include <cstdint>
#include <cstring>

namespace {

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

constexpr Guid kConfigServiceGuid = {
    0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}};
constexpr Guid kItemClassGuid = {
    0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};

[[maybe_unused]] DispatchObject* lookUp(DispatchObject* registry, const Guid& g) {
    if (registry == nullptr)
        return nullptr;
    auto* factory = callWithDefault<DispatchObject*>(registry, 50, nullptr, g);
    return factory != nullptr ? callWithDefault<DispatchObject*>(factory, 300, nullptr, 1)
                              : nullptr;
}

// A dependent that remembers every viewer and forgets none.
class StubbornDependent : public DispatchObject {
public:
    DispatchObject* viewers[16] = {};
    int count = 0;

    void tell(int32_t kind, int32_t event) {
        Guid g = kItemClassGuid;
        for (int i = 0; i < count; i++)
            callWithDefault<int32_t>(viewers[i], 10, 0, static_cast<DispatchObject*>(this), &g,
                                     kind, event, 0, static_cast<void*>(nullptr), 0);
    }
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg == 10) {
            auto* v = kop::argPtr<DispatchObject>(params, 0);
            const bool add = kop::argInt(params, 1) != 0;
            bool known = false;
            for (int i = 0; i < count; i++)
                known = known || viewers[i] == v;
            if (v != nullptr && add && !known && count < 16) {
                viewers[count++] = v;
                Guid none{};
                callWithDefault<int32_t>(v, 10, 0, static_cast<DispatchObject*>(this), &none, 0, 0,
                                         0, static_cast<void*>(nullptr), 0);
            }
#if defined(FAULT_GONE_VIEWER)
            return 1; // a removal is answered and ignored: the fault
#else
            for (int i = 0; i < count; i++)
                if (viewers[i] == v && !add) {
                    viewers[i] = viewers[--count];
                    break;
                }
            return 1;
#endif
        }
        if (msg == 20) {
            kop::storePtr(retval, static_cast<void*>(nullptr));
            return 1;
        }
        return 0;
    }
};

class StubbornItem : public DispatchObject {
public:
    StubbornDependent dependent;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 810: {
            // The value "xyz" and its terminator, cut to the length given,
            // plus one: the fault.
            auto* buf = kop::argPtr<char16_t>(params, 1);
            const int32_t len = kop::argInt(params, 2);
            const char16_t value[] = u"xyz";
#if defined(FAULT_OVERRUN)
            const int32_t room = len + 1;
#else
            const int32_t room = len;
#endif
            for (int32_t i = 0; buf != nullptr && i < room && i < 4; i++)
                buf[i] = value[i];
            if (buf != nullptr && len > 0 && len < 4)
                buf[len - 1] = 0;
            kop::storeInt(retval, 3);
            return 1;
        }
        case 100:
            kop::storePtr(retval, u"Gone");
            return 1;
        case 300:
            kop::storePtr(retval, static_cast<DispatchObject*>(&dependent));
            return 1;
        case 820:
            dependent.tell(1000, 300);
            kop::storeInt(retval, 1);
            return 1;
        default:
            return 0;
        }
    }
};

class FaultComponent : public DispatchObject {
public:
    test_module::LifeAnswers life{u"Fault", kOwnGuid};
    DispatchObject* callbacks = nullptr;
    DispatchObject* config = nullptr;
    SkinEvents skin;
    StubbornItem item;
    int32_t last[2] = {0, 0}; // the two component messages before this one

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        const int32_t before = last[0], beforeThat = last[1];
        last[1] = last[0];
        last[0] = msg;
        switch (msg) {
        case 210: {
            auto* registry = kop::argPtr<DispatchObject>(params, 0);
#if defined(FAULT_LEAK)
            callbacks = lookUp(registry, kCallbackServiceGuid);
#endif
#if defined(FAULT_GONE_VIEWER) || defined(FAULT_OVERRUN)
            config = lookUp(registry, kConfigServiceGuid);
            if (config != nullptr)
                callVoid(config, 10, static_cast<DispatchObject*>(&item));
#endif
            (void)registry;
            return 1;
        }
        case 400:
            if (callbacks != nullptr)
                callVoid(callbacks, 20, static_cast<DispatchObject*>(&skin), 0);
            return 1;
        case 410:
#if defined(FAULT_CRASH_SEQUENCE)
            if (before == 210 && beforeThat == 1100)
                test_module::fault();
#endif
            // The leak: the callback registered on 400 is not removed here.
            return 1;
        case 500:
#if defined(FAULT_HANG)
            if (kop::argInt(params, 0) == 0xE305)
                test_module::spinForever();
#endif
            break;
        case 1000:
            if (config != nullptr)
                callVoid(config, 20, static_cast<DispatchObject*>(&item));
            return 1;
        default:
            break;
        }
        if (life.answer(msg, retval, params))
            return 1;
#if defined(FAULT_SLOT)
        kop::storeInt(retval, 0);
#endif
        (void)before;
        (void)beforeThat;
        return 0;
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

TEST_MODULE_EXPORT int32_t KOP_getVersion() {
    return 8;
}

TEST_MODULE_EXPORT int32_t KOP_init(void* instance) {
    theComponent.life.handle = instance;
    return 1;
}

TEST_MODULE_EXPORT DispatchObject* KOP_enumComponent() {
    return &theComponent;
}
