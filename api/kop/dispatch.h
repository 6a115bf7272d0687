// api/kop/dispatch: the calling convention of everything that crosses the
// boundary between a component module and its host.
//
// A DispatchObject has `dispatch` in slot 0 of its table (thiscall on i686,
// what hosts built with other compilers call). Every other operation of an
// interface is reached through it by message number:
//
//   dispatch(msg, retval, params, nparams) -> non-zero when msg is known
//
//   params[i] points at the caller's storage of argument i: one boundary word
//   (Word, pointer-sized: 32 bits on i686, 64 on the native build) for
//   integers, flags, handles and pointers, 16 bytes for a Guid. Integers are
//   read and written as int32_t at the start of their word; pointers as the
//   whole word. retval points at the caller's result slot (a Word, or 16
//   bytes for a Guid result) or is null. A callee stores a result only for
//   messages that have one, only into a non-null retval, and leaves the slot
//   untouched for a message it does not know (answering 0).
//
// Both sides implement interfaces: the module implements the component, its
// config item, dependents and the skin callback; the host implements its
// services and viewers.
#pragma once

#include "api/kop/guid.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

using Word = uintptr_t;
static_assert(sizeof(Word) == sizeof(void*), "a boundary word is pointer-sized");
#if defined(__i386__)
static_assert(sizeof(Word) == 4, "i686: 32-bit words");
#endif

class DispatchObject {
public:
    virtual int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) = 0;

protected:
    ~DispatchObject() = default; // not deleted through this interface
};

namespace kop {

// ---- callee side: reading arguments and storing results --------------------

inline int32_t argInt(void** params, int i) {
    int32_t v;
    std::memcpy(&v, params[i], sizeof v);
    return v;
}
template <class T> inline T* argPtr(void** params, int i) {
    T* v;
    std::memcpy(&v, params[i], sizeof(void*)); // a pointer argument fills its word
    return v;
}
inline void storeInt(void* retval, int32_t v) {
    if (retval != nullptr)
        std::memcpy(retval, &v, sizeof v);
}
template <class T> inline void storePtr(void* retval, T* p) {
    if (retval != nullptr) {
        const void* v = p;
        std::memcpy(retval, &v, sizeof v);
    }
}
inline void storeGuid(void* retval, const Guid& g) {
    if (retval != nullptr)
        std::memcpy(retval, &g, sizeof g);
}

// ---- caller side --------------------------------------------------------------

// Storage of one argument: a zero-filled word, or 16 bytes for a Guid.
struct ArgSlot {
    alignas(8) unsigned char bytes[16];

    ArgSlot() : bytes{} {}
    template <class T> explicit ArgSlot(T v) : bytes{} { put(v); }

private:
    void put(const Guid& g) { std::memcpy(bytes, &g, 16); }
    template <class T> void put(T* p) {
        const void* v = p;
        std::memcpy(bytes, &v, sizeof v);
    }
    void put(std::nullptr_t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    void put(T v) {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(bytes, &i, sizeof i);
    }
};

template <class R> inline R readResult(const unsigned char* slot) {
    R r;
    if constexpr (std::is_pointer_v<R>) {
        std::memcpy(&r, slot, sizeof(void*)); // a pointer result fills its word
    } else {
        int32_t i;
        std::memcpy(&i, slot, sizeof i);
        r = static_cast<R>(i);
    }
    return r;
}

template <class R> inline void writeResult(unsigned char* slot, R v) {
    if constexpr (std::is_pointer_v<R>) {
        const void* p = v;
        std::memcpy(slot, &p, sizeof p);
    } else {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(slot, &i, sizeof i);
    }
}

} // namespace kop

// Sends msg with args to obj and answers the stored result when obj handled
// it, otherwise def. The result slot holds def before the call, so a callee
// that answers "handled" without storing leaves def. obj must not be null.
template <class R, class... Args>
inline R callWithDefault(DispatchObject* obj, int32_t msg, R def, Args... args) {
    kop::ArgSlot slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {kop::ArgSlot(args)...};
    void* params[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {};
    for (unsigned i = 0; i < sizeof...(Args); i++)
        params[i] = slots[i].bytes;
    alignas(8) unsigned char result[16] = {};
    kop::writeResult(result, def);
    const int32_t handled = obj->dispatch(msg, result, sizeof...(Args) > 0 ? params : nullptr,
                                          int32_t(sizeof...(Args)));
    return handled != 0 ? kop::readResult<R>(result) : def;
}

// The same with no result slot; whether obj handled msg is not looked at.
template <class... Args> inline void callVoid(DispatchObject* obj, int32_t msg, Args... args) {
    kop::ArgSlot slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {kop::ArgSlot(args)...};
    void* params[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {};
    for (unsigned i = 0; i < sizeof...(Args); i++)
        params[i] = slots[i].bytes;
    obj->dispatch(msg, nullptr, sizeof...(Args) > 0 ? params : nullptr, int32_t(sizeof...(Args)));
}
