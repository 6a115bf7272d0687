// bench/inproc/minimal_dispatch: the least a dispatch-by-number can do, the
// reference every round trip of the module is measured against.
//
// One switch of fifteen cases on the message number, each case one call of
// a virtual operation through the object's table that does a minimal job
// (returns a field, adds its arguments, compares a Guid); the result stored
// as the convention says. The numbers and arities are those the module
// answers or sends, so the switch has the same shape as the module's.
// Defined in its own translation unit and reached through DispatchObject, so
// the caller cannot inline or devirtualise it.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

namespace inproc {

enum MinimalMessage : int32_t {
    MIN_ARITY7 = 10,     // seven arguments, as the viewer callback
    MIN_LOOKUP = 50,     // one 16-byte Guid, as the service lookup; R pointer
    MIN_TEXT = 100,      // no argument; R text
    MIN_GUID = 120,      // no argument; R 16 bytes
    MIN_COUNT = 200,     // no argument; R int
    MIN_ONE_PTR = 210,   // one pointer argument
    MIN_ARITY4 = 280,    // four arguments, as the window-group registration
    MIN_VOID = 400,      // no argument, no result
    MIN_VOID2 = 410,     // no argument, no result
    MIN_ARITY2 = 420,    // two integers; R int
    MIN_ARITY5 = 500,    // five integers; R int
    MIN_ARITY1 = 800,    // one integer; R pointer
    MIN_SET_WORD = 900,  // one word; no result
    MIN_SET_TEXT = 1100, // one text; no result
    MIN_TEXT2 = 1200,    // no argument; R text
};

class MinimalDispatch : public DispatchObject {
public:
    virtual ~MinimalDispatch() = default;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;

    virtual int32_t arity7(void* a, const Guid* b, int32_t c, int32_t d, int32_t e, void* f,
                           int32_t g);
    virtual DispatchObject* lookup(const Guid& guid);
    virtual const char16_t* text();
    virtual Guid guid();
    virtual int32_t count();
    virtual void onePtr(void* p);
    virtual int32_t arity4(int32_t a, int32_t b, int32_t c, int32_t d);
    virtual void noArgs();
    virtual void noArgs2();
    virtual int32_t arity2(int32_t a, int32_t b);
    virtual int32_t arity5(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
    virtual DispatchObject* arity1(int32_t index);
    virtual void setWord(void* w);
    virtual void setText(const char16_t* t);
    virtual const char16_t* text2();

    const char16_t* textField = u"C:\\bench\\";
    int32_t countField = 16;
    Guid guidField = INVALID_GUID;
    void* wordField = nullptr;
    int32_t calls = 0;
};

// A new minimal object, made where the caller cannot see its class.
MinimalDispatch* makeMinimalDispatch();
// The same table compiled for a final class, as the module compiles its
// own: each case calls its operation directly. The host side of the calls
// the module sends, in the figures against IDispatch::Invoke.
MinimalDispatch* makeDirectCallee();

// The least a caller can do to send one 16-byte Guid and read a pointer
// result: the Guid in the caller's storage, one entry of params, one call.
DispatchObject* minimalLookup(DispatchObject* obj, const Guid& guid);

} // namespace inproc
