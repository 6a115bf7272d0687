// bench/inproc/one_call_dispatch: the one-call reference dispatch (see
// one_call_dispatch.h).
#include "bench/inproc/one_call_dispatch.h"

#include <algorithm>
#include <cstring>

namespace inproc {

using kop::argInt;
using kop::argPtr;
using kop::storeGuid;
using kop::storeInt;
using kop::storePtr;

namespace {
int32_t sum(void** params, int count) {
    int32_t total = 0;
    for (int i = 0; i < count; i++)
        total += argInt(params, i);
    return total;
}
} // namespace

int32_t ComponentReference::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case 100: // name
        storePtr(retval, u"Reference");
        return 1;
    case 120: // guid
        storeGuid(retval, guid);
        return 1;
    case 210: // connect
        word = argPtr<void>(params, 0);
        return 1;
    case 400: // create: adds a callback when it can, registers a window group (four arguments)
        calls++;
        if (callbacks != nullptr)
            callWithDefault(callbacks, 20, 0, static_cast<DispatchObject*>(this), 0);
        if (host != nullptr)
            callWithDefault(host, 280, 0, u"torvel.hueworkshop.main", u"Hue Workshop",
                            u"resizable_nostatus", 0);
        return 1;
    case 410:
        calls--;
        return 1;
    case 420:
        storeInt(retval, sum(params, 2));
        return 1;
    case 500:
    case 600:
        storeInt(retval, sum(params, 5));
        return 1;
    case 800: // the item at an index
        storePtr(retval, argInt(params, 0) == 0 ? other : nullptr);
        return 1;
    case 900:
        word = argPtr<void>(params, 0);
        return 1;
    case 910:
        storePtr(retval, word);
        return 1;
    case 1000:
        word = nullptr;
        return 1;
    case 1100:
        text = argPtr<const char16_t>(params, 0);
        return 1;
    case 1200: // component path
        storePtr(retval, text);
        return 1;
    default:
        return 0;
    }
}

int32_t ItemReference::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case 100: // name
        storePtr(retval, text);
        return 1;
    case 110: // guid
        storeGuid(retval, guid);
        return 1;
    case 200: // attribute count
        storeInt(retval, count);
        return 1;
    case 210: // attribute name at an index
        storePtr(retval, argInt(params, 0) < count ? text : nullptr);
        return 1;
    case 300: // the Dependent part
        storePtr(retval, other);
        return 1;
    case 400: // child count
        storeInt(retval, calls);
        return 1;
    case 410: // child at an index
        storePtr(retval, argInt(params, 0) < calls ? other : nullptr);
        return 1;
    case 420: // parent guid
        storeGuid(retval, INVALID_GUID);
        return 1;
    case 500:
        calls++;
        return 1;
    case 510:
        calls--;
        return 1;
    case 600: // aux text
        storePtr(retval, static_cast<const char16_t*>(nullptr));
        return 1;
    case 610:
        word = argPtr<void>(params, 1);
        return 1;
    case 620:
        word = argPtr<void>(params, 0);
        return 1;
    case 700: // by name: type
        storeInt(retval, argPtr<const char16_t>(params, 0) != nullptr ? count : 0);
        return 1;
    case 710: // by name: config group
        storePtr(retval, argPtr<const char16_t>(params, 0) != nullptr ? text : nullptr);
        return 1;
    case 800: // by name: data length
        storeInt(retval, argPtr<const char16_t>(params, 0) != nullptr ? count + 1 : -1);
        return 1;
    case 810: // by name: data
        storeInt(retval, argInt(params, 2) - 1);
        return 1;
    case 820: // by name: set data
        storeInt(retval, argPtr<const char16_t>(params, 1) != nullptr ? 1 : 0);
        return 1;
    case 830: // add
        storeInt(retval, argPtr<const char16_t>(params, 0) != nullptr ? 1 : 0);
        return 1;
    case 840: // remove
        storeInt(retval, argPtr<const char16_t>(params, 0) != nullptr ? -1 : 0);
        return 1;
    default:
        return 0;
    }
}

int32_t DependentReference::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case 10: { // add (p1 non-zero) or remove a viewer; one added is called back, seven arguments
        DispatchObject* viewer = argPtr<DispatchObject>(params, 0);
        if (viewer == nullptr)
            return 1;
        DispatchObject** const end = viewers + viewerCount;
        DispatchObject** const at = std::find(viewers, end, viewer);
        if (argInt(params, 1) != 0) {
            if (at == end && viewerCount < kMaxViewers) {
                viewers[viewerCount++] = viewer;
                callWithDefault(viewer, 10, 0, static_cast<DispatchObject*>(this), &guid, 0, 0, 0,
                                static_cast<void*>(nullptr), 0);
            }
        } else if (at != end) {
            std::copy(at + 1, end, at);
            viewerCount--;
        }
        return 1;
    }
    case 20: { // query an interface by Guid
        const Guid* g = argPtr<const Guid>(params, 0);
        storePtr(retval,
                 g != nullptr && std::memcmp(g, &guid, sizeof(Guid)) == 0 ? other : nullptr);
        return 1;
    }
    default:
        return 0;
    }
}

ComponentReference* makeComponentReference() {
    return new ComponentReference;
}
ItemReference* makeItemReference() {
    return new ItemReference;
}
DependentReference* makeDependentReference() {
    return new DependentReference;
}

} // namespace inproc
