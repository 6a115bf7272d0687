// api/config/items/cfgitemi: the framework's config item, with attributes
// found by name, child items and callbacks per attribute.
//
// A CfgItemI is at once a CfgItem (the host's interface, primary table), a
// Dependent (the part the host registers viewers on, message 300), Named and
// the AttributeOwner its attributes know it as. Deleting it through any of
// the first three tables destroys the whole object.
//
// CfgItemT is a template over its two host interfaces: CfgItemI is
// CfgItemT<CfgItem, Dependent>, every message reached through the table; a
// final class gives DirectCfgItem<Final> and DirectDependent<Final> instead,
// whose dispatch, the slot the host calls, is the table compiled for that
// class (see api/kop/dispatch.h). The members are in cfgitemi_impl.h.
//
// Ownership: the item owns the attributes it created (addAttribute) and the
// callbacks; it does not own attributes that code registered, nor children.
// Its lists own only their arrays.
//
// Invariants: an attribute stands at most once in `attributes`; every created
// attribute is registered until removeAttribute; callbacks exist only for
// registered attributes. Attribute names compare without regard to case
// (A-Z folded); a null name matches no attribute.
//
// Events to the item's viewers (class GUID CLASS_GUID, kind 1000, param 0,
// len 0): 100 registered, 200 deregistered and 300 value stored, each with a
// copy of the attribute's name that stays valid until the last viewer was
// called; 400 renamed, with null.
//
// Re-entry: a host may remove an attribute (message 840) from inside a
// service call or a viewer callback that an operation on that very attribute
// made. Removal then deregisters it at once, but its deletion waits until the
// outermost operation that may still use an attribute has returned
// (AttributeUse below).
#pragma once

#include "api/config/items/attrcallback.h"
#include "api/config/items/attribute.h"
#include "api/config/items/cfgitem.h"
#include "api/config/items/named.h"
#include "bfc/depend.h"
#include "bfc/multimap.h"
#include "bfc/ptrlist.h"
#include "bfc/string/StringW.h"

#include <cstdint>
#include <type_traits>

// What an attribute knows of the item that registered it: the key prefix,
// the hooks it runs, and the count of operations that may still use an
// attribute (AttributeUse). Not polymorphic in its ownership: the item is
// deleted through its host interfaces, never through this one.
class AttributeOwner {
public:
    // After a value was stored: event 300, then the attribute's callbacks.
    virtual void onAttributeChanged(Attribute* attr) = 0;
    // Asked by an attribute when it is registered; non-zero makes it keep
    // its value itself.
    virtual int32_t wantsLocalValues() = 0;
    const char16_t* getKeyPrefix() const { return keyPrefix.getValue(); }

    // Marks an operation that may use an attribute after calling out to the
    // host or a viewer: attributes removed meanwhile are deleted only when
    // the outermost such operation of the item has returned. A null item is
    // allowed and guards nothing.
    class AttributeUse {
    public:
        // Inline: every message by name makes one or more uses.
        explicit AttributeUse(AttributeOwner* owner) : item(owner) {
            if (item != nullptr)
                item->attributeUses++;
        }
        ~AttributeUse() {
            // The list has an array only once a removal was deferred.
            if (item != nullptr && --item->attributeUses == 0 &&
                item->removedAttributes.getItems() != nullptr)
                item->deleteRemovedAttributes();
        }
        AttributeUse(const AttributeUse&) = delete;
        AttributeUse& operator=(const AttributeUse&) = delete;

    private:
        AttributeOwner* item;
    };

protected:
    AttributeOwner() = default;
    ~AttributeOwner() = default;
    AttributeOwner(const AttributeOwner&) = delete;
    AttributeOwner& operator=(const AttributeOwner&) = delete;

    // Deletes what removeAttribute deregistered while it was in use.
    void deleteRemovedAttributes();

    StringW keyPrefix;
    int32_t attributeUses = 0;
    PtrList<Attribute> removedAttributes; // deregistered, deleted when uses reach 0
};

template <class ItemIface, class DependentIface>
class CfgItemT : public ItemIface, public DependentIface, public Named, public AttributeOwner {
    static_assert(std::is_base_of_v<CfgItem, ItemIface>, "ItemIface is a config-item interface");
    static_assert(std::is_base_of_v<Dependent, DependentIface>, "DependentIface is a Dependent");

public:
    enum : int32_t {
        EVENT_ATTRIBUTE_ADDED = 100,
        EVENT_ATTRIBUTE_REMOVED = 200,
        EVENT_ATTRIBUTE_CHANGED = 300,
        EVENT_NAME_CHANGED = 400,
    };

    CfgItemT(const char16_t* name, Guid guid);
    ~CfgItemT() override;

