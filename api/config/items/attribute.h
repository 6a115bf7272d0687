// api/config/items/attribute: one named value of a config item, kept by the
// host's configuration service.
//
// An Attribute is a Dependent (its viewers hear event 100 after every stored
// value) and Named. It owns its texts and, while its owner wants local
// values, the holder of its value; it does not own its owner. The value
// itself normally lives in the configuration service under the storage key
// (the owner's key prefix followed by the name); the default value is what
// the service is told to fall back on.
//
// Invariants: at most one owner (a second one without clearing the first is
// reported, and replaces it); a local value holder exists only while the
// owner answered non-zero to wantsLocalValues when it took the attribute.
//
// Surprising: getDataLen, getData and the value form of setData report and
// answer 0 when no configuration service is connected, but storeValue does
// not check (its callers do). The key is sent as "" for an attribute without
// a name, never as a null pointer.
#pragma once

#include "api/config/items/named.h"
#include "api/kop/guid.h"
#include "bfc/depend.h"
#include "bfc/string/StringW.h"

#include <cstdint>

class AttributeOwner;

class Attribute : public Dependent, public Named {
public:
    // Class GUID of attribute events.
    static constexpr Guid EVENT_CLASS_GUID = {
        0x5AB601D4, 0x1628, 0x4604, {0x80, 0x8A, 0x7E, 0xD8, 0x99, 0x84, 0x9B, 0xEB}};
    // Sent to the attribute's viewers after a value was stored (null ptr, len 0).
    enum : int32_t { EVENT_VALUE_STORED = 100 };

    Attribute(const char16_t* name, const char16_t* description);
    ~Attribute() override;
    // Answers null for every GUID.
    void* queryInterface(const Guid& guid) override;
    virtual int32_t attributeType() = 0;
    // A constant text of the attribute's class.
    virtual const char16_t* configGroup() = 0;

    // The name's buffer (owned by the attribute), or null.
    const char16_t* getAttributeName() const { return Named::getName(); }
    // Called by the item when it registers (item) or deregisters (null) the
    // attribute. Drops any local value; creates an empty one when the new
    // owner wants local values. Answers false when that holder could not be
    // made (out of memory): the owner is set all the same, and the item then
    // takes the registration back rather than let the value go elsewhere.
    bool setOwner(AttributeOwner* item);
    AttributeOwner* getOwner() const { return cfgitemi; }
    // A new string: the owner's key prefix, then the name.
    StringW getStorageKey() const;

    // Length of the value in characters plus 1 when the attribute answers
    // from its own text (local value, or the default when the service stores
    // nothing); the service's non-negative answer otherwise.
    int32_t getDataLen();
    // Copies the value into buffer (length in characters, terminator
    // included). 0 for a null buffer or a negative length.
    int32_t getData(char16_t* buffer, int32_t length);
    // Stores value (locally or in the service) and tells the viewers; answers 1.
    int32_t storeValue(const char16_t* value);
    // isDefault: only the default changes, nobody is told. Otherwise stores
    // value and tells the viewers and then the owner; 0 without a service.
    int32_t setData(const char16_t* value, bool isDefault);

    // The check of setData's value form: reports when no configuration
    // service is connected and answers whether one is (after the report).
    int32_t configReadyForSet();
    bool hasLocalValue() const { return localValue != nullptr; }
    const char16_t* getDefaultValue() const { return defaultValue.getValue(); }

private:
    StringW description;
    StringW defaultValue;
    StringW* localValue = nullptr;      // owned
    AttributeOwner* cfgitemi = nullptr; // not owned
};

// The only kind of attribute in the module: a string whose default is given
// at construction. Final, with the Dependent message table compiled for it.
class StringAttribute final : public Attribute {
public:
    static constexpr int32_t TYPE_STRING = 0x737472; // 'str'

    StringAttribute(const char16_t* name, const char16_t* defaultValue);
    ~StringAttribute() override = default;
    int32_t attributeType() override { return TYPE_STRING; }
    const char16_t* configGroup() override { return u"plexor.configgroup.string"; }
    // Runs as a use of the attribute by its owner (AttributeOwner::AttributeUse):
    // a viewer told of its registration may have the item remove this very
    // attribute, whose registration still has its last step to run.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override;

private:
    StringW valueString; // kept for layout's sake; nothing reads or sets it
};
