// api/config/items/cfgitem: the config-item interface that the host's
// configuration service lists, shows and edits.
//
// Implemented by the module (CfgItemI); called by the host through dispatch
// only. Strings are zero-terminated 16-bit text. Returned strings belong to
// the item or its attribute and stay valid until that text changes or its
// owner is destroyed; strings passed in are borrowed for the call.
//
// The reading operations are const. This also keeps a component's own
// getName and getGuid (the same names in the component interface) from
// overriding the item's: a component is a config item too.
//
// Table: dispatch, the destructor, the twenty operations in the order
// declared. As for the component interface, CfgItem's dispatch is the
// message table compiled for CfgItem (each operation called through the
// table); DirectCfgItem<Final> is the interface of a final class, whose
// dispatch runs the table compiled for that class (api/kop/dispatch.h).
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"
#include "bfc/depend.h"

#include <cstdint>

class CfgItem : public DispatchObject {
public:
    // Class GUID of config items: marks the events an item sends to its
    // viewers and answers the interface query of its Dependent part.
    static constexpr Guid CLASS_GUID = {
        0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};

    // Message table (pK = *params[K]; R: stored in *retval when non-null).
    // Every message below returns 1; any other answers 0 and stores nothing.
    enum : int32_t {
        MSG_GET_NAME = 100,               // R string: the name buffer (null: none)
        MSG_GET_GUID = 110,               // R 16 bytes: the item's GUID
        MSG_ATTRIBUTE_COUNT = 200,        // R int
        MSG_ATTRIBUTE_NAME_AT = 210,      // p0 index; R string, null out of range
        MSG_GET_DEPENDENT = 300,          // R pointer to the item's Dependent part
        MSG_CHILD_COUNT = 400,            // R int
        MSG_CHILD_AT = 410,               // p0 index; R CfgItem pointer, null out of range
        MSG_GET_PARENT_GUID = 420,        // R 16 bytes
        MSG_ON_REGISTERED = 500,          // no result
        MSG_ON_DEREGISTERED = 510,        // no result
        MSG_GET_AUX_TEXT = 600,           // R string (null)
        MSG_RESERVED_610 = 610,           // p0, p1 ignored; no result
        MSG_RESERVED_620 = 620,           // p0 ignored; no result
        MSG_ATTRIBUTE_TYPE = 700,         // p0 name; R int type code, 0 for no such attribute
        MSG_ATTRIBUTE_CONFIG_GROUP = 710, // p0 name; R constant string, null for none
        MSG_GET_DATA_LEN = 800,           // p0 name; R int, -1 for no such attribute
        MSG_GET_DATA = 810,               // p0 name, p1 buffer, p2 length in chars; R int, -1 none
        MSG_SET_DATA = 820,               // p0 name, p1 value; R int 1 stored, 0 refused, -1 none
        MSG_ADD_ATTRIBUTE = 830,          // p0 name, p1 default; R int 1 created, 0 not
        MSG_REMOVE_ATTRIBUTE = 840,       // p0 name; R int 1 removed, 0 not
    };

    // The table compiled for CfgItem (see above).
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    virtual ~CfgItem() = default;

    virtual const char16_t* getName() const = 0;
    virtual Guid getGuid() const = 0;
    virtual int32_t attributeCount() const = 0;
    virtual const char16_t* attributeNameAt(int32_t index) const = 0;
    virtual const char16_t* getAuxText() const = 0;
    virtual void reserved610(int32_t a, int32_t b) = 0;
    virtual void reserved620(int32_t a) = 0;
    virtual int32_t childCount() const = 0;
    virtual CfgItem* childAt(int32_t index) const = 0;
    virtual Guid getParentGuid() const = 0;
    virtual void onRegistered() = 0;
    virtual void onDeregistered() = 0;
    virtual int32_t attributeType(const char16_t* name) = 0;
    virtual const char16_t* attributeConfigGroup(const char16_t* name) = 0;
    virtual int32_t getDataLen(const char16_t* name) = 0;
    virtual int32_t getData(const char16_t* name, char16_t* buffer, int32_t length) = 0;
    virtual int32_t setData(const char16_t* name, const char16_t* value) = 0;
    virtual Dependent* getDependent() = 0;
    virtual int32_t removeAttribute(const char16_t* name) = 0;
    virtual int32_t addAttribute(const char16_t* name, const char16_t* defaultValue) = 0;

