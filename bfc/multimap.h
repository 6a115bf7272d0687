// bfc/multimap: maps a key pointer to an ordered list of value pointers.
//
// Owns its pair records and each key's value list; owns the values only in
// removeKey(key, true), which destroys a value once even when it is listed
// twice, and not while another key still lists it. Keys are never dereferenced. Lookups are binary
// searches over pairs kept in key-address order (sorted lazily); at most one
// pair per key; a key's values stay in the order they were added. The
// destructor releases the pair records and the value lists of keys still
// present, never the values. Construction allocates nothing.
//
// Each value list is created as the PtrList<V> that MultiMap<K, V> hands out
// (through the map's ValueListOps), so the typed accessors are plain
// downcasts of objects that really have that type.
#pragma once

#include "bfc/alloc.h"
#include "bfc/ptrlist.h"

#include <cstdint>

// One key and its value list, allocated on its own.
struct MultiMapPair {
    const void* key;
    PtrListBase* values;
};

namespace bfc {
// -1, 0 or 1 for two addresses compared as unsigned numbers.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): an order is asymmetric by nature
inline int compareAddresses(const void* a, const void* b) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
} // namespace bfc

// Pairs by key address, then by record address (0 only for the same record),
// so the order is total; a search key against a pair by key address alone.
// Defined here so that the sorted pair list's sort and search compare inline.
struct MultiMapPairOrder {
    static constexpr bool kTotalOrder = true;
    static int compareItems(const MultiMapPair* a, const MultiMapPair* b) {
        const int byKey = bfc::compareAddresses(a->key, b->key);
        return byKey != 0 ? byKey : bfc::compareAddresses(a, b);
    }
    static int compareKey(const void* key, const MultiMapPair* pair) {
        return bfc::compareAddresses(key, pair->key);
    }
};

class MultiMapBase {
public:
    // How the value lists are made and destroyed: the concrete map creates
    // them as its own list type.
    struct ValueListOps {
        PtrListBase* (*create)();                              // null when out of memory
        void (*destroy)(PtrListBase* list, bool deleteValues); // deletes the list
    };

    MultiMapBase(const MultiMapBase&) = delete;
    MultiMapBase& operator=(const MultiMapBase&) = delete;
    ~MultiMapBase();

    // The key's value list; when none: null, or a new empty list when create
    // is set (null when out of memory, and then no key is added).
    PtrListBase* listForKey(const void* key, bool create);
    // Appends value under key. With unique set and value already listed,
    // nothing is added and the answer is 1; otherwise answers value, or 0
    // when out of memory (the map is then as it was).
    intptr_t addValue(const void* key, void* value, bool unique = false);
    // 1 and *pptr = the value at index; 0 (and *pptr untouched) when there is
    // none. A null pptr is reported and answers 0 without storing.
    int32_t valueAt(const void* key, int32_t index, void** pptr);
    // Removes key, its pair and its list; with deleteValues the values are
    // destroyed too, after the key is gone, in list order, each distinct
    // value once. A value that another key also lists is left to that key.
    // Answers how many values the key had (0 for no key).
    int32_t removeKey(const void* key, bool deleteValues);

    int32_t getNumKeys() const { return pairs.getNumItems(); }
    // Whether a key's list holds value (a linear walk over every key).
    bool listedUnderAnyKey(const void* value) const;

protected:
    explicit MultiMapBase(const ValueListOps& ops) : ops(ops) {}

private:
    // Adds key, known to be absent, with a new empty list; null when out of
    // memory (no key is added then).
    PtrListBase* addKey(const void* key);
    // The key's pair (and its index through index when given), or null.
    MultiMapPair* findPair(const void* key, int32_t* index = nullptr);

    const ValueListOps& ops;
    // Every pair but the last is in order at all times: a pair is added
    // only by addKey, right after a lookup (which sorts) missed its key, and
    // removals keep the order. So a lookup places the last pair by binary
    // search alone (sortStrayLast).
    SortedPtrList<MultiMapPair, MultiMapPairOrder> pairs;
};

template <class K, class V> class MultiMap : public MultiMapBase {
public:
    MultiMap() : MultiMapBase(kOps) {}

    PtrList<V>* listForKey(const K* key, bool create) {
        return static_cast<PtrList<V>*>(MultiMapBase::listForKey(key, create));
    }
    intptr_t addValue(const K* key, V* value, bool unique = false) {
        return MultiMapBase::addValue(key, value, unique);
    }
    int32_t valueAt(const K* key, int32_t index, V** pptr) {
        if (pptr == nullptr)
            return MultiMapBase::valueAt(key, index, nullptr);
        void* value = nullptr;
        const int32_t found = MultiMapBase::valueAt(key, index, &value);
        if (found != 0)
            *pptr = static_cast<V*>(value);
        return found;
    }
    int32_t removeKey(const K* key, bool deleteValues) {
        return MultiMapBase::removeKey(key, deleteValues);
    }

private:
    static PtrListBase* createList() { return bfc::newObject<PtrList<V>>(); }
    static void destroyList(PtrListBase* list, bool deleteValues) {
        PtrList<V>* typed = static_cast<PtrList<V>*>(list);
        if (deleteValues)
            typed->deleteAll();
        delete typed;
    }
    static constexpr ValueListOps kOps = {&createList, &destroyList};
};
