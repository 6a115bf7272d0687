// bfc/ptrlist: pointer lists, snapshots and the reports of sorted lists (see
// ptrlist.h).
#include "bfc/ptrlist.h"

#include "bfc/assert.h"
#include "bfc/std.h"

#include <algorithm>
#include <functional>

namespace {
const char* const kSource = "bfc/ptrlist";
constexpr int32_t kPtrSize = int32_t(sizeof(void*));
// The array's byte size must stay within a block's capacity limit.
constexpr int64_t kMaxSlots = 0x7FFFFFFC / kPtrSize;
} // namespace

// The data model: nitems, nslots, items, and nothing else (12 bytes on i686,
// 16 on a 64-bit build); a sorted list adds need_sorting and auto_sort.
static_assert(sizeof(PtrListBase) == 2 * sizeof(int32_t) + sizeof(void*));
static_assert(sizeof(PtrList<int>) == sizeof(PtrListBase));
namespace {
struct AnyOrder {
    static int compareItems(const int* a, const int* b);
    static int compareKey(int key, const int* item);
};
} // namespace
static_assert(sizeof(SortedPtrList<int, AnyOrder>) == sizeof(PtrListBase) + 2 * sizeof(int32_t));

PtrListBase::PtrListBase(int32_t initialSlots) {
    setMinimumSize(initialSlots);
}

PtrListBase::~PtrListBase() {
    removeAll();
}

bool PtrListBase::growTo(int64_t n) {
    if (n > kMaxSlots)
        return false;
    const int32_t bytes = int32_t(n) * kPtrSize;
    void* grown = items != nullptr ? memResizeZeroFill(items, bytes) : memAllocZeroed(bytes);
    if (grown == nullptr)
        return false;
    items = static_cast<void**>(grown);
    nslots = int32_t(n);
    return true;
}

void PtrListBase::setMinimumSize(int32_t n) {
    if (n < 0) {
        reportAssertion("_nslots >= 0", kSource, 63);
        return;
    }
    if (n == 0 || n <= nslots)
        return;
    growTo(n);
}

void* PtrListBase::getItem(int32_t index) const {
    if (items == nullptr || index < 0 || index >= nitems)
        return nullptr;
    return items[index];
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the host-facing order of arguments
void* PtrListBase::addItemSlow(void* item, int32_t pos, int32_t increment) {
    if (increment <= 0)
        reportAssertion("increment > 0", kSource, 89);
    if (item == nullptr)
        bfc::reportNullItem();
    if (nitems > nslots)
        reportAssertion("nitems <= nslots", kSource, 91);

    if (items == nullptr || nitems >= nslots) {
        // Grow from whichever is larger, so that even a count that was
        // tampered with past the slots gets a slot of its own.
        const int64_t step = increment > 0 ? increment : 1;
        if (!growTo(int64_t(std::max(nslots, nitems)) + step))
            return nullptr;
    }
    const int32_t before = nitems;
    items[nitems] = item;
    nitems++;
    if (pos >= 0 && pos <= before)
        moveItem(nitems - 1, pos);
    return item;
}

void PtrListBase::moveItem(int32_t from, int32_t to) {
    if (from == to || from < 0 || from >= nitems || to < 0 || to > nitems)
        return;
    void* moving = items[from];
    memMoveChecked(items + from, items + from + 1, (nitems - from - 1) * kPtrSize);
    if (to > from)
        to--;
    memMoveChecked(items + to + 1, items + to, (nitems - 1 - to) * kPtrSize);
    items[to] = moving;
}

void PtrListBase::removeAll() {
    memFree(items);
    items = nullptr;
    nitems = 0;
    nslots = 0;
}

namespace {

// Up to this many items, later occurrences are found by looking ahead from
// each item; longer arrays sort a list of indices instead, so that a long
// list costs n log n rather than n squared.
constexpr int32_t kLookAheadLimit = 16;

void clearByLookingAhead(void** a, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        if (a[i] == nullptr)
            continue;
        for (int32_t j = i + 1; j < n; j++) {
            if (a[j] == a[i])
                a[j] = nullptr;
        }
    }
}

// Clears every occurrence of an item but its first in a[0 .. n-1], before
// anything is destroyed, so no pointer is compared after its object is gone.
void clearLaterOccurrences(void** a, int32_t n) {
    int32_t* order = nullptr;
    if (n > kLookAheadLimit)
        order = static_cast<int32_t*>(memAlloc(uint32_t(n) * sizeof(int32_t)));
    if (order == nullptr) {
        // Short, or no memory for the index list: quadratic, but complete.
        clearByLookingAhead(a, n);
        return;
    }
    for (int32_t i = 0; i < n; i++)
        order[i] = i;
    // By pointer, then by index, so the first occurrence leads its run.
    std::sort(order, order + n, [a](int32_t x, int32_t y) {
        if (a[x] != a[y])
            return std::less<const void*>()(a[x], a[y]);
        return x < y;
    });
    const void* leader = a[order[0]];
    for (int32_t k = 1; k < n; k++) {
        void*& entry = a[order[k]];
        if (entry == leader)
            entry = nullptr;
        else
            leader = entry;
    }
    memFree(order);
}

} // namespace

void PtrListBase::deleteAllWith(void (*destroy)(void* item)) {
    void** const a = items;
    const int32_t n = nitems;
    items = nullptr;
    nitems = 0;
    nslots = 0;
    clearLaterOccurrences(a, n);
    for (int32_t i = 0; i < n; i++) {
        if (a[i] != nullptr)
            destroy(a[i]);
    }
    memFree(a);
    removeAll();
}

int32_t PtrListBase::searchUniqueItem(const void* item) const {
    if (items == nullptr)
        return -1;
    // Front and back meet in the middle; an odd count's middle slot is
    // compared (twice) when front and back reach it together.
    for (int32_t front = 0, back = nitems - 1; front <= back; front++, back--) {
        if (items[back] == item)
            return back;
        if (items[front] == item)
            return front;
    }
    return -1;
}

// ---------------------------------------------------------------- snapshots

ListSnapshotBase::ListSnapshotBase(const PtrListBase& list, bool reverse)
    : block(list.getItems() != nullptr ? list.getNumItems() : 0, list.getItems()) {
    if (reverse && getCount() >= 2) {
        void** copy = block.getMemory();
        std::reverse(copy, copy + getCount());
    }
}

// ---------------------------------------------------------------- sorting

namespace bfc {

void reportNullItem() {
    reportAssertionMessage("can't put NULLs into ptrlists", "item != NULL", kSource, 90);
}

void reportSearchUnsorted() {
    reportAssertionMessage("must call sort() first if auto-sorting is disabled",
                           "!(!auto_sort && need_sorting)", kSource, 297);
}

void reportSearchRunaway() {
    reportAssertionMessage("binary search fucked up", "0", kSource, 323);
}

} // namespace bfc
