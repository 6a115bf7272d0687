// hueworkshop/hueworkshop: the component's content and the module's single
// instance (see hueworkshop.h).
#include "hueworkshop/hueworkshop.h"

#include "api/kop/kopclient_impl.h"

#include "api/kop/services.h"
#include "bfc/string/StringW.h"

namespace {
// Constructed when the module is attached, destroyed when it is detached.
HueWorkshopComponent hueWorkshop;
} // namespace

template class ComponentClientT<DirectComponent<HueWorkshopComponent>,
                                DirectCfgItem<HueWorkshopComponent>,
                                DirectDependent<HueWorkshopComponent>>;

Component* const theComponent = &hueWorkshop;

HueWorkshopComponent::HueWorkshopComponent() : ComponentClientT(u"Color themes") {
    registerSkinFile(u"xml/hueworkshop.xml", PATH_COMPONENT_RELATIVE);
}

// Inline in the component's table (its 400 case): the message is these two
// calls to the host, and a call of its own in front of them would be most of
// the rest.
[[gnu::always_inline]] inline void HueWorkshopComponent::onCreate() {
    if (callbackService != nullptr)
        callWithDefault(callbackService, CALLBACK_ADD, 0, skinCallbackPart(), 0);
    if (windowService != nullptr)
        callWithDefault(windowService, WINDOW_REGISTER_AUTOPOPUP, 0, u"torvel.hueworkshop.main",
                        u"Hue Workshop", u"resizable_nostatus", 0);
}

void HueWorkshopComponent::onDestroy() {
    if (callbackService != nullptr)
        callWithDefault(callbackService, CALLBACK_REMOVE, 0, skinCallbackPart());
}

int32_t HueWorkshopComponent::onSkinEvent400() {
    const char16_t* skinName = skinService != nullptr
                                   ? callWithDefault(skinService, SKIN_GET_SKIN_NAME,
                                                     static_cast<const char16_t*>(nullptr))
                                   : nullptr;
    // Read after the call: the host may have set a new path meanwhile.
    const char16_t* base = getComponentPath();
    if (skinService != nullptr && base != nullptr && skinName != nullptr) {
        StringW path;
        path.printf(u"%sdata/%s.xml", base, skinName);
        // Out of memory leaves no path: no file is named then.
        if (path.getValue() != nullptr)
            callWithDefault(skinService, SKIN_LOAD_PART, 0, path.getValue());
    }
    const int32_t selection =
        skinService != nullptr ? callWithDefault(skinService, SKIN_GET_COLOR_THEME, 0) : 0;
    // The host may have connected the services again while it answered,
    // without a skin service this time.
    if (selection != 0 && skinService != nullptr)
        callVoid(skinService, SKIN_SET_COLOR_THEME, selection);
    return 0;
}
