// ListSnapshot: walks that see the list as it was when they began, whatever
// the walked items do to it; reversed walks; empty lists and no memory.
#include "bfc/ptrlist.h"

#include "bfc/alloc.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bfc_test::NoMemory;

// An item that, when the walk reaches it, may change the list being walked.
struct Item {
    int id = 0;
    // Empty for an item that only gets visited; walk() tests it before the call, because calling
    // an empty std::function throws.
    std::function<void()> onVisit;
};

// The module's walk: snapshot, current(), and while not done(), work and next().
std::vector<int> walk(const PtrList<Item>& list, bool reverse = false) {
    std::vector<int> seen;
    ListSnapshot<Item> snapshot(list, reverse);
    seen.reserve(size_t(snapshot.getCount()));
    // A callback may change or destroy the list, so once the snapshot is built the loop reads from
    // it alone and leaves the list parameter untouched. Testing done() before the body also keeps
    // the null that current() gives for an empty snapshot from being dereferenced.
    for (Item* item = snapshot.current(); !snapshot.done(); item = snapshot.next()) {
        seen.push_back(item->id);
        if (item->onVisit)
            item->onVisit();
    }
    return seen;
}

std::vector<int> ids(const PtrList<Item>& list) {
    std::vector<int> out;
    out.reserve(size_t(list.getNumItems()));
    for (int32_t i = 0; i < list.getNumItems(); i++)
        out.push_back(list.getItem(i)->id);
    return out;
}

// The fixture owns the items and the list holds only pointers to them, so removing an item or
// destroying the list leaves the Item itself alive for the rest of the walk. The callbacks reach
// the list through the fixture, which is why its members are public.
class SnapshotWalk : public ::testing::Test {
public:
    void SetUp() override {
        for (int i = 0; i < 5; i++) {
            items[i].id = i;
            list->addItem(&items[i]);
        }
        // An id outside 0 to 4, so the extra item stands out if it turns up in a walk or in the
        // list afterwards.
        extra.id = 9;
    }

    Item items[5];
    Item extra;
    // Held by pointer so that a callback can destroy the list in mid-walk with reset().
    std::unique_ptr<PtrList<Item>> list = std::make_unique<PtrList<Item>>();
};

TEST_F(SnapshotWalk, VisitsTheItemsAsTheyWereWhateverTheWalkDoes) {
    struct Row {
        const char* name;
        // Runs after the list is refilled and before the walk; it only sets callbacks, and the
        // changes themselves happen when walk() reaches the items.
        std::function<void(SnapshotWalk&)> arrange;
        std::vector<int> after; // the list once the walk is over
    };
    const std::vector<Row> rows = {
        {"nothing changes", [](SnapshotWalk&) {}, {0, 1, 2, 3, 4}},
        {"each item removes itself",
         [](SnapshotWalk& t) {
             // The loop variable is a reference to the fixture's array element, so the captured
             // reference still holds when the callback runs, long after this loop has ended.
             for (Item& it : t.items)
                 it.onVisit = [&t, &it] { t.list->removeItem(&it); };
         },
         {}},
        {"the first item empties the list",
         [](SnapshotWalk& t) { t.items[0].onVisit = [&t] { t.list->removeAll(); }; },
         {}},
        {"an item removes the one after it",
         [](SnapshotWalk& t) { t.items[1].onVisit = [&t] { t.list->removeItem(&t.items[2]); }; },
         {0, 1, 3, 4}},
        {"an item adds one",
         [](SnapshotWalk& t) { t.items[0].onVisit = [&t] { t.list->addItem(&t.extra); }; },
         {0, 1, 2, 3, 4, 9}},
        {"an item inserts one in front of the next",
         [](SnapshotWalk& t) { t.items[2].onVisit = [&t] { t.list->addItem(&t.extra, 3); }; },
         {0, 1, 2, 9, 3, 4}},
    };
    // Each row starts from a new list of five items with cleared callbacks; otherwise the changes
    // and callbacks of one row would carry into the next.
    for (const Row& row : rows) {
        list = std::make_unique<PtrList<Item>>();
        for (Item& it : items) {
            it.onVisit = nullptr;
            list->addItem(&it);
        }
        row.arrange(*this);
        // The same five ids are expected for every row: item 2 is still visited after item 1
        // removed it, and the added item 9 is not visited even when it was inserted at position 3,
        // just ahead of the walk.
        EXPECT_EQ(walk(*list), (std::vector<int>{0, 1, 2, 3, 4})) << row.name;
        EXPECT_EQ(ids(*list), row.after) << row.name;
    }
}

