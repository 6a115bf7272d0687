// api/config/items/cfgitemi_impl: the members of CfgItemT (see cfgitemi.h),
// included where an item's interfaces are instantiated.
#pragma once

#include "api/config/items/cfgitemi.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

namespace cfgitem_detail {
inline constexpr const char* kSource = "api/config/items/cfgitemi";
inline constexpr int32_t kGrowStep = 128;

// Whether a string's copy of text fell short: a copy that was made holds the
// whole text, so only a missing block for a text with characters is short
// (null and empty texts make an empty string either way).
inline bool copyFellShort(const char16_t* copy, const char16_t* text) {
    return copy == nullptr && text != nullptr && text[0] != 0;
}
} // namespace cfgitem_detail

template <class ItemIface, class DependentIface>
CfgItemT<ItemIface, DependentIface>::CfgItemT(const char16_t* itemName, Guid itemGuid)
    : DependentIface(nullptr), Named(itemName), guid(itemGuid) {
}

template <class ItemIface, class DependentIface> CfgItemT<ItemIface, DependentIface>::~CfgItemT() {
    deregisterAllAttributes();
    // Created attributes are deregistered by now; nothing else refers to them.
    while (createdAttributes.getNumItems() > 0) {
        Attribute* attr = createdAttributes.getItem(0);
        createdAttributes.removeByPos(0);
        delete attr;
    }
    createdAttributes.removeAll();
    attributeUses = 0;
    deleteRemovedAttributes();
    auxText.setValue(nullptr);
    children.removeAll();
    attributes.removeAll();
    keyPrefix.setValue(nullptr);
    name.setValue(nullptr);
    rehashName();
    // The Dependent part then tells the viewers that the item is gone.
}

