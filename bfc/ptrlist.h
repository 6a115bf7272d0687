// bfc/ptrlist: growable lists of non-null pointers, and the snapshots that
// every walk over a list goes through.
//
// A PtrList owns its array, never the items (except during deleteAll). The
// array is a size-prefixed block (bfc/std) grown by a fixed step (128 slots
// with every add of the module), never by doubling, and never shrunk short of
// removeAll. Searches are linear by pointer identity; inserts and removals
// shift the tail.
//
// Contract under mutation: a ListSnapshot copies the item array when it is
// taken, so a walk visits exactly the items that were listed then, in order,
// whatever the walk's callees do to the list (add, remove the current item,
// empty it, destroy it). An item added during the walk is not visited. A
// snapshot of an empty list allocates nothing.
//
// Out of memory: an add that cannot grow the array leaves the list as it was
// and answers null; a snapshot that cannot copy holds nothing.
#pragma once

#include "bfc/memblock.h"

#include <cstdint>

class PtrListBase {
public:
    explicit PtrListBase(int32_t initialSlots = 0);
    PtrListBase(const PtrListBase&) = delete;
    PtrListBase& operator=(const PtrListBase&) = delete;
    ~PtrListBase();

    void setMinimumSize(int32_t nslots);
    int32_t getNumItems() const { return nitems; }
    int32_t getNumSlots() const { return nslots; }
    void* getItem(int32_t index) const;
    // Appends, or with pos in 0..count inserts at pos (other values of pos
    // append). Answers item, or null when the array could not grow.
    void* addItem(void* item, int32_t pos = -1, int32_t increment = 128);
    void removeByPos(int32_t pos);
    // Removes the first occurrence; answers how many occurrences remain.
    int32_t removeItem(void* item);
    void removeAll();
    int32_t searchItem(const void* item) const;
    int32_t haveItem(const void* item) const { return searchItem(item) >= 0; }

    // The raw array (for snapshots and sorting); null when there is none.
    void** getItems() const { return items; }

protected:
    void moveItem(int32_t from, int32_t to);

    int32_t nitems = 0;
    int32_t nslots = 0;
    void** items = nullptr;
};

template <class T> class PtrList : public PtrListBase {
public:
    explicit PtrList(int32_t initialSlots = 0) : PtrListBase(initialSlots) {}
    ~PtrList() = default;

    T* getItem(int32_t index) const { return static_cast<T*>(PtrListBase::getItem(index)); }
    T* addItem(T* item, int32_t pos = -1, int32_t increment = 128) {
        return static_cast<T*>(PtrListBase::addItem(item, pos, increment));
    }
    int32_t removeItem(T* item) { return PtrListBase::removeItem(item); }
    int32_t searchItem(const T* item) const { return PtrListBase::searchItem(item); }
    int32_t haveItem(const T* item) const { return PtrListBase::haveItem(item); }

    // Deletes every item (through its destructor, virtual where it has one),
    // then removeAll. The count is taken once at the start.
    void deleteAll() {
        const int32_t n = nitems;
        for (int32_t i = 0; i < n; i++) {
            T* item = getItem(i);
            if (item != nullptr)
                delete item;
        }
        removeAll();
    }
};

class ListSnapshotBase {
public:
    explicit ListSnapshotBase(const PtrListBase& list, bool reverse = false);
    ListSnapshotBase(const ListSnapshotBase&) = delete;
    ListSnapshotBase& operator=(const ListSnapshotBase&) = delete;

    void* current() const;
    void* next(bool advance = true);
    int32_t done() const { return pos >= getCount(); }
    int32_t getCount() const { return block.getCount(); }

private:
    TypedMemBlock<void*> block;
    int32_t pos = 0;
};

template <class T> class ListSnapshot : public ListSnapshotBase {
public:
    explicit ListSnapshot(const PtrList<T>& list, bool reverse = false)
        : ListSnapshotBase(list, reverse) {}
    T* current() const { return static_cast<T*>(ListSnapshotBase::current()); }
    T* next(bool advance = true) { return static_cast<T*>(ListSnapshotBase::next(advance)); }
};