TEST_F(SnapshotWalk, SurvivesTheListBeingDestroyed) {
    // The list goes while item 2 is being visited, so ids 3 and 4 can only come from the
    // snapshot's own copy.
    items[2].onVisit = [this] { list.reset(); };
    EXPECT_EQ(walk(*list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list, nullptr);
}

TEST_F(SnapshotWalk, ReversedVisitsLastFirst) {
    EXPECT_EQ(walk(*list, true), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(ids(*list), (std::vector<int>{0, 1, 2, 3, 4})); // the list itself keeps its order

    // Short lists check the reversal at its edges: three items have a middle one that keeps its
    // place, two have none, and one has nothing to swap.
    PtrList<Item> three;
    three.addItem(&items[0]);
    three.addItem(&items[1]);
    three.addItem(&items[2]);
    EXPECT_EQ(walk(three, true), (std::vector<int>{2, 1, 0}));

    PtrList<Item> two;
    two.addItem(&items[0]);
    two.addItem(&items[1]);
    EXPECT_EQ(walk(two, true), (std::vector<int>{1, 0}));
    EXPECT_EQ(ids(two), (std::vector<int>{0, 1}));

    PtrList<Item> one;
    one.addItem(&items[3]);
    EXPECT_EQ(walk(one, true), (std::vector<int>{3}));
}

// A reversed walk is a snapshot too: whatever the visited items do to the
// list, it visits the items as they were, last first, once each.
TEST_F(SnapshotWalk, ReversedWalkWhileTheListChanges) {
    struct Row {
        const char* name;
        std::function<void(SnapshotWalk&)> arrange;
        std::vector<int> after; // the list when the walk is over
    };
    const Row rows[] = {
        {"the current item leaves",
         [](SnapshotWalk& t) { t.items[3].onVisit = [&t] { t.list->removeItem(&t.items[3]); }; },
         {0, 1, 2, 4}},
        {"an item not yet visited leaves",
         [](SnapshotWalk& t) { t.items[4].onVisit = [&t] { t.list->removeItem(&t.items[0]); }; },
         {1, 2, 3, 4}},
        {"every item leaves and one is added",
         [](SnapshotWalk& t) {
             // Going backwards, items 4 and 3 are already visited here; 1 and 0 must still follow
             // although the list by then holds only item 9.
             t.items[2].onVisit = [&t] {
                 t.list->removeAll();
                 t.list->addItem(&t.extra);
             };
         },
         {9}},
        {"the list goes",
         [](SnapshotWalk& t) { t.items[4].onVisit = [&t] { t.list.reset(); }; },
         {}},
    };
    for (const Row& row : rows) {
        list = std::make_unique<PtrList<Item>>();
        for (Item& item : items) {
            item.onVisit = nullptr;
            list->addItem(&item);
        }
        row.arrange(*this);
        EXPECT_EQ(walk(*list, true), (std::vector<int>{4, 3, 2, 1, 0})) << row.name;
        // The last row leaves no list to read, so a null pointer is compared as an empty one.
        EXPECT_EQ(list != nullptr ? ids(*list) : std::vector<int>{}, row.after) << row.name;
    }
}

TEST(ListSnapshot, EmptyListIsDoneAtOnceAndAllocatesNothing) {
    const PtrList<Item> fresh;
    PtrList<Item> emptied;
    Item item;
    emptied.addItem(&item);
    // Unlike removeAll(), removeByPos() keeps the array, so this list tells a check of the item
    // count from a check for a missing array.
    emptied.removeByPos(0); // has an array, no items
    const PtrList<Item>* const lists[] = {&fresh, &emptied};
    for (const PtrList<Item>* list : lists) {
        for (const bool reverse : {false, true}) {
            // Reset right before the construction, so the count leaves out the array that adding
            // to the second list allocated.
            bfc::allocCountReset();
            ListSnapshot<Item> snapshot(*list, reverse);
            EXPECT_EQ(bfc::allocCount(), 0) << "reverse " << reverse;
            EXPECT_EQ(snapshot.done(), 1);
            EXPECT_EQ(snapshot.current(), nullptr);
            EXPECT_EQ(snapshot.next(), nullptr);
            EXPECT_EQ(snapshot.getCount(), 0);
        }
    }
}

TEST(ListSnapshot, CursorStopsPastTheEnd) {
    Item a;
    Item b;
    PtrList<Item> list;
    list.addItem(&a);
    list.addItem(&b);
    ListSnapshot<Item> snapshot(list);
    EXPECT_EQ(snapshot.current(), &a);
    // Passing false answers the current item without advancing, so the plain next() after it gives
    // the second item, not the end.
    EXPECT_EQ(snapshot.next(false), &a);
    EXPECT_EQ(snapshot.next(), &b);
    EXPECT_EQ(snapshot.done(), 0);
    EXPECT_EQ(snapshot.next(), nullptr);
    EXPECT_EQ(snapshot.done(), 1);
    // Further calls at the end keep answering null and leave done() set.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(snapshot.next(), nullptr);
    EXPECT_EQ(snapshot.done(), 1);
}

TEST(ListSnapshot, CopyThatCannotBeMadeHoldsNothingAndLeavesTheList) {
    Item items[3];
    PtrList<Item> list;
    for (Item& it : items)
        list.addItem(&it);
    // Taken once the list has its array, so a difference later on can only come from the snapshot.
    const int64_t live = bfc::allocLiveBlocks();
    {
        NoMemory none;
        ListSnapshot<Item> snapshot(list);
        // A failed copy looks just like an empty list: a walk over these three items would visit
        // none of them and end normally.
        EXPECT_EQ(snapshot.done(), 1);
        EXPECT_EQ(snapshot.current(), nullptr);
    }
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
    EXPECT_EQ(list.getNumItems(), 3);
    EXPECT_EQ(list.getItem(2), &items[2]);
}

TEST(ListSnapshot, ReleasesItsCopy) {
    Item item;
    PtrList<Item> list;
    list.addItem(&item);
    const int64_t live = bfc::allocLiveBlocks();
    {
        ListSnapshot<Item> snapshot(list);
        // The copy is one block of its own beside the list's array, and it goes when the snapshot
        // leaves its scope.
        EXPECT_EQ(bfc::allocLiveBlocks(), live + 1);
    }
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
}

} // namespace
