// bfc/ptrlist: growable lists of non-null pointers, the snapshots that every
// walk over a list goes through, and lazily sorted lists.
//
// A PtrList owns its array, never the items (except during deleteAll). The
// array is a size-prefixed block (bfc/std) grown by a fixed step (128 slots
// with every add of the module), never by doubling, and never shrunk short of
// removeAll. Searches are linear by pointer identity; inserts and removals
// shift the tail. Duplicates are allowed.
//
// Contract under mutation: a ListSnapshot copies the item array when it is
// taken, so a walk visits exactly the items that were listed then, in order,
// whatever the walk's callees do to the list (add, remove the current item,
// empty it, destroy it). An item added during the walk is not visited. A
// snapshot of an empty list allocates nothing.
//
// Duplicates and deleteAll: a pointer listed more than once is one object, so
// deleteAll destroys each distinct item once, in the order of its first
// occurrence. The array is taken away from the list before the first item is
// destroyed: a destructor that looks at the list, or removes its object from
// it, finds it empty rather than listing objects already destroyed.
//
// Out of memory: an add that cannot grow the array leaves the list as it was
// and answers null; a snapshot that cannot copy holds nothing.
#pragma once

#include "bfc/memblock.h"
#include "bfc/std.h"

#include <algorithm>
#include <cstdint>
#include <utility>

class PtrListBase {
public:
    explicit PtrListBase(int32_t initialSlots = 0);
    PtrListBase(const PtrListBase&) = delete;
    PtrListBase& operator=(const PtrListBase&) = delete;
    ~PtrListBase();

    // Makes room for at least n items; never shrinks. A negative n is
    // reported; out of memory leaves the list as it was.
    void setMinimumSize(int32_t n);
    int32_t getNumItems() const { return nitems; }
    int32_t getNumSlots() const { return nslots; }
    // Null when there is no item at index.
    void* getItem(int32_t index) const;
    // Appends, or with pos in 0..count inserts at pos (any other pos
    // appends). A full array grows by increment slots (by one when increment
    // is not positive). Answers item, or null when the array could not grow;
    // the list is then unchanged. A null item is reported and stored.
    void* addItem(void* item, int32_t pos = -1, int32_t increment = 128) {
        // The common case inline: an append with room left and nothing to
        // report. Out of line, the call and the fields kept in memory cost
        // more per add than all the growing by fixed steps.
        if (pos == -1 && item != nullptr && increment > 0 && items != nullptr && nitems < nslots) {
            items[nitems++] = item;
            return item;
        }
        return addItemSlow(item, pos, increment);
    }
    // Removes the item at pos; out of range does nothing. Keeps the array.
    // Inline, as the searches: a short list's removal or search is a few
    // compares, which a call and the fields kept in memory would double.
    void removeByPos(int32_t pos) {
        if (items == nullptr || pos < 0 || pos >= nitems)
            return;
        // The last item leaves nothing behind it to move.
        if (pos < nitems - 1)
            memMoveChecked(items + pos, items + pos + 1,
                           (nitems - pos - 1) * int32_t(sizeof(void*)));
        nitems--;
    }
    // Removes the first occurrence; answers how many occurrences remain.
    int32_t removeItem(const void* item) {
        if (item == nullptr || items == nullptr || nitems <= 0)
            return 0;
        void** const end = items + nitems;
        void** const first = std::find(items, end, item);
        if (first == end)
            return 0;
        // The occurrences behind the first are counted before the removal
        // shifts the tail over it. Repeated finds rather than std::count:
        // duplicates are rare, and a find's compares predict well where a
        // count's sums form one dependent chain.
        int32_t remaining = 0;
        for (void** p = std::find(first + 1, end, item); p != end; p = std::find(p + 1, end, item))
            remaining++;
        removeByPos(int32_t(first - items));
        return remaining;
    }
    // Releases the array; the list is then like a new one.
    void removeAll();
    // Index of the first occurrence, -1 when none.
    int32_t searchItem(const void* item) const {
        if (items == nullptr || nitems <= 0)
            return -1;
        void* const* const begin = items;
        void* const* const end = begin + nitems;
        void* const* const found = std::find(begin, end, item);
        return found != end ? int32_t(found - begin) : -1;
    }
    int32_t haveItem(const void* item) const { return searchItem(item) >= 0; }
    // searchItem for a list that holds item at most once (its users keep it
    // so): scans from both ends at once, so an item near either end is found
    // at once, and never compares more than the n slots a full scan does.
    // Where item is listed twice, either index may be the answer.
    int32_t searchUniqueItem(const void* item) const;

