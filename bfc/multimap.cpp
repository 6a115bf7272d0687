// bfc/multimap: key pointer to value list (see multimap.h).
#include "bfc/multimap.h"

#include "bfc/alloc.h"
#include "bfc/assert.h"

MultiMapBase::~MultiMapBase() {
    // Nothing released here can be listed twice: listForKey makes one pair
    // record and one value list per key, and the values are not the map's.
    // So no deleteAll: its search for repeated items sorts an index list by
    // pointer, which a map of many keys paid at every destruction for
    // nothing. The array is read as it stands, perhaps with its last key out
    // of place, since the order of the frees does not matter.
    void* const* const all = pairs.getItems();
    const int32_t n = pairs.getNumItems();
    for (int32_t i = 0; i < n; i++) {
        MultiMapPair* pair = static_cast<MultiMapPair*>(all[i]);
        ops.destroy(pair->values, false);
        delete pair;
    }
    pairs.removeAll();
}

inline MultiMapPair* MultiMapBase::findPair(const void* key, int32_t* index) {
    pairs.sortStrayLast();
    return pairs.findItem(key, index);
}

PtrListBase* MultiMapBase::listForKey(const void* key, bool create) {
    MultiMapPair* found = findPair(key);
    if (found != nullptr)
        return found->values;
    if (!create)
        return nullptr;
    return addKey(key);
}

PtrListBase* MultiMapBase::addKey(const void* key) {
    PtrListBase* list = ops.create();
    if (list == nullptr)
        return nullptr;
    MultiMapPair* pair = bfc::newObject<MultiMapPair>(MultiMapPair{key, list});
    if (pair == nullptr || pairs.addItem(pair) == nullptr) {
        delete pair;
        ops.destroy(list, false);
        return nullptr;
    }
    return list;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): key first, as everywhere in the map
intptr_t MultiMapBase::addValue(const void* key, void* value, bool unique) {
    PtrListBase* list = listForKey(key, false);
    const bool existed = list != nullptr;
    if (!existed) // the search just made is not repeated
        list = addKey(key);
    if (list == nullptr)
        return 0;
    if (unique && list->haveItem(value))
        return 1;
    // A null value is stored like any other (the list reports it), so the
    // count, not the answer, tells whether the add took place.
    const int32_t before = list->getNumItems();
    list->addItem(value);
    if (list->getNumItems() == before) {
        // Out of memory: a key made for this value goes again, so the map is
        // as it was.
        if (!existed)
            removeKey(key, false);
        return 0;
    }
    return reinterpret_cast<intptr_t>(value);
}

int32_t MultiMapBase::valueAt(const void* key, int32_t index, void** pptr) {
    if (pptr == nullptr) {
        reportAssertion("pptr != NULL", "bfc/multimap", 21);
        return 0;
    }
    PtrListBase* list = listForKey(key, false);
    if (list == nullptr)
        return 0;
    void* value = list->getItem(index);
    if (value == nullptr)
        return 0;
    *pptr = value;
    return 1;
}

bool MultiMapBase::listedUnderAnyKey(const void* value) const {
    void* const* const all = pairs.getItems();
    const int32_t n = pairs.getNumItems();
    for (int32_t i = 0; i < n; i++) {
        if (static_cast<const MultiMapPair*>(all[i])->values->haveItem(value))
            return true;
    }
    return false;
}

int32_t MultiMapBase::removeKey(const void* key, bool deleteValues) {
    int32_t index = -1;
    MultiMapPair* pair = findPair(key, &index);
    if (pair == nullptr)
        return 0;
    PtrListBase* list = pair->values;
    // The key goes first, so a value's destructor no longer finds it.
    pairs.removeByPos(index);
    delete pair;
    const int32_t n = list->getNumItems();
    if (deleteValues && pairs.getNumItems() > 0) {
        // A value that another key still lists stays alive for that key; it
        // is destroyed with the last key that lists it.
        for (int32_t i = 0; i < list->getNumItems();) {
            const void* value = list->getItem(i);
            if (value != nullptr && listedUnderAnyKey(value)) {
                while (list->removeItem(value) > 0) {
                }
            } else {
                i++;
            }
        }
    }
    ops.destroy(list, deleteValues);
    return n;
}
