// api/config/items/cfgitemi: the framework's config item (see cfgitemi.h).
#include "api/config/items/cfgitemi.h"

#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

namespace {
constexpr const char* kSource = "api/config/items/cfgitemi";
constexpr int32_t kGrowStep = 128;

// Equal texts, null counting as empty.
bool sameText(const char16_t* a, const char16_t* b) {
    return wideCompare(a != nullptr ? a : u"", b != nullptr ? b : u"") == 0;
}
} // namespace

CfgItemI::AttributeUse::AttributeUse(CfgItemI* owner) : item(owner) {
    if (item != nullptr)
        item->attributeUses++;
}

CfgItemI::AttributeUse::~AttributeUse() {
    if (item != nullptr && --item->attributeUses == 0)
        item->deleteRemovedAttributes();
}

CfgItemI::CfgItemI(const char16_t* itemName, Guid itemGuid)
    : Dependent(nullptr), Named(itemName), guid(itemGuid) {
}

CfgItemI::~CfgItemI() {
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

void CfgItemI::deleteRemovedAttributes() {
    // Deleting tells the attribute's viewers, who may remove more.
    while (removedAttributes.getNumItems() > 0) {
        Attribute* attr = removedAttributes.getItem(0);
        removedAttributes.removeByPos(0);
        delete attr;
    }
    removedAttributes.removeAll();
}

const char16_t* CfgItemI::attributeNameAt(int32_t index) const {
    const Attribute* attr = attributes.getItem(index);
    return attr != nullptr ? attr->getAttributeName() : nullptr;
}

void CfgItemI::onRegistered() {
    ListSnapshot<CfgItem> snap(children);
    for (CfgItem* child = snap.current(); !snap.done(); child = snap.next()) {
        if (configService != nullptr)
            callVoid(configService, CONFIG_REGISTER_ITEM, static_cast<DispatchObject*>(child));
    }
}

void CfgItemI::onDeregistered() {
    ListSnapshot<CfgItem> snap(children);
    for (CfgItem* child = snap.current(); !snap.done(); child = snap.next()) {
        if (configService != nullptr)
            callVoid(configService, CONFIG_DEREGISTER_ITEM, static_cast<DispatchObject*>(child));
    }
}

Attribute* CfgItemI::findAttribute(const char16_t* attrName) {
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
    for (Attribute* attr = snap.current(); !snap.done(); attr = snap.next())
        if (matches(attr))
            return attr;
    return nullptr;
}

int32_t CfgItemI::attributeType(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->attributeType() : 0;
}

const char16_t* CfgItemI::attributeConfigGroup(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->configGroup() : nullptr;
}

int32_t CfgItemI::getDataLen(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->getDataLen() : -1;
}

int32_t CfgItemI::getData(const char16_t* attrName, char16_t* buffer, int32_t length) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    return attr != nullptr ? attr->getData(buffer, length) : -1;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name, then value, as message 820 gives them
int32_t CfgItemI::setData(const char16_t* attrName, const char16_t* value) {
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
    // a 300 for it would name an attribute the item no longer has.
    if (stored != 0 && attr->getOwner() == this)
        onAttributeChanged(attr);
    return stored;
}

bool CfgItemI::sendItemEvent(int32_t event, const char16_t* attrName) {
    // Without viewers nobody reads the name, so it is not copied.
    if (getViewerList() == nullptr)
        return notifyViewers(&CLASS_GUID, event, 0, const_cast<char16_t*>(attrName), 0);
    // Viewers get a copy: one of them may remove or rename the attribute
    // while the others still read the name.
    const StringW copy(attrName);
    const char16_t* text = copy.getValue() != nullptr ? copy.getValue() : attrName;
    return notifyViewers(&CLASS_GUID, event, 0, const_cast<char16_t*>(text), 0);
}

void CfgItemI::onAttributeChanged(Attribute* attr) {
    const AttributeUse use(this);
    sendItemEvent(EVENT_ATTRIBUTE_CHANGED, attr->getAttributeName());
    for (int32_t index = 0;; index++) {
        AttrCallback* acb = nullptr;
        if (callbacks.valueAt(attr, index, &acb) == 0 || acb == nullptr)
            break;
        acb->onValueChanged(attr);
    }
}

void* CfgItemI::queryInterface(const Guid& iid) {
    return guidEquals(iid, CLASS_GUID) ? static_cast<CfgItem*>(this) : nullptr;
}

int32_t CfgItemI::setName(const char16_t* newName) {
    Named::setName(newName);
    sendItemEvent(EVENT_NAME_CHANGED, nullptr);
    return 1;
}

int32_t CfgItemI::registerAttribute(Attribute* attr, AttrCallback* acb) {
    if (attributes.haveItem(attr))
        return 0;
    if (attr == nullptr) {
        // The list's own report; stored, the null would then be asked for
        // its owner and its name.
        bfc::reportNullItem();
        return 0;
    }
    const AttributeUse use(this);
    if (attributes.addItem(attr, -1, kGrowStep) == nullptr)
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

void CfgItemI::undoRegistration(Attribute* attr, AttrCallback* acb) {
    attributes.removeItem(attr);
    if (acb != nullptr) {
        // acb is the value just appended under attr.
        PtrList<AttrCallback>* list = callbacks.listForKey(attr, false);
        const int32_t last = list != nullptr ? list->getNumItems() - 1 : -1;
        if (last >= 0 && list->getItem(last) == acb)
            list->removeByPos(last);
        if (list != nullptr && list->getNumItems() == 0)
            callbacks.removeKey(attr, false);
    }
    attr->setOwner(nullptr);
}

void CfgItemI::addAttributeCallback(Attribute* attr, AttrCallback* acb) {
    if (attr == nullptr)
        reportAssertion("attr != NULL", kSource, 195);
    if (acb == nullptr)
        reportAssertion("acb != NULL", kSource, 196);
    if (attr == nullptr || acb == nullptr)
        return;
    // The item owns acb from here on, so a callback it cannot keep goes now,
    // unless another listing (this attribute's or another's) still holds it.
    if (callbacks.addValue(attr, acb) == 0 && !callbacks.listedUnderAnyKey(acb))
        delete acb;
}

void CfgItemI::deregisterAttribute(Attribute* attr) {
    if (!attributes.haveItem(attr))
        return;
    const AttributeUse use(this);
    attributes.removeItem(attr);
    sendItemEvent(EVENT_ATTRIBUTE_REMOVED, attr->getAttributeName());
    callbacks.removeKey(attr, true);
    attr->setOwner(nullptr);
}

void CfgItemI::deregisterAllAttributes() {
    {
        ListSnapshot<CfgItem> snap(children);
        for (CfgItem* child = snap.current(); !snap.done(); child = snap.next())
            static_cast<CfgItemI*>(child)->deregisterAllAttributes();
    }
    while (attributes.getNumItems() > 0)
        deregisterAttribute(attributes.getItem(0));
}

int32_t CfgItemI::addAttribute(const char16_t* attrName, const char16_t* defaultValue) {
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
    if (!sameText(attr->getAttributeName(), attrName) ||
        !sameText(attr->getDefaultValue(), defaultValue)) {
        delete attr;
        return 0;
    }
    if (createdAttributes.addItem(attr, -1, kGrowStep) == nullptr) {
        delete attr;
        return 0;
    }
    if (registerAttribute(attr) == 0) {
        createdAttributes.removeItem(attr);
        delete attr;
        return 0;
    }
    return 1;
}

int32_t CfgItemI::removeAttribute(const char16_t* attrName) {
    const AttributeUse use(this);
    Attribute* attr = findAttribute(attrName);
    if (attr == nullptr || !createdAttributes.haveItem(attr))
        return 0;
    deregisterAttribute(attr);
    createdAttributes.removeItem(attr);
    if (attributeUses == 1)
        delete attr;
    else // when even this add fails, the attribute is kept rather than freed while in use
        removedAttributes.addItem(attr, -1, kGrowStep);
    return 1;
}