    // The raw array (for snapshots and sorting); null when there is none.
    void** getItems() const { return items; }

protected:
    // deleteAll with the typed destruction: takes the array from the list,
    // destroys each distinct non-null item once (first occurrence first),
    // then releases the array and whatever the destructors added meanwhile.
    void deleteAllWith(void (*destroy)(void* item));

    // Takes the item at from out and puts it back at to (to may be one past
    // the last item); indices outside the items do nothing.
    void moveItem(int32_t from, int32_t to);

    // The fields and their order are the list's data model: a list is these
    // three words and nothing else (ptrlist.cpp pins the size).
    int32_t nitems = 0;
    int32_t nslots = 0;
    void** items = nullptr;

private:
    // addItem when the array must grow, an item goes elsewhere than the end
    // or something is to be reported.
    void* addItemSlow(void* item, int32_t pos, int32_t increment);
    // Grows the array to n slots (n > nslots); false, and nothing changed,
    // when the size does not fit or the memory cannot be had.
    bool growTo(int64_t n);
};

template <class T> class PtrList : public PtrListBase {
public:
    explicit PtrList(int32_t initialSlots = 0) : PtrListBase(initialSlots) {}

    T* getItem(int32_t index) const { return static_cast<T*>(PtrListBase::getItem(index)); }
    T* addItem(T* item, int32_t pos = -1, int32_t increment = 128) {
        return static_cast<T*>(PtrListBase::addItem(item, pos, increment));
    }
    int32_t removeItem(const T* item) { return PtrListBase::removeItem(item); }
    int32_t searchItem(const T* item) const { return PtrListBase::searchItem(item); }
    int32_t haveItem(const T* item) const { return PtrListBase::haveItem(item); }
    int32_t searchUniqueItem(const T* item) const { return PtrListBase::searchUniqueItem(item); }

    // Deletes each distinct item once (through its destructor, virtual where
    // it has one), in list order of first occurrence; the list is then empty
    // and has no array.
    void deleteAll() {
        deleteAllWith([](void* item) { delete static_cast<T*>(item); });
    }
};

class ListSnapshotBase {
public:
    explicit ListSnapshotBase(const PtrListBase& list, bool reverse = false);
    ListSnapshotBase(const ListSnapshotBase&) = delete;
    ListSnapshotBase& operator=(const ListSnapshotBase&) = delete;

