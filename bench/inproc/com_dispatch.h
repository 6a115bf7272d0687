// bench/inproc/com_dispatch: COM's IDispatch::Invoke at the arities of the
// module's dispatch convention, the late-bound call it is measured against.
//
// Windows only. The object behind the IDispatch is a plain automation object
// described by CreateDispTypeInfo and wrapped by oleaut32's
// CreateStdDispatch, so Invoke looks up nothing by name: it checks the
// DISPPARAMS against the type information, converts each VARIANT to the
// parameter's type and calls the method (DispCallFunc) by its table index.
// The 16-byte Guid travels as a VT_DECIMAL, the 16-byte VARIANT payload that
// Invoke passes by value.
#pragma once

#include <cstdint>

namespace inproc {

class ComDispatch {
public:
    // Arities the module uses; invoke(k) calls the method of arity k.
    enum Arity { ARITY0, ARITY1, ARITY2, ARITY4, ARITY7, ARITY_GUID, ARITY_COUNT };

    ComDispatch();
    ~ComDispatch();
    ComDispatch(const ComDispatch&) = delete;
    ComDispatch& operator=(const ComDispatch&) = delete;

    bool ready() const { return dispatch != nullptr; }
    // One IDispatch::Invoke of the method of that arity; answers its result
    // (the sum of the integer arguments), or INT32_MIN when Invoke failed.
    int32_t invoke(Arity arity);

private:
    void* object = nullptr;   // the automation object (owned)
    void* typeInfo = nullptr; // ITypeInfo
    void* dispatch = nullptr; // IDispatch from CreateStdDispatch
};

} // namespace inproc
