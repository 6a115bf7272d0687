// hueworkshop/hueworkshop: the Hue Workshop component, the module's only one.
//
// A ComponentClient (the component interface and the "Color themes" config
// item) and a SkinCallback, as separate sub-objects; the pointer registered
// with the callback service is the SkinCallback part. It owns one skin-file
// resource, "xml/hueworkshop.xml" below the component path.
//
// On every skin event 400 it has the skin service load the data file of the
// current skin ("data/<skin>.xml" below the component path) and then applies
// the current colour-theme selection again. The data file is asked for only
// when both the component path and the skin name are known: a path made from
// "(null)" names no file.
//
// Final, and every interface's message table is compiled for this class:
// the host's messages reach the operations without a second trip through
// the table.
#pragma once

#include "api/kop/kopclient.h"
#include "api/kop/skincb.h"

class HueWorkshopComponent;
// The component client of this final class: every interface's message table
// compiled for it.
using HueWorkshopClient =
    ComponentClientT<DirectComponent<HueWorkshopComponent>, DirectCfgItem<HueWorkshopComponent>,
                     DirectDependent<HueWorkshopComponent>>;

class HueWorkshopComponent final : public HueWorkshopClient,
                                   public DirectSkinCallback<HueWorkshopComponent> {
public:
    static constexpr Guid COMPONENT_GUID = {
        0xEC398636, 0x8736, 0x46B7, {0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1}};

    HueWorkshopComponent();
    // Sends nothing to the host.
    ~HueWorkshopComponent() override = default;

    // The component's name and GUID; the config item keeps its own (const) ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    const char16_t* getName() override {
        return u"Hue Workshop";
    }
    Guid getGuid() override {
        return COMPONENT_GUID;
    }
#pragma GCC diagnostic pop
    // Adds the skin callback, then registers the auto-popup window group.
    void onCreate() override;
    // Removes the skin callback; the window group stays.
    void onDestroy() override;
    int32_t onSkinEvent400() override;

    DispatchObject* skinCallbackPart() {
        return static_cast<SkinCallback*>(this);
    }

    // ---- the message tables, each compiled for this class
    template <class Table>
    [[gnu::always_inline]] int32_t messages(int32_t msg, void* retval, void** params) {
        return Table::run(*this, msg, retval, params);
    }

private:
    // Last: the tables above run only while this lives.
    kop::Whole<DirectComponent<HueWorkshopComponent>, DirectCfgItem<HueWorkshopComponent>,
               DirectDependent<HueWorkshopComponent>, DirectSkinCallback<HueWorkshopComponent>>
        whole{this};
};
