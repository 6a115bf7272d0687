// api/config/items/cfgitemi: the framework's config item (see cfgitemi.h):
// what every item shares, and the item reached through its tables.
#include "api/config/items/cfgitemi.h"
#include "api/config/items/cfgitemi_impl.h"

void AttributeOwner::deleteRemovedAttributes() {
    // Deleting tells the attribute's viewers, who may remove more.
    while (removedAttributes.getNumItems() > 0) {
        Attribute* attr = removedAttributes.getItem(0);
        removedAttributes.removeByPos(0);
        delete attr;
    }
    removedAttributes.removeAll();
}

template class CfgItemT<CfgItem, Dependent>;