    // ---- CfgItem (reached by dispatch)
    const char16_t* getName() const override { return Named::getName(); }
    Guid getGuid() const override { return guid; }
    int32_t attributeCount() const override { return attributes.getNumItems(); }
    const char16_t* attributeNameAt(int32_t index) const override;
    const char16_t* getAuxText() const override { return auxText.getValue(); }
    void reserved610(int32_t, int32_t) override {}
    void reserved620(int32_t) override {}
    int32_t childCount() const override { return children.getNumItems(); }
    CfgItem* childAt(int32_t index) const override { return children.getItem(index); }
    Guid getParentGuid() const override { return parentGuid; }
    // The operations below that walk lists or call out are never inlined
    // into a message table: a table compiled for a final class would carry
    // their bodies, and save the registers they need on every message, the
    // cheap ones too.
    // Tell the configuration service of each child (10) / withdraw it (20).
    [[gnu::noinline]] void onRegistered() override;
    [[gnu::noinline]] void onDeregistered() override;
    [[gnu::noinline]] int32_t attributeType(const char16_t* name) override;
    [[gnu::noinline]] const char16_t* attributeConfigGroup(const char16_t* name) override;
    [[gnu::noinline]] int32_t getDataLen(const char16_t* name) override;
    [[gnu::noinline]] int32_t getData(const char16_t* name, char16_t* buffer,
                                      int32_t length) override;
    // Stores without the attribute's own check while it keeps a local value;
    // otherwise, with no configuration service, reports as the attribute's
    // setData does and answers 0 without storing or telling anyone. An
    // attribute removed while its value was stored is not told as changed
    // (no event 300, no callbacks); the answer is still the store's.
    [[gnu::noinline]] int32_t setData(const char16_t* name, const char16_t* value) override;
    Dependent* getDependent() override { return this; }
    // 1 when a created attribute was deregistered and deleted. Out of memory
    // its viewers may not hear event 200; the removal stands all the same
    // (the caller learns it from the answer, and a later lookup by that name
    // finds nothing).
    [[gnu::noinline]] int32_t removeAttribute(const char16_t* name) override;
    // 0 for a null name, a name in use (ignoring case) or out of memory.
    [[gnu::noinline]] int32_t addAttribute(const char16_t* name,
                                           const char16_t* defaultValue) override;

    // ---- AttributeOwner
    // Event 300, then the attribute's callbacks.
    void onAttributeChanged(Attribute* attr) override;
    // 0 here.
    int32_t wantsLocalValues() override { return 0; }

    // ---- extension of the primary table
    virtual void onItemRenamed() {}

    // ---- Dependent part: answers the item (as CfgItem) for CLASS_GUID.
    void* queryInterface(const Guid& guid) override;
    // ---- Named part: runs onItemRenamed.
    void onRenamed() override { onItemRenamed(); }

    // ---- module-side operations
    // Renames (the hook runs only for a different name) and always sends
    // event 400. Answers 1.
    int32_t setName(const char16_t* newName);
    void setGuid(Guid newGuid) { guid = newGuid; }
    void setParentGuid(Guid newParent) { parentGuid = newParent; }
    // 1 registered, and event 100 told to every viewer; 0 for null (reported
    // as the list reports a null item), an attribute already registered, or
    // out of memory (no room for it or for acb, no local value holder when
    // the item wants local values, or no copy of the viewer list for the
    // event): nothing is then registered and nobody told. The item takes acb
    // over only on success; on 0 it takes nothing over, so acb stays whose it
    // was: the caller's, or the item's when the item already lists it under
    // another attribute (it is then still called for that one and deleted
    // with it).
    int32_t registerAttribute(Attribute* attr, AttrCallback* acb = nullptr);
    void deregisterAttribute(Attribute* attr);
    void addAttributeCallback(Attribute* attr, AttrCallback* acb);
    void deregisterAllAttributes();
    Attribute* findAttribute(const char16_t* name);

    // For tests and the component: the registered and the created attributes.
    const PtrList<Attribute>& getAttributes() const { return attributes; }
    const PtrList<Attribute>& getCreatedAttributes() const { return createdAttributes; }

private:
    // Sends msg with each child to the configuration service.
    void tellServiceOfChildren(int32_t msg);
    // False when the viewers could not be told (out of memory).
    bool sendItemEvent(int32_t event, const char16_t* attrName);
    // Takes back a registration whose callback or event 100 failed.
    void undoRegistration(Attribute* attr, AttrCallback* acb);
    // registerAttribute for a non-null attribute known not to be listed.
    int32_t registerUnlisted(Attribute* attr, AttrCallback* acb);
    // Takes a created attribute out of createdAttributes, where it stood at
    // pos when the caller last looked.
    void removeCreated(Attribute* attr, int32_t pos);

    PtrList<Attribute> attributes;
    MultiMap<Attribute, AttrCallback> callbacks;
    PtrList<CfgItem> children;
    StringW auxText;
    Guid guid;
    Guid parentGuid = INVALID_GUID;
    PtrList<Attribute> createdAttributes;
};

// The item whose every message is reached through the table: what tests,
// tools and open hierarchies use.
using CfgItemI = CfgItemT<CfgItem, Dependent>;
extern template class CfgItemT<CfgItem, Dependent>;
