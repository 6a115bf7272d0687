// bfc/multimap: maps a key pointer to an ordered list of value pointers.
//
// Owns its pair records and each key's value list; owns the values only in
// removeKey(key, true). Keys are never dereferenced. Lookups are binary
// searches over pairs kept in key-address order (sorted lazily); at most one
// pair per key; a key's values stay in the order they were added. The
// destructor releases the pair records and the value lists of keys still
// present, never the values.
#pragma once

#include "bfc/ptrlist.h"

#include <cstdint>

class MultiMapBase {
public:
    MultiMapBase();
    MultiMapBase(const MultiMapBase&) = delete;
    MultiMapBase& operator=(const MultiMapBase&) = delete;
    ~MultiMapBase();

    // The key's value list; when none: null, or a new empty list when create
    // is set (null when out of memory).
    PtrListBase* listForKey(const void* key, bool create);
    // Appends value under key. With unique set and value already listed,
    // nothing is added and the answer is 1; otherwise answers value (null
    // when out of memory).
    intptr_t addValue(const void* key, void* value, bool unique = false);
    // 1 and *pptr = the value at index; 0 (and *pptr untouched) when there is
    // none. A null pptr is reported and answers 0 without storing.
    int32_t valueAt(const void* key, int32_t index, void** pptr);
    // Removes key, its pair and its list; with deleteValues the values are
    // destroyed through deleter first. Answers how many values the key had.
    int32_t removeKey(const void* key, bool deleteValues, void (*deleter)(void*) = nullptr);

    int32_t getNumKeys() const;

private:
    struct Impl;
    Impl* impl;
};

template <class K, class V> class MultiMap : public MultiMapBase {
public:
    PtrList<V>* listForKey(const K* key, bool create) {
        return static_cast<PtrList<V>*>(MultiMapBase::listForKey(key, create));
    }
    intptr_t addValue(const K* key, V* value, bool unique = false) {
        return MultiMapBase::addValue(key, value, unique);
    }
    int32_t valueAt(const K* key, int32_t index, V** pptr) {
        return MultiMapBase::valueAt(key, index, reinterpret_cast<void**>(pptr));
    }
    int32_t removeKey(const K* key, bool deleteValues) {
        return MultiMapBase::removeKey(key, deleteValues,
                                       [](void* v) { delete static_cast<V*>(v); });
    }
};