    // The copied item at the cursor; null past the end. (pos starts at 0 and
    // only grows, so pos >= 0 always holds; it keeps the read safe by itself.)
    void* current() const {
        return pos >= 0 && pos < getCount() ? block.getMemory()[pos] : nullptr;
    }
    // Advances (when asked) and answers current(). The cursor stops one past
    // the end, so a walk that keeps calling next() cannot run it round.
    void* next(bool advance = true) {
        if (advance && pos < getCount())
            pos++;
        return current();
    }
    int32_t done() const { return pos >= getCount(); }
    int32_t getCount() const { return block.getCount(); }
    // The copied items, getCount() of them, for a walk by index that keeps
    // the array and its count in locals (the cursor re-tests its bounds and
    // keeps its position in memory at every step).
    void* const* items() const { return block.getMemory(); }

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

// ---------------------------------------------------------------- sorted lists

namespace bfc {
// True when Order declares its compareItems a total order
// (`static constexpr bool kTotalOrder = true;`): no two distinct items
// compare equal, so every correct sort arranges a given set of items the same
// way and a sorted list may place a single stray item by binary insertion
// instead of the quicksort. Orders that leave ties (items equal under the
// order but distinct) must not declare it: for them the quicksort's own
// arrangement of equal items is the result.
template <class Order> constexpr bool declaresTotalOrder() {
    if constexpr (requires { Order::kTotalOrder; })
        return bool(Order::kTotalOrder);
    else
        return false;
}

// The report an add makes for a null item; also made by users that refuse a
// null item before it would reach their list.
void reportNullItem();
// The report a search makes when auto-sorting is off and the list is unsorted.
void reportSearchUnsorted();
// The report a binary search makes when it runs out of probes (it cannot:
// every probe narrows the range).
void reportSearchRunaway();
} // namespace bfc

// A PtrList kept in the order that Order defines, sorted lazily: an add that
// keeps the order costs nothing, one that breaks it marks the list, and the
// next read (getItem, findItem, sort) sorts it. Order supplies
//   static int compareItems(const T* a, const T* b);       // a total order
//   static int compareKey(const Key& key, const T* item);  // for findItem
// each answering -1, 0 or 1, and may declare kTotalOrder (see above). Items
// must not be null: the order reads them. A ListSnapshot of a sorted list
// copies the array as it stands (unsorted while need_sorting is set).
//
// Sorting is a quicksort over the whole array (middle item as a fixed pivot
// per partition, recursing left and looping right), with one shortcut for a
// total order: when every item but the last is in order (the pattern of a map
// that looks a key up before adding it, and appends a lower one), the last is
// moved into place by binary search and one shift of the tail, which gives
// the very array the quicksort would. Whether the shortcut applies is checked
// over the array itself, in one pass of compareItems (linear, like the shift;
// the quicksort it saves is n log n), never taken from how the list came to
// be unsorted, so it holds whatever was added or removed meanwhile.
//
// An add through the PtrList operations skips the in-order test: while the
// list is marked unsorted that is harmless (the next read sorts the whole
// array), but while it is marked sorted it leaves the list out of order,
// unmarked, until an add through this class marks it (one lower than the last
// item, or one at an explicit position).
//
// Layout: the PtrList's three fields, then need_sorting and auto_sort, and
// nothing else (ptrlist.cpp pins the sizes).
template <class T, class Order> class SortedPtrList : public PtrList<T> {
public:
    SortedPtrList() = default;

    // The PtrList add, preceded by the in-order test. An explicit pos only
    // marks the list unsorted, so the position does not survive the next read.
    T* addItem(T* item, int32_t pos = -1, int32_t increment = 128) {
        const bool wasSorted = need_sorting == 0 && pos == -1 && auto_sort != 0;
        const bool lowerThanLast = wasSorted && item != nullptr && this->nitems > 0 &&
                                   Order::compareItems(item, lastItem()) < 0;
        const int32_t before = this->nitems;
        T* added = PtrList<T>::addItem(item, pos, increment);
        if (this->nitems != before) // added (a null item too); not when out of memory
            need_sorting = !wasSorted || lowerThanLast ? 1 : 0;
        return added;
    }

    // With auto-sorting on, sorts first when needed; null out of range.
    T* getItem(int32_t index) {
        sortIfAuto();
        return PtrList<T>::getItem(index);
    }
    // As getItem, for an index known to be valid: no range check.
    T* getItemUnchecked(int32_t index) {
        sortIfAuto();
        return static_cast<T*>(this->items[index]);
    }

    // Sorts when the list is marked unsorted, and clears the mark.
    void sort() {
        if (need_sorting == 0)
            return;
        if (this->items != nullptr && this->nitems >= 2) {
            if (kTotalOrder && allButLastInOrder())
                insertLastInPlace();
            else
                quickSort(this->items, 0, this->nitems - 1);
        }
        need_sorting = 0;
    }

    // sort() for a caller that keeps every item but the last in order: one
    // that adds only through addItem, each add right after a read that
    // sorted the list (removals keep the order), as MultiMap does. Under a
    // total order the last item is placed by binary search and one shift,
    // without the pass over the items before it that sort() makes to learn
    // that they ascend: after every stray add that pass made the next read
    // linear, with a comparison through each item. The array is the one
    // sort() gives. Under other orders this is sort(). (A caller that breaks
    // the promise is left with an array out of order and need_sorting 0.)
    void sortStrayLast() {
        if constexpr (kTotalOrder) {
            if (need_sorting == 0)
                return;
            if (this->items != nullptr && this->nitems >= 2)
                insertLastInPlace();
            need_sorting = 0;
        } else {
            sort();
        }
    }

    // Binary search by Order::compareKey (sorting first when needed); the
    // item found or null, and its index through pos when given (untouched
    // when nothing is found).
    template <class Key> T* findItem(const Key& key, int32_t* pos = nullptr) {
        if (auto_sort == 0 && need_sorting != 0)
            bfc::reportSearchUnsorted();
        sort();
        // (A list with items always has its array; the second test only keeps
        // the read safe on its own.)
        if (this->nitems <= 0 || this->items == nullptr)
            return nullptr;
        void* const* a = this->items;
        int32_t lo = 0;
        int32_t hi = this->nitems - 1;
        // Every probe narrows [lo, hi] by at least one, so lo > hi ends the
        // search by probe nitems at the latest: the bound and its report
        // below are never reached, whatever the order answers.
        for (int64_t probe = 0; probe <= int64_t(this->nitems); probe++) {
            if (lo > hi)
                return nullptr;
            const int32_t mid = lo + (hi - lo) / 2;
            const int r = Order::compareKey(key, static_cast<const T*>(a[mid]));
            if (r == 0) {
                if (pos != nullptr)
                    *pos = mid;
                return static_cast<T*>(a[mid]);
            }
            if (r < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        bfc::reportSearchRunaway();
        return nullptr;
    }

    int32_t needSorting() const { return need_sorting; }
    int32_t autoSort() const { return auto_sort; }
    // With auto-sorting off, reads keep the current order until sort().
    void setAutoSort(bool on) { auto_sort = on ? 1 : 0; }

private:
    static constexpr bool kTotalOrder = bfc::declaresTotalOrder<Order>();

    T* lastItem() const { return static_cast<T*>(this->items[this->nitems - 1]); }
    void sortIfAuto() {
        if (auto_sort != 0)
            sort();
    }
    static int order(const void* a, const void* b) {
        return Order::compareItems(static_cast<const T*>(a), static_cast<const T*>(b));
    }

    static void quickSort(void** a, int32_t lo, int32_t hi) {
        while (lo < hi) {
            const void* const pivot = a[(lo + hi) / 2];
            int32_t i = lo;
            int32_t j = hi;
            do {
                while (i < hi && order(a[i], pivot) < 0)
                    i++;
                while (j > lo && order(a[j], pivot) > 0)
                    j--;
                if (i > j)
                    break;
                std::swap(a[i], a[j]);
                i++;
                j--;
            } while (i <= j);
            if (lo < j)
                quickSort(a, lo, j);
            lo = i;
        }
    }

    // Whether items[0 .. nitems-2] ascend; stops at the first pair out of
    // order, so an array that needs the quicksort seldom pays the whole pass.
    bool allButLastInOrder() const {
        void* const* a = this->items;
        const int32_t last = this->nitems - 1;
        for (int32_t i = 1; i < last; i++) {
            if (order(a[i - 1], a[i]) > 0)
                return false;
        }
        return true;
    }

    // items[0 .. nitems-2] ascend; the last item goes behind every item that
    // is not after it.
    void insertLastInPlace() {
        void** a = this->items;
        const int32_t last = this->nitems - 1;
        void* const moving = a[last];
        int32_t lo = 0;
        int32_t hi = last;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (order(moving, a[mid]) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo == last)
            return;
        memMoveChecked(a + lo + 1, a + lo, (last - lo) * int32_t(sizeof(void*)));
        a[lo] = moving;
    }

    int32_t need_sorting = 0;
    int32_t auto_sort = 1;
};
