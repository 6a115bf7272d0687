// api/config/items/named: a name and a hook that runs when it changes.
//
// Owns a copy of its name (null when none was given). setName with a name
// equal to the current one (case-sensitive; null equals the empty name) does
// nothing; otherwise the copy is replaced and onRenamed runs. Construction
// and destruction call no hook. Config items and attributes are Named.
#pragma once

#include "bfc/string/StringW.h"

class Named {
public:
    explicit Named(const char16_t* initialName = nullptr) : name(initialName) {}
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;
    virtual ~Named() = default;
    // Runs after the name was changed by setName.
    virtual void onRenamed() {}

    void setName(const char16_t* newName);
    // The name's buffer, owned by this object; null when there is no name.
    const char16_t* getName() const { return name.getValue(); }

protected:
    StringW name;
};
