// api/config/items/named: renaming (see named.h).
#include "api/config/items/named.h"

void Named::setName(const char16_t* newName) {
    if (name.equals(newName) != 0)
        return;
    name.setValue(newName);
    // From the copy, not from newName: out of memory may have kept the old one.
    rehashName();
    onRenamed();
}
