// api/config/items/attribute: values kept by the configuration service (see
// attribute.h).
#include "api/config/items/attribute.h"

#include "api/config/items/cfgitemi.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

namespace {
constexpr const char* kSource = "api/config/items/attribute";

// The key as it is sent: never a null pointer.
const char16_t* keyText(const StringW& key) {
    return key.getValue() != nullptr ? key.getValue() : u"";
}

// No operation of this system sets an item's key prefix, so this answers
// false and every key is the attribute's name; the prefixed form (and
// keyText) is kept for an owner that has one.
bool hasKeyPrefix(const Attribute& attr) {
    const AttributeOwner* owner = attr.getOwner();
    const char16_t* prefix = owner != nullptr ? owner->getKeyPrefix() : nullptr;
    return prefix != nullptr && prefix[0] != 0;
}

// The storage key for one service call, never null. Without an owner's key
// prefix (always so in this module) the key is the name itself, lent from the
// attribute's own buffer, which outlives the call (an attribute removed
// meanwhile is deleted only after the outermost use); no string is built for
// it. With a prefix the key is built as getStorageKey builds it.
class KeyForCall {
public:
    explicit KeyForCall(const Attribute& attr) : KeyForCall(attr, hasKeyPrefix(attr)) {}
    KeyForCall(const KeyForCall&) = delete;
    KeyForCall& operator=(const KeyForCall&) = delete;

    const char16_t* get() const { return text; }

private:
    KeyForCall(const Attribute& attr, bool prefixed)
        : built(prefixed ? attr.getStorageKey() : StringW()),
          text(prefixed ? keyText(built) : nameOf(attr)) {}
    static const char16_t* nameOf(const Attribute& attr) {
        const char16_t* name = attr.getAttributeName();
        return name != nullptr ? name : u"";
    }

    StringW built;
    const char16_t* text;
};
} // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name first, as everywhere
Attribute::Attribute(const char16_t* attrName, const char16_t* attrDescription)
    : Named(attrName), description(attrDescription) {
}

Attribute::~Attribute() {
    delete localValue;
    localValue = nullptr;
}

void* Attribute::queryInterface(const Guid&) {
    return nullptr;
}

bool Attribute::setOwner(AttributeOwner* item) {
    delete localValue;
    localValue = nullptr;
    if (cfgitemi != nullptr && item != nullptr)
        reportAssertion("cfgitemi == NULL || item == NULL", kSource, 110);
    cfgitemi = item;
    if (item == nullptr || item->wantsLocalValues() == 0)
        return true;
    localValue = bfc::newObject<StringW>();
    return localValue != nullptr;
}

StringW Attribute::getStorageKey() const {
    StringW key;
    if (cfgitemi != nullptr)
        key.setValue(cfgitemi->getKeyPrefix());
    key.append(getAttributeName());
    return key;
}

int32_t Attribute::getDataLen() {
    if (localValue != nullptr)
        return localValue->getLength() + 1;
    if (TORVEL_API_CONFIG == nullptr) {
        reportAssertionMessage("getDataLen() before API", "TORVEL_API_CONFIG != NULL", kSource, 51);
        if (TORVEL_API_CONFIG == nullptr)
            return 0;
    }
    const AttributeOwner::AttributeUse use(cfgitemi);
    const KeyForCall key(*this);
    const int32_t stored =
        callWithDefault(configService, CONFIG_GET_PRIVATE_STRING_LEN, 0, key.get());
    return stored < 0 ? defaultValue.getLength() + 1 : stored;
}

int32_t Attribute::getData(char16_t* buffer, int32_t length) {
    if (buffer == nullptr || length < 0)
        return 0;
    if (localValue != nullptr) {
        if (localValue->isempty() != 0) {
            if (length < 1)
                return 0;
            buffer[0] = 0;
            return 1;
        }
        copyCharsChecked(buffer, localValue->getValue(), length);
        const int32_t textLength = localValue->getLength();
        return textLength < length ? textLength : length;
    }
    if (TORVEL_API_CONFIG == nullptr) {
        reportAssertionMessage("can't get without api", "TORVEL_API_CONFIG != NULL", kSource, 76);
        if (TORVEL_API_CONFIG == nullptr)
            return 0;
    }
    const AttributeOwner::AttributeUse use(cfgitemi);
    const KeyForCall key(*this);
    const char16_t* fallback = defaultValue.getValue() != nullptr ? defaultValue.getValue() : u"";
    return callWithDefault(configService, CONFIG_GET_PRIVATE_STRING, 0, key.get(), buffer, length,
                           fallback);
}

int32_t Attribute::storeValue(const char16_t* value) {
    const AttributeOwner::AttributeUse use(cfgitemi);
    if (localValue != nullptr) {
        localValue->setValue(value);
    } else if (configService != nullptr) {
        const KeyForCall key(*this);
        callVoid(configService, CONFIG_SET_PRIVATE_STRING, key.get(), value);
    }
    notifyViewers(&EVENT_CLASS_GUID, EVENT_VALUE_STORED, 0, nullptr, 0);
    return 1;
}

int32_t Attribute::configReadyForSet() {
    if (TORVEL_API_CONFIG == nullptr) {
        reportAssertionMessage("can't set data before api", "TORVEL_API_CONFIG != NULL", kSource,
                               88);
    }
    return TORVEL_API_CONFIG != nullptr ? 1 : 0;
}

int32_t Attribute::setData(const char16_t* value, bool isDefault) {
    if (isDefault) {
        defaultValue.setValue(value);
        return 1;
    }
    if (configReadyForSet() == 0)
        return 0;
    const AttributeOwner::AttributeUse use(cfgitemi);
    const int32_t stored = storeValue(value);
    // The owner may have let the attribute go while the service was called.
    // (storeValue answers 1 today; the test stays for the day it may not.)
    if (stored != 0 && cfgitemi != nullptr)
        cfgitemi->onAttributeChanged(this);
    return stored;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name, then default, as in message 830
StringAttribute::StringAttribute(const char16_t* attrName, const char16_t* attrDefault)
    : Attribute(attrName, nullptr) {
    setData(attrDefault, true);
}

int32_t StringAttribute::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    const AttributeOwner::AttributeUse use(getOwner());
    return Dependent::messageTable(*this, msg, retval, params);
}
