// tests/kophost/fake/test_module: what the small test modules of this folder
// share, so each source holds only the way its module behaves.
//
// Each test module is one source built into one shared library, so these are
// inline definitions: every module gets its own copy of the state here.
#pragma once

#include "api/kop/dispatch.h"

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TEST_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace test_module {

// Not null, so a sanitizer's null check does not stop a fault before it
// happens: writing here is an access violation (SIGSEGV natively).
inline volatile uintptr_t nowhere = 16;

// Written by every endless loop, so the optimiser keeps the loop.
inline volatile unsigned spin = 0;

[[maybe_unused]] inline void fault() {
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

[[noreturn, maybe_unused]] inline void spinForever() {
    for (;;)
        spin = spin + 1;
}

// The answers a plain component gives to the component messages of a life:
// its name (100) and GUID (120); connect, create, destroy and disconnect
// (210, 400, 410, 1000) taken with nothing to do; 420, 500 and 600 answered
// 0; no items (800); the handle it is given (900, answered by 910) and the
// component path (1100, answered by 1200, null before one was given).
// A module answers its own faults first and hands every other message here.
// Owns a copy of the path, cut to 511 characters; the name is not owned and
// must outlive it.
class LifeAnswers {
public:
    LifeAnswers(const char16_t* name, const Guid& guid) : name_(name), guid_(guid) {}

    // Whether msg is one of the messages above; its result is stored then.
    // An unknown message leaves retval untouched.
    bool answer(int32_t msg, void* retval, void** params) {
        switch (msg) {
        case 100:
            kop::storePtr(retval, name_);
            return true;
        case 120:
            kop::storeGuid(retval, guid_);
            return true;
        case 210:
        case 400:
        case 410:
        case 1000:
            return true;
        case 420:
        case 500:
        case 600:
            kop::storeInt(retval, 0);
            return true;
        case 800:
            kop::storePtr(retval, static_cast<void*>(nullptr));
            return true;
        case 900:
            handle = kop::argPtr<void>(params, 0);
            return true;
        case 910:
            kop::storePtr(retval, handle);
            return true;
        case 1100: {
            const char16_t* p = kop::argPtr<const char16_t>(params, 0);
            hasPath_ = p != nullptr;
            size_t n = 0;
            while (p != nullptr && p[n] != 0 && n + 1 < sizeof path_ / sizeof path_[0]) {
                path_[n] = p[n];
                n++;
            }
            path_[n] = 0;
            return true;
        }
        case 1200:
            kop::storePtr(retval, hasPath_ ? path_ : nullptr);
            return true;
        default:
            return false;
        }
    }

    // The handle given to KOP_init or message 900.
    void* handle = nullptr;

private:
    const char16_t* name_;
    Guid guid_;
    char16_t path_[512] = {};
    bool hasPath_ = false;
};

} // namespace test_module
