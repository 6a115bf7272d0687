// api/kop/skincb: skin-event routing (see skincb.h).
#include "api/kop/skincb.h"

#include "api/kop/services.h"

#include <cstring>

int32_t SkinCallback::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    return messageTable(*this, msg, retval, params);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the callback service's argument order
int32_t SkinCallback::handleEvent(int32_t msg, int32_t p1, Word p2) {
    switch (msg) {
    case 100:
        return onSkinEvent100();
    case 200:
        return onSkinEvent200();
    case 300:
        return onSkinEvent300();
    case 350:
        return onSkinEvent350();
    case 400:
        return onSkinEvent400();
    case 500:
        return onSkinEvent500();
    case 600: {
        const int32_t answer = onSkinEvent600(p1);
        if (answer != 0 && p2 != 0)
            // p2 is the whole word the host sent, an address for this event.
            std::memcpy(reinterpret_cast<void*>(p2), &answer, // NOLINT(performance-no-int-to-ptr)
                        sizeof answer);
        return 0;
    }
    case 700:
        return onSkinEvent700(
            skinService != nullptr ? callWithDefault(skinService, SKIN_GET_COLOR_THEME, 0) : 0);
    case 710:
        return onSkinEvent710();
    default:
        return 0;
    }
}
