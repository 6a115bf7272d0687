// api/config/items/attrcallback: code that wants to hear of an attribute's
// changed value.
//
// Implemented by module code that registers an attribute with a callback;
// the config item owns the callback from registration on and deletes it when
// the attribute is deregistered. Callbacks run after the item's viewers were
// told, in the order they were added.
#pragma once

class Attribute;

class AttrCallback {
public:
    virtual ~AttrCallback() = default;
    virtual void onValueChanged(Attribute* attr) = 0;
};
