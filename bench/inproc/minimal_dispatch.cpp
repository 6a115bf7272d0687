// bench/inproc/minimal_dispatch: the reference dispatch (see minimal_dispatch.h).
#include "bench/inproc/minimal_dispatch.h"

namespace inproc {

using kop::argInt;
using kop::argPtr;

namespace {

// The switch, compiled for the class whose operations it calls.
template <class Self>
[[gnu::always_inline]] inline int32_t minimalTable(Self& self, int32_t msg, void* retval,
                                                   void** params) {
    MinimalDispatch& m = self;
    switch (msg) {
    case MIN_ARITY7:
        kop::storeInt(retval, m.arity7(argPtr<void>(params, 0), argPtr<const Guid>(params, 1),
                                       argInt(params, 2), argInt(params, 3), argInt(params, 4),
                                       argPtr<void>(params, 5), argInt(params, 6)));
        return 1;
    // params[0] must point at a live Guid for the whole call: lookup takes it by reference, so
    // nothing is copied first.
    case MIN_LOOKUP:
        // The Guid is read where the caller keeps it (16 bytes, aligned for a Guid).
        kop::storePtr(retval, m.lookup(*static_cast<const Guid*>(params[0])));
        return 1;
    case MIN_TEXT:
        kop::storePtr(retval, m.text());
        return 1;
    case MIN_GUID:
        kop::storeGuid(retval, m.guid());
        return 1;
    case MIN_COUNT:
        kop::storeInt(retval, m.count());
        return 1;
    case MIN_ONE_PTR:
        m.onePtr(argPtr<void>(params, 0));
        return 1;
    case MIN_ARITY4:
        kop::storeInt(retval, m.arity4(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                       argInt(params, 3)));
        return 1;
    case MIN_VOID:
        m.noArgs();
        return 1;
    case MIN_VOID2:
        m.noArgs2();
        return 1;
    case MIN_ARITY2:
        kop::storeInt(retval, m.arity2(argInt(params, 0), argInt(params, 1)));
        return 1;
    case MIN_ARITY5:
        kop::storeInt(retval, m.arity5(argInt(params, 0), argInt(params, 1), argInt(params, 2),
                                       argInt(params, 3), argInt(params, 4)));
        return 1;
    case MIN_ARITY1:
        kop::storePtr(retval, m.arity1(argInt(params, 0)));
        return 1;
    case MIN_SET_WORD:
        m.setWord(argPtr<void>(params, 0));
        return 1;
    case MIN_SET_TEXT:
        m.setText(argPtr<const char16_t>(params, 0));
        return 1;
    case MIN_TEXT2:
        kop::storePtr(retval, m.text2());
        return 1;
    default:
        // An unknown number answers 0 and leaves retval unwritten; every case above answers 1,
        // even those with no result, so 1 means handled rather than that a value was stored.
        return 0;
    }
}

} // namespace

// The parameter count is ignored, so the caller must supply as many entries as the case reads:
// seven for MIN_ARITY7, none for MIN_TEXT.
int32_t MinimalDispatch::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    return minimalTable(*this, msg, retval, params);
}

// NOLINTBEGIN(bugprone-easily-swappable-parameters): the arities under test
int32_t MinimalDispatch::arity7(void*, const Guid*, int32_t c, int32_t d, int32_t e, void*,
                                int32_t g) {
    // Only the integers count towards the sum: c=1, d=2, e=3, g=4 gives 10 whatever the pointers
    // are. As in the other sums, the total must fit in int32_t, because signed overflow is
    // undefined.
    return c + d + e + g;
}
DispatchObject* MinimalDispatch::lookup(const Guid& g) {
    // The result is this object itself, not a new one, so the caller gains nothing to delete.
    // guidField starts as INVALID_GUID, which is therefore the Guid that matches until the field
    // is changed.
    return guidEquals(g, guidField) ? this : nullptr;
}
const char16_t* MinimalDispatch::text() {
    return textField;
}
Guid MinimalDispatch::guid() {
    return guidField;
}
int32_t MinimalDispatch::count() {
    return countField;
}
void MinimalDispatch::onePtr(void* p) {
    // Shares wordField with setWord, so the later of the two calls wins.
    wordField = p;
}
int32_t MinimalDispatch::arity4(int32_t a, int32_t b, int32_t c, int32_t d) {
    return a + b + c + d;
}
void MinimalDispatch::noArgs() {
    calls++;
}
// Undoes one noArgs: three calls of that and two of this leave the counter 1 higher.
void MinimalDispatch::noArgs2() {
    calls--;
}
int32_t MinimalDispatch::arity2(int32_t a, int32_t b) {
    return a + b;
}
int32_t MinimalDispatch::arity5(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return a + b + c + d + e;
}
DispatchObject* MinimalDispatch::arity1(int32_t index) {
    // Index 0 is the one valid index; others, negative ones included, give null.
    return index == 0 ? this : nullptr;
}
// NOLINTEND(bugprone-easily-swappable-parameters)
void MinimalDispatch::setWord(void* w) {
    wordField = w;
}
void MinimalDispatch::setText(const char16_t* t) {
    // Keeps the pointer, not a copy, so the text must outlive its use through text and text2,
    // which both return this field.
    textField = t;
}
const char16_t* MinimalDispatch::text2() {
    return textField;
}

MinimalDispatch* makeMinimalDispatch() {
    // The caller owns the object and may delete it through this type, since the destructor is
    // virtual.
    return new MinimalDispatch;
}

namespace {
// The same switch compiled for a final class: no second trip through the
// table, the operations inlined.
class DirectCallee final : public MinimalDispatch {
public:
    // Passing *this as DirectCallee gives minimalTable its own instantiation, separate from the
    // base class's. The call into dispatch itself is still virtual for a caller holding a
    // DispatchObject.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        return minimalTable(*this, msg, retval, params);
    }
};
} // namespace

MinimalDispatch* makeDirectCallee() {
    // Owned by the caller, like the result of makeMinimalDispatch.
    return new DirectCallee;
}

} // namespace inproc
