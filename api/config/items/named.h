// api/config/items/named: a name and a hook that runs when it changes.
//
// Owns a copy of its name (null when none was given). setName with a name
// equal to the current one (case-sensitive; null equals the empty name) does
// nothing; otherwise the copy is replaced and onRenamed runs. Construction
// and destruction call no hook. Config items and attributes are Named.
//
// Beside the name it keeps the name's hash under case folding
// (wideHashNoCase), taken from the stored copy whenever it changes, so that
// lookups by name can pass over names that cannot match without comparing
// them. Code that writes `name` directly must call rehashName.
#pragma once

#include "bfc/std_string.h"
#include "bfc/string/StringW.h"

#include <cstdint>

class Named {
public:
    explicit Named(const char16_t* initialName = nullptr)
        : name(initialName), nameHash(wideHashNoCase(name.getValue())) {}
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;
    virtual ~Named() = default;
    // Runs after the name was changed by setName.
    virtual void onRenamed() {}

    void setName(const char16_t* newName);
    // The name's buffer, owned by this object; null when there is no name.
    const char16_t* getName() const { return name.getValue(); }
    // wideHashNoCase of the name as stored now.
    uint32_t getNameHash() const { return nameHash; }

protected:
    void rehashName() { nameHash = wideHashNoCase(name.getValue()); }

    StringW name;

private:
    uint32_t nameHash;
};
