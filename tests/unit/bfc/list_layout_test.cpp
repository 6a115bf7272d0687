// The list classes' fields as the data model gives them: a PtrList is
// nitems, nslots, items and nothing else; a SortedPtrList adds need_sorting
// and auto_sort, in that order. The sizes, and each field read back from the
// object's bytes at its offset after operations that set it, on both builds
// (12 and 20 bytes on i686, 16 and 24 on a 64-bit build).
#include "bfc/ptrlist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Item {
    int key;
};

struct ByKey {
    static int compareItems(const Item* a, const Item* b) {
        return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
    }
    static int compareKey(int key, const Item* item) {
        return key < item->key ? -1 : (key > item->key ? 1 : 0);
    }
};

using Sorted = SortedPtrList<Item, ByKey>;

constexpr size_t kWord = sizeof(int32_t);
constexpr size_t kPtr = sizeof(void*);
// Where each field lies: nitems, nslots, items; need_sorting, auto_sort.
constexpr size_t kNitemsAt = 0;
constexpr size_t kNslotsAt = kWord;
constexpr size_t kItemsAt = 2 * kWord; // aligned for a pointer on both builds
constexpr size_t kNeedSortingAt = kItemsAt + kPtr;
constexpr size_t kAutoSortAt = kNeedSortingAt + kWord;

template <class T> T fieldAt(const void* object, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

TEST(ListLayout, SizesAreTheDataModelsFields) {
    EXPECT_EQ(sizeof(PtrListBase), kItemsAt + kPtr);
    EXPECT_EQ(sizeof(PtrList<Item>), sizeof(PtrListBase));
    EXPECT_EQ(sizeof(Sorted), kAutoSortAt + kWord);
    EXPECT_EQ(sizeof(PtrList<Item>), kPtr == 4 ? 12u : 16u);
    EXPECT_EQ(sizeof(Sorted), kPtr == 4 ? 20u : 24u);
}

TEST(ListLayout, PtrListFieldsLieInTheirOrder) {
    Item a{1}, b{2}, c{3};
    PtrList<Item> list;
    EXPECT_EQ(fieldAt<int32_t>(&list, kNitemsAt), 0);
    EXPECT_EQ(fieldAt<int32_t>(&list, kNslotsAt), 0);
    EXPECT_EQ(fieldAt<void**>(&list, kItemsAt), nullptr);
    list.addItem(&a);
    list.addItem(&b);
    list.addItem(&c);
    EXPECT_EQ(fieldAt<int32_t>(&list, kNitemsAt), 3);
    EXPECT_EQ(fieldAt<int32_t>(&list, kNslotsAt), 128);
    EXPECT_EQ(fieldAt<void**>(&list, kItemsAt), list.getItems());
    EXPECT_NE(list.getItems(), nullptr);
}

TEST(ListLayout, SortedPtrListAddsNeedSortingThenAutoSort) {
    Item a{1}, b{2}, low{0};
    Sorted list;
    EXPECT_EQ(fieldAt<int32_t>(&list, kNeedSortingAt), 0);
    EXPECT_EQ(fieldAt<int32_t>(&list, kAutoSortAt), 1);
    list.addItem(&a);
    list.addItem(&b);
    list.addItem(&low); // out of order: marks the list
    EXPECT_EQ(fieldAt<int32_t>(&list, kNitemsAt), 3);
    EXPECT_EQ(fieldAt<int32_t>(&list, kNslotsAt), 128);
    EXPECT_EQ(fieldAt<void**>(&list, kItemsAt), list.getItems());
    EXPECT_EQ(fieldAt<int32_t>(&list, kNeedSortingAt), 1);
    EXPECT_EQ(fieldAt<int32_t>(&list, kAutoSortAt), 1);
    list.setAutoSort(false);
    list.sort();
    EXPECT_EQ(fieldAt<int32_t>(&list, kNeedSortingAt), 0);
    EXPECT_EQ(fieldAt<int32_t>(&list, kAutoSortAt), 0);
}

} // namespace
