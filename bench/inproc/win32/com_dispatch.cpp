// bench/inproc/win32/com_dispatch: IDispatch::Invoke through CreateStdDispatch
// (see com_dispatch.h).
#include "bench/inproc/com_dispatch.h"

#include <windows.h>

#include <oaidl.h>
#include <oleauto.h>

#include <climits>
#include <cstring>

namespace inproc {
namespace {

// The automation object: IUnknown's three methods, then one method per
// arity (table indexes 3 to 8), stdcall, each answering the sum of its
// integer arguments. Its IUnknown is not asked for: the standard dispatch
// object answers QueryInterface itself and only calls the methods.
class AutomationObject {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) {
        *out = nullptr;
        // COM requires the out pointer to be null when the interface is refused, hence the store
        // before this return.
        return E_NOINTERFACE;
    }
    // The constant answers mean no references are counted: the object's life ends with the delete
    // in ComDispatch, not with a Release.
    virtual ULONG STDMETHODCALLTYPE AddRef() { return 1; }
    virtual ULONG STDMETHODCALLTYPE Release() { return 1; }
    // Answers the count before this call, so successive calls give 0, 1, 2.
    virtual LONG STDMETHODCALLTYPE arity0() { return calls++; }
    virtual LONG STDMETHODCALLTYPE arity1(LONG a) { return a; }
    virtual LONG STDMETHODCALLTYPE arity2(LONG a, LONG b) { return a + b; }
    virtual LONG STDMETHODCALLTYPE arity4(LONG a, LONG b, LONG c, LONG d) { return a + b + c + d; }
    virtual LONG STDMETHODCALLTYPE arity7(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g) {
        return a + b + c + d + e + f + g;
    }
    // DECIMAL is a 16-byte type that automation passes by value, which lets it carry a Guid's
    // worth of bytes. Only the first four are read.
    virtual LONG STDMETHODCALLTYPE arityGuid(DECIMAL guid) {
        LONG first;
        std::memcpy(&first, &guid, sizeof first);
        return first;
    }
    // Declared after the methods so that it takes no table index below 9; moving it up would shift
    // the indexes the constructor registers.
    virtual ~AutomationObject() = default;
    LONG calls = 0;
};

// One index selects the name here, the count in kArgCounts, the row of gArgs and the method's
// table position, so all must keep the same order.
wchar_t kNames[6][8] = {L"arity0", L"arity1", L"arity2", L"arity4", L"arity7", L"guid"};
wchar_t kArgNames[7][2] = {L"a", L"b", L"c", L"d", L"e", L"f", L"g"};
// Shared by all the integer methods; cArgs limits how many entries each one uses, down to none for
// arity0.
PARAMDATA kInts[7] = {{kArgNames[0], VT_I4}, {kArgNames[1], VT_I4}, {kArgNames[2], VT_I4},
                      {kArgNames[3], VT_I4}, {kArgNames[4], VT_I4}, {kArgNames[5], VT_I4},
                      {kArgNames[6], VT_I4}};
PARAMDATA kGuidParam[1] = {{kArgNames[0], VT_DECIMAL}};
const UINT kArgCounts[ComDispatch::ARITY_COUNT] = {0, 1, 2, 4, 7, 1};

// The arguments of each call, built once; Invoke reads them right to left.
VARIANTARG gArgs[ComDispatch::ARITY_COUNT][7];

} // namespace

ComDispatch::ComDispatch() {
    METHODDATA methods[ARITY_COUNT];
    for (int i = 0; i < ARITY_COUNT; i++) {
        methods[i].szName = kNames[i];
        methods[i].ppdata = i == ARITY_GUID ? kGuidParam : kInts;
        // invoke computes the same index + 1, so the two must change together.
        methods[i].dispid = i + 1;
        // Skips IUnknown's three entries: arity7, at i = 4, is table index 7.
        methods[i].iMeth = UINT(3 + i);
        methods[i].cc = CC_STDCALL;
        methods[i].cArgs = kArgCounts[i];
        methods[i].wFlags = DISPATCH_METHOD;
        methods[i].vtReturn = VT_I4;
        for (UINT a = 0; a < kArgCounts[i]; a++) {
            VariantInit(&gArgs[i][a]);
            if (i == ARITY_GUID) {
                static const unsigned char guidBytes[16] = {0x09, 0x8F, 0x39, 0xF2, 0xB0, 0x63,
                                                            0x42, 0x44, 0x86, 0xC9, 0xF8, 0xBC,
                                                            0x47, 0x3F, 0x6D, 0xA7};
                std::memcpy(&gArgs[i][a].decVal, guidBytes, sizeof guidBytes);
                gArgs[i][a].vt = VT_DECIMAL; // after the copy: the payload overlaps vt
            } else {
                gArgs[i][a].vt = VT_I4;
                // Values are 1, 2, 3 and so on. Being read right to left, arity4 receives a=4,
                // b=3, c=2, d=1; the sum is 10 in either order.
                gArgs[i][a].lVal = LONG(a + 1);
            }
        }
    }
    INTERFACEDATA data = {methods, ARITY_COUNT};
    ITypeInfo* info = nullptr;
    if (FAILED(CreateDispTypeInfo(&data, LOCALE_SYSTEM_DEFAULT, &info)))
        return;
    // What CreateDispTypeInfo gives may be a coclass; Invoke wants the
    // interface it implements.
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
        const bool coclass = attr->typekind == TKIND_COCLASS;
        // attr is invalid after this, which is why the kind was copied out first.
        info->ReleaseTypeAttr(attr);
        HREFTYPE ref = 0;
        ITypeInfo* iface = nullptr;
        if (coclass && SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) &&
            SUCCEEDED(info->GetRefTypeInfo(ref, &iface))) {
            // The coclass is let go only once its interface is in hand, so info holds exactly one
            // reference on every path; if a step fails, the original stays in use.
            info->Release();
            info = iface;
        }
    }
    auto* obj = new AutomationObject;
    IUnknown* unknown = nullptr;
    if (FAILED(CreateStdDispatch(nullptr, obj, info, &unknown))) {
        delete obj;
        info->Release();
        return;
    }
    IDispatch* disp = nullptr;
    unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    // disp has its own reference from QueryInterface, so dropping this one does not end the
    // standard dispatch object.
    unknown->Release();
    // The members are set together at the very end, so an early return above leaves none of them
    // pointing at something already released.
    object = obj;
    typeInfo = info;
    dispatch = disp;
}

ComDispatch::~ComDispatch() {
    // The dispatch object goes first because it works on the other two; the automation object,
    // which has no counting of its own, is deleted last.
    if (dispatch != nullptr)
        static_cast<IDispatch*>(dispatch)->Release();
    if (typeInfo != nullptr)
        static_cast<ITypeInfo*>(typeInfo)->Release();
    delete static_cast<AutomationObject*>(object);
}

// Needs a constructor that ran to its end, since dispatch is called through directly.
int32_t ComDispatch::invoke(Arity arity) {
    // No named arguments: all are positional, taken from the prepared row.
    DISPPARAMS params = {gArgs[arity], nullptr, kArgCounts[arity], 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = static_cast<IDispatch*>(dispatch)->Invoke(
        DISPID(arity + 1), IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result,
        nullptr, nullptr);
    // INT32_MIN marks both a failed call and a result of another type. A working arity2 gives 3
    // and arity7 gives 28. A VT_I4 result owns nothing, so it needs no clearing.
    return SUCCEEDED(hr) && result.vt == VT_I4 ? int32_t(result.lVal) : INT32_MIN;
}

} // namespace inproc