template <class ItemIface, class DependentIface>
const char16_t* CfgItemT<ItemIface, DependentIface>::attributeNameAt(int32_t index) const {
    const Attribute* attr = attributes.getItem(index);
    return attr != nullptr ? attr->getAttributeName() : nullptr;
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::tellServiceOfChildren(int32_t msg) {
    // No operation of this system adds a child, so the walk finds none.
    ListSnapshot<CfgItem> snap(children);
    for (CfgItem* child = snap.current(); !snap.done(); child = snap.next()) {
        if (configService != nullptr)
            callVoid(configService, msg, static_cast<DispatchObject*>(child));
    }
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::onRegistered() {
    tellServiceOfChildren(CONFIG_REGISTER_ITEM);
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::onDeregistered() {
    tellServiceOfChildren(CONFIG_DEREGISTER_ITEM);
}

template <class ItemIface, class DependentIface>
Attribute* CfgItemT<ItemIface, DependentIface>::findAttribute(const char16_t* attrName) {
    if (attrName == nullptr)
        return nullptr;
    // Equal names under the folding hash equal, so only the names whose hash
    // matches are compared.
    const uint32_t hash = wideHashNoCase(attrName);
    auto matches = [attrName, hash](Attribute* attr) {
        if (attr->getNameHash() != hash)
            return false;
        const char16_t* candidate = attr->getAttributeName();
        return wideCompareNoCase(attrName, candidate != nullptr ? candidate : u"") == 0;
    };
    ListSnapshot<Attribute> snap(attributes);
    if (snap.getCount() != attributes.getNumItems()) {
        // The copy could not be made (out of memory). Comparing names calls
        // nothing that could change the list, so the list itself is read:
        // a lookup that missed here would make 830 add a second attribute
        // of a name in use and the other messages answer "no attribute".
        for (int32_t i = 0; i < attributes.getNumItems(); i++)
            if (matches(attributes.getItem(i)))
                return attributes.getItem(i);
        return nullptr;
    }
    // The copy by index, its array and count in locals: this loop is most of
    // a lookup among many attributes. It passes over four attributes a step
    // while none of their hashes matches (the common case: one taken branch
    // per four, the cost per attribute then the two loads of pointer and
    // hash), and goes one at a time through the step that holds a match.
    void* const* copy = snap.items();
    const int32_t count = snap.getCount();
    auto hashAt = [copy](int32_t i) { return static_cast<Attribute*>(copy[i])->getNameHash(); };
    int32_t i = 0;
    while (i < count) {
        while (i + 4 <= count && hashAt(i) != hash && hashAt(i + 1) != hash &&
               hashAt(i + 2) != hash && hashAt(i + 3) != hash)
            i += 4;
        const int32_t stepEnd = i + 4 < count ? i + 4 : count;
        for (; i < stepEnd; i++) {
            Attribute* attr = static_cast<Attribute*>(copy[i]);
            if (matches(attr))
                return attr;
        }
    }
    return nullptr;
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::attributeType(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->attributeType() : 0;
}

template <class ItemIface, class DependentIface>
const char16_t*
CfgItemT<ItemIface, DependentIface>::attributeConfigGroup(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->configGroup() : nullptr;
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::getDataLen(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->getDataLen() : -1;
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::getData(const char16_t* attrName, char16_t* buffer,
                                                     int32_t length) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->getData(buffer, length) : -1;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name, then value, as message 820 gives them
template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::setData(const char16_t* attrName,
                                                     const char16_t* value) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    if (attr == nullptr)
        return -1;
    // Storing into a service that is not there would be answered as success.
    if (!attr->hasLocalValue() && attr->configReadyForSet() == 0)
        return 0;
    const int32_t stored = attr->storeValue(value);
    // The host may have removed the attribute while the service stored its
    // value (840 from inside message 100): its viewers heard event 200, and
    // a 300 for it would name an attribute the item no longer has. (stored
    // is 1: storeValue answers nothing else.)
    if (stored != 0 && attr->getOwner() == this)
        onAttributeChanged(attr);
    return stored;
}

template <class ItemIface, class DependentIface>
bool CfgItemT<ItemIface, DependentIface>::sendItemEvent(int32_t event, const char16_t* attrName) {
    // Without viewers nobody is told and nothing can fail: the event's GUID
    // is the class GUID, never the invalid one notifyViewers reports.
    if (this->getViewerList() == nullptr)
        return true;
    // Viewers get a copy: one of them may remove or rename the attribute
    // while the others still read the name.
    const StringW copy(attrName);
    const char16_t* text = copy.getValue() != nullptr ? copy.getValue() : attrName;
    return this->notifyViewers(&CfgItem::CLASS_GUID, event, 0, const_cast<char16_t*>(text), 0);
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::onAttributeChanged(Attribute* attr) {
    const AttributeUse use(this);
    sendItemEvent(EVENT_ATTRIBUTE_CHANGED, attr->getAttributeName());
    for (int32_t index = 0;; index++) {
        AttrCallback* acb = nullptr;
        // No null is ever listed (registerAttribute and addAttributeCallback
        // list only a callback); the test only ends the walk safely.
        if (callbacks.valueAt(attr, index, &acb) == 0 || acb == nullptr)
            break;
        acb->onValueChanged(attr);
    }
}

template <class ItemIface, class DependentIface>
void* CfgItemT<ItemIface, DependentIface>::queryInterface(const Guid& iid) {
    return guidEquals(iid, CfgItem::CLASS_GUID) ? static_cast<CfgItem*>(this) : nullptr;
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::setName(const char16_t* newName) {
    Named::setName(newName);
    sendItemEvent(EVENT_NAME_CHANGED, nullptr);
    return 1;
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::registerAttribute(Attribute* attr, AttrCallback* acb) {
    if (attributes.haveItem(attr))
        return 0;
    if (attr == nullptr) {
        // The list's own report; stored, the null would then be asked for
        // its owner and its name.
        bfc::reportNullItem();
        return 0;
    }
    return registerUnlisted(attr, acb);
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::registerUnlisted(Attribute* attr, AttrCallback* acb) {
    const AttributeUse use(this);
    if (attributes.addItem(attr, -1, cfgitem_detail::kGrowStep) == nullptr)
        return 0;
    // Out of memory, the registration is undone rather than answered 1: for
    // a local value holder the attribute could not make (its values would
    // go to the service, not to the item that keeps them), for a callback
    // the item could not keep, and for an event 100 that no viewer could be
    // told (a host told "created" relies on it). The viewers heard nothing,
    // so nothing is sent for the undo; acb is not taken over.
    if (!attr->setOwner(this) || (acb != nullptr && callbacks.addValue(attr, acb) == 0)) {
        undoRegistration(attr, nullptr);
        return 0;
    }
    if (!sendItemEvent(EVENT_ATTRIBUTE_ADDED, attr->getAttributeName())) {
        undoRegistration(attr, acb);
        return 0;
    }
    return 1;
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::undoRegistration(Attribute* attr, AttrCallback* acb) {
    attributes.removeByPos(attributes.searchUniqueItem(attr));
    if (acb != nullptr) {
        // acb is the value just appended under attr: registerAttribute passes
        // it only after addValue listed it there, so the list exists and ends
        // with it. The tests only keep this safe on their own.
        PtrList<AttrCallback>* list = callbacks.listForKey(attr, false);
        const int32_t last = list != nullptr ? list->getNumItems() - 1 : -1;
        if (last >= 0 && list->getItem(last) == acb)
            list->removeByPos(last);
        if (list != nullptr && list->getNumItems() == 0)
            callbacks.removeKey(attr, false);
    }
    attr->setOwner(nullptr);
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::addAttributeCallback(Attribute* attr, AttrCallback* acb) {
    if (attr == nullptr)
        reportAssertion("attr != NULL", cfgitem_detail::kSource, 195);
    if (acb == nullptr)
        reportAssertion("acb != NULL", cfgitem_detail::kSource, 196);
    if (attr == nullptr || acb == nullptr)
        return;
    // The item owns acb from here on, so a callback it cannot keep goes now,
    // unless another listing (this attribute's or another's) still holds it.
    if (callbacks.addValue(attr, acb) == 0 && !callbacks.listedUnderAnyKey(acb))
        delete acb;
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::deregisterAttribute(Attribute* attr) {
    // The attribute stands at most once in the list (registerAttribute
    // refuses a second registration), so where it is found is all there is
    // to remove: one scan instead of a test, a search and a count.
    const int32_t pos = attributes.searchUniqueItem(attr);
    if (pos < 0)
        return;
    const AttributeUse use(this);
    attributes.removeByPos(pos);
    sendItemEvent(EVENT_ATTRIBUTE_REMOVED, attr->getAttributeName());
    // Attributes the host created have no callbacks: with none listed at
    // all there is no key to look for.
    if (callbacks.getNumKeys() > 0)
        callbacks.removeKey(attr, true);
    attr->setOwner(nullptr);
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::deregisterAllAttributes() {
    {
        // No operation of this system adds a child: the walk finds none.
        ListSnapshot<CfgItem> snap(children);
        for (CfgItem* child = snap.current(); !snap.done(); child = snap.next())
            // Children are items of the same kind as their parent.
            static_cast<CfgItemT*>(child)->deregisterAllAttributes();
    }
    while (attributes.getNumItems() > 0)
        deregisterAttribute(attributes.getItem(0));
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::addAttribute(const char16_t* attrName,
                                                          const char16_t* defaultValue) {
    if (attrName == nullptr)
        return 0;
    const AttributeUse use(this);
    if (findAttribute(attrName) != nullptr)
        return 0;
    StringAttribute* attr = bfc::newObject<StringAttribute>(attrName, defaultValue);
    if (attr == nullptr)
        return 0;
    // Out of memory may have left the copies short: an attribute without its
    // name could never be found or removed again.
    if (cfgitem_detail::copyFellShort(attr->getAttributeName(), attrName) ||
        cfgitem_detail::copyFellShort(attr->getDefaultValue(), defaultValue)) {
        delete attr;
        return 0;
    }
    if (createdAttributes.addItem(attr, -1, cfgitem_detail::kGrowStep) == nullptr) {
        delete attr;
        return 0;
    }
    // A new object is in no list (a listed attribute is alive until it is
    // deregistered), so registerAttribute's search could only miss.
    if (registerUnlisted(attr, nullptr) == 0) {
        removeCreated(attr, createdAttributes.getNumItems() - 1);
        delete attr;
        return 0;
    }
    return 1;
}

template <class ItemIface, class DependentIface>
void CfgItemT<ItemIface, DependentIface>::removeCreated(Attribute* attr, int32_t pos) {
    // Each created attribute is listed once. pos is where it stood before a
    // viewer could change the list; it is searched again only if it moved.
    if (createdAttributes.getItem(pos) != attr)
        pos = createdAttributes.searchUniqueItem(attr);
    createdAttributes.removeByPos(pos);
}

template <class ItemIface, class DependentIface>
int32_t CfgItemT<ItemIface, DependentIface>::removeAttribute(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    const int32_t created = attr != nullptr ? createdAttributes.searchUniqueItem(attr) : -1;
    if (created < 0)
        return 0;
    deregisterAttribute(attr);
    removeCreated(attr, created);
    if (attributeUses == 1)
        delete attr;
    else // when even this add fails, the attribute is kept rather than freed while in use
        removedAttributes.addItem(attr, -1, cfgitem_detail::kGrowStep);
    return 1;
}