    // The message table compiled for Self, in two switches as the
    // component's (api/kop/component.h): messageTable answers 1 or
    // NOT_INLINE, calledMessages 1 or, for an unknown message, 0 (storing
    // nothing then).
    template <class Self>
    [[gnu::always_inline]] static int32_t messageTable(Self& self, int32_t msg, void* retval,
                                                       void** params);
    template <class Self>
    [[gnu::always_inline]] static int32_t calledMessages(Self& self, int32_t msg, void* retval,
                                                         void** params);
};

// The config-item interface of a final class (api/kop/dispatch.h).
template <class Final> using DirectCfgItem = kop::DirectTable<Final, CfgItem>;

template <class Self>
inline int32_t CfgItem::messageTable(Self& self, int32_t msg, void* retval,
                                     [[maybe_unused]] void** params) {
    using kop::storeInt;
    using kop::storePtr;
    // Through the interface: a component hides the item's getName and getGuid
    // with its own.
    CfgItem& item = self;
    switch (msg) {
    case MSG_GET_NAME:
        storePtr(retval, item.getName());
        return 1;
    case MSG_ATTRIBUTE_COUNT:
        storeInt(retval, item.attributeCount());
        return 1;
    case MSG_GET_DEPENDENT:
        storePtr(retval, static_cast<DispatchObject*>(item.getDependent()));
        return 1;
    case MSG_CHILD_COUNT:
        storeInt(retval, item.childCount());
        return 1;
    case MSG_GET_AUX_TEXT:
        storePtr(retval, item.getAuxText());
        return 1;
    default:
        return kop::NOT_INLINE;
    }
}

template <class Self>
inline int32_t CfgItem::calledMessages(Self& self, int32_t msg, void* retval, void** params) {
    using kop::argInt;
    using kop::argPtr;
    using kop::storeGuid;
    using kop::storeInt;
    using kop::storePtr;
    CfgItem& item = self;
    switch (msg) {
    case MSG_GET_GUID:
        storeGuid(retval, item.getGuid());
        return 1;
    case MSG_GET_PARENT_GUID:
        storeGuid(retval, item.getParentGuid());
        return 1;
    case MSG_RESERVED_610:
        item.reserved610(argInt(params, 0), argInt(params, 1));
        return 1;
    case MSG_RESERVED_620:
        item.reserved620(argInt(params, 0));
        return 1;
    case MSG_ATTRIBUTE_NAME_AT:
        storePtr(retval, item.attributeNameAt(argInt(params, 0)));
        return 1;
    case MSG_CHILD_AT:
        storePtr(retval, static_cast<DispatchObject*>(item.childAt(argInt(params, 0))));
        return 1;
    case MSG_ON_REGISTERED:
        item.onRegistered();
        return 1;
    case MSG_ON_DEREGISTERED:
        item.onDeregistered();
        return 1;
    case MSG_ATTRIBUTE_TYPE:
        storeInt(retval, item.attributeType(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_ATTRIBUTE_CONFIG_GROUP:
        storePtr(retval, item.attributeConfigGroup(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_GET_DATA_LEN:
        storeInt(retval, item.getDataLen(argPtr<const char16_t>(params, 0)));
        return 1;
    case MSG_GET_DATA:
        storeInt(retval, item.getData(argPtr<const char16_t>(params, 0),
                                      argPtr<char16_t>(params, 1), argInt(params, 2)));
        return 1;
    case MSG_SET_DATA:
        storeInt(retval, item.setData(argPtr<const char16_t>(params, 0),
                                      argPtr<const char16_t>(params, 1)));
        return 1;
    case MSG_ADD_ATTRIBUTE:
        storeInt(retval, item.addAttribute(argPtr<const char16_t>(params, 0),
                                           argPtr<const char16_t>(params, 1)));
        return 1;
    case MSG_REMOVE_ATTRIBUTE:
        storeInt(retval, item.removeAttribute(argPtr<const char16_t>(params, 0)));
        return 1;
    default:
        return 0;
    }
}
