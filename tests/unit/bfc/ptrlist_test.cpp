// PtrList: growth, insertion, removal, searching, deleteAll, the checks of
// add and setMinimumSize, and adds when memory runs out.
#include "bfc/ptrlist.h"

#include "bfc/alloc.h"
#include "bfc/std.h"
#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using bfc_test::Counted;
using bfc_test::Counts;
using bfc_test::FailurePoint;
using bfc_test::NoMemory;
using bfc_test::Value;

// A list whose protected parts a test may reach, to move items directly or to
// break the count the way only outside code could.
class OpenList : public PtrList<int> {
public:
    using PtrListBase::moveItem;
    void forceCount(int32_t n) { nitems = n; }
    void forceSlots(int32_t n) { nslots = n; }
};

int cells[400];
int* cell(int i) {
    return &cells[i];
}

std::vector<int*> contents(const PtrList<int>& list) {
    std::vector<int*> out;
    out.reserve(size_t(list.getNumItems()));
    for (int32_t i = 0; i < list.getNumItems(); i++)
        out.push_back(list.getItem(i));
    return out;
}

void fill(PtrList<int>& list, int n) {
    for (int i = 0; i < n; i++)
        ASSERT_EQ(list.addItem(cell(i)), cell(i));
}

TEST(PtrList, NewListHasNoArray) {
    bfc::allocCountReset();
    PtrList<int> list;
    EXPECT_EQ(list.getNumItems(), 0);
    EXPECT_EQ(list.getNumSlots(), 0);
    EXPECT_EQ(list.getItems(), nullptr);
    EXPECT_EQ(list.getItem(0), nullptr);
    EXPECT_EQ(list.searchItem(cell(0)), -1);
    EXPECT_EQ(bfc::allocCount(), 0);
}

TEST(PtrList, GrowsBy128SlotsAndKeepsOrder) {
    PtrList<int> list;
    list.addItem(cell(0));
    EXPECT_EQ(list.getNumSlots(), 128);
    EXPECT_EQ(memCapacity(list.getItems()), 128u * sizeof(void*));
    for (int i = 1; i < 128; i++)
        list.addItem(cell(i));
    EXPECT_EQ(list.getNumSlots(), 128);
    list.addItem(cell(128));
    EXPECT_EQ(list.getNumSlots(), 256);
    EXPECT_EQ(memCapacity(list.getItems()), 256u * sizeof(void*));
    ASSERT_EQ(list.getNumItems(), 129);
    for (int i = 0; i < 129; i++)
        EXPECT_EQ(list.getItem(i), cell(i)) << "index " << i;
    for (int i = 129; i < 257; i++)
        list.addItem(cell(i));
    EXPECT_EQ(list.getNumSlots(), 384);
}

TEST(PtrList, GetItemOutOfRangeIsNull) {
    PtrList<int> list;
    fill(list, 3);
    const int32_t rows[] = {-1, 3, 4, 127, INT32_MIN, INT32_MAX};
    for (const int32_t index : rows)
        EXPECT_EQ(list.getItem(index), nullptr) << "index " << index;
    EXPECT_EQ(list.getItem(2), cell(2));
}

TEST(PtrList, AddAtPosition) {
    struct Row {
        int32_t pos;
        std::vector<int*> expected;
    };
    int* a = cell(0);
    int* b = cell(1);
    int* x = cell(9);
    const std::vector<Row> rows = {
        {0, {x, a, b}},         {1, {a, x, b}},         {2, {a, b, x}},  {-1, {a, b, x}},
        {3, {a, b, x}},         {4, {a, b, x}},         {-2, {a, b, x}}, {1000, {a, b, x}},
        {INT32_MIN, {a, b, x}}, {INT32_MAX, {a, b, x}},
    };
    for (const Row& row : rows) {
        PtrList<int> list;
        list.addItem(a);
        list.addItem(b);
        EXPECT_EQ(list.addItem(x, row.pos), x) << "pos " << row.pos;
        EXPECT_EQ(contents(list), row.expected) << "pos " << row.pos;
    }
}

TEST(PtrList, AddAtPositionOnAFullArrayGrowsFirst) {
    PtrList<int> list;
    fill(list, 128);
    EXPECT_EQ(list.addItem(cell(300), 5), cell(300));
    EXPECT_EQ(list.getNumSlots(), 256);
    EXPECT_EQ(list.getItem(5), cell(300));
    EXPECT_EQ(list.getItem(4), cell(4));
    EXPECT_EQ(list.getItem(6), cell(5));
    EXPECT_EQ(list.getItem(128), cell(127));
}

TEST(PtrList, MoveItemStaysInsideTheItems) {
    struct Row {
        int32_t from;
        int32_t to;
        std::vector<int> expected; // cell numbers
    };
    const std::vector<Row> rows = {
        {0, 3, {1, 2, 0, 3}}, {3, 0, {3, 0, 1, 2}},  {1, 4, {0, 2, 3, 1}},
        {2, 2, {0, 1, 2, 3}}, {-1, 0, {0, 1, 2, 3}}, {4, 0, {0, 1, 2, 3}},
        {0, 5, {0, 1, 2, 3}}, {0, -1, {0, 1, 2, 3}}, {INT32_MAX, 0, {0, 1, 2, 3}},
    };
    for (const Row& row : rows) {
        OpenList list;
        fill(list, 4);
        list.moveItem(row.from, row.to);
        std::vector<int*> expected;
        expected.reserve(row.expected.size());
        for (const int c : row.expected)
            expected.push_back(cell(c));
        EXPECT_EQ(contents(list), expected) << "move " << row.from << " -> " << row.to;
    }
}

TEST(PtrList, RemoveByPos) {
    struct Row {
        int32_t pos;
        std::vector<int> expected;
    };
    const std::vector<Row> rows = {
        {0, {1, 2, 3}},     {2, {0, 1, 3}},    {3, {0, 1, 2}},
        {-1, {0, 1, 2, 3}}, {4, {0, 1, 2, 3}}, {INT32_MIN, {0, 1, 2, 3}},
    };
    for (const Row& row : rows) {
        PtrList<int> list;
        fill(list, 4);
        list.removeByPos(row.pos);
        std::vector<int*> expected;
        expected.reserve(row.expected.size());
        for (const int c : row.expected)
            expected.push_back(cell(c));
        EXPECT_EQ(contents(list), expected) << "pos " << row.pos;
        EXPECT_EQ(list.getNumSlots(), 128) << "pos " << row.pos;
    }
    PtrList<int> empty;
    empty.removeByPos(0);
    EXPECT_EQ(empty.getNumItems(), 0);
}

TEST(PtrList, RemoveItemCountsTheOccurrencesLeft) {
    PtrList<int> list;
    list.addItem(cell(0));
    list.addItem(cell(1));
    list.addItem(cell(0));
    EXPECT_EQ(list.getNumItems(), 3);
    EXPECT_EQ(list.searchItem(cell(0)), 0);

    EXPECT_EQ(list.removeItem(cell(0)), 1);
    EXPECT_EQ(contents(list), (std::vector<int*>{cell(1), cell(0)}));
    EXPECT_EQ(list.removeItem(cell(0)), 0);
    EXPECT_EQ(contents(list), (std::vector<int*>{cell(1)}));
    EXPECT_EQ(list.haveItem(cell(0)), 0);

    EXPECT_EQ(list.removeItem(cell(7)), 0);
    EXPECT_EQ(list.removeItem(nullptr), 0);
    EXPECT_EQ(contents(list), (std::vector<int*>{cell(1)}));
    EXPECT_EQ(list.haveItem(cell(1)), 1);

    PtrList<int> empty;
    EXPECT_EQ(empty.removeItem(cell(0)), 0);

    // Emptied by removals, the list keeps its array and still finds nothing.
    list.removeItem(cell(1));
    ASSERT_NE(list.getItems(), nullptr);
    EXPECT_EQ(list.removeItem(cell(1)), 0);
    EXPECT_EQ(list.getNumItems(), 0);
}

// Lists written as cell numbers: the first occurrence goes, every later one
// is counted, wherever it stands (the last slot included).
TEST(PtrList, RemoveItemCountsEveryLaterOccurrence) {
    struct Row {
        std::vector<int> before;
        int item;
        int32_t remaining;
        std::vector<int> after;
    };
    const Row rows[] = {
        {{5}, 5, 0, {}},
        {{1, 5}, 5, 0, {1}},
        {{5, 1, 5, 5}, 5, 2, {1, 5, 5}},
        {{1, 2, 5, 1, 5}, 5, 1, {1, 2, 1, 5}},
        {{1, 5, 1, 1}, 1, 2, {5, 1, 1}},
        {{5, 5, 5, 5, 5}, 5, 4, {5, 5, 5, 5}},
        {{1, 2, 3}, 5, 0, {1, 2, 3}},
    };
    for (size_t r = 0; r < std::size(rows); r++) {
        const Row& row = rows[r];
        PtrList<int> list;
        for (const int c : row.before)
            list.addItem(cell(c));
        std::vector<int*> expected;
        for (const int c : row.after)
            expected.push_back(cell(c));
        EXPECT_EQ(list.removeItem(cell(row.item)), row.remaining) << "row " << r;
        EXPECT_EQ(contents(list), expected) << "row " << r;
    }
}

// A list without duplicates answers the same index from either search, for
// every item wherever it stands (both ends, the middle of odd and even
// counts), and -1 for an item it does not hold; also without an array and
// when emptied by removals (array kept).
TEST(PtrList, SearchUniqueItemAgreesWithSearchItemOnListsWithoutDuplicates) {
    for (int n = 0; n <= 9; n++) {
        PtrList<int> list;
        fill(list, n);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(list.searchUniqueItem(cell(i)), i) << "n " << n << ", item " << i;
        EXPECT_EQ(list.searchUniqueItem(cell(n)), -1) << "n " << n;
        EXPECT_EQ(list.searchUniqueItem(nullptr), -1) << "n " << n;
    }
    PtrList<int> emptied;
    fill(emptied, 3);
    for (int i = 0; i < 3; i++)
        emptied.removeByPos(0);
    ASSERT_NE(emptied.getItems(), nullptr);
    EXPECT_EQ(emptied.searchUniqueItem(cell(0)), -1);
    // After removals the items that moved are found where they are now.
    PtrList<int> shifted;
    fill(shifted, 6);
    shifted.removeByPos(1);
    shifted.removeByPos(3);
    EXPECT_EQ(contents(shifted), (std::vector<int*>{cell(0), cell(2), cell(3), cell(5)}));
    for (int32_t i = 0; i < shifted.getNumItems(); i++)
        EXPECT_EQ(shifted.searchUniqueItem(shifted.getItem(i)), i) << "index " << i;
    EXPECT_EQ(shifted.searchUniqueItem(cell(4)), -1);
}

TEST(PtrList, RemoveAllReleasesTheArray) {
    const int64_t live = bfc::allocLiveBlocks();
    PtrList<int> list;
    fill(list, 5);
    EXPECT_EQ(bfc::allocLiveBlocks(), live + 1);
    list.removeAll();
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
    EXPECT_EQ(list.getItems(), nullptr);
    EXPECT_EQ(list.getNumItems(), 0);
    EXPECT_EQ(list.getNumSlots(), 0);
    list.addItem(cell(9));
    EXPECT_EQ(list.getNumSlots(), 128);
    EXPECT_EQ(contents(list), (std::vector<int*>{cell(9)}));
}

TEST(PtrList, SetMinimumSize) {
    struct Row {
        const char* name;
        int32_t before; // items added first
        int32_t request;
        int32_t slots;
        bool reported;
    };
    const Row rows[] = {
        {"10 on 128 slots", 1, 10, 128, false},   {"0 on 128 slots", 1, 0, 128, false},
        {"0 on no array", 0, 0, 0, false},        {"300 on no array", 0, 300, 300, false},
        {"129 on 128 slots", 1, 129, 129, false}, {"-1 on 128 slots", 1, -1, 128, true},
        {"-1 on no array", 0, -1, 0, true},
    };
    for (const Row& row : rows) {
        PtrList<int> list;
        fill(list, row.before);
        ReportCapture cap;
        list.setMinimumSize(row.request);
        EXPECT_EQ(list.getNumSlots(), row.slots) << row.name;
        EXPECT_EQ(list.getNumItems(), row.before) << row.name;
        if (row.reported)
            EXPECT_EQ(cap.texts, (std::vector<std::string>{
                                     ReportCapture::text("_nslots >= 0", "bfc/ptrlist", 63)}))
                << row.name;
        else
            EXPECT_EQ(cap.count(), 0u) << row.name;
        if (row.slots > 0) {
            EXPECT_EQ(memCapacity(list.getItems()), uint32_t(row.slots) * sizeof(void*))
                << row.name;
            // New slots are zero.
            for (int32_t i = row.before; i < row.slots; i++)
                ASSERT_EQ(list.getItems()[i], nullptr) << row.name << " slot " << i;
        }
    }
}

TEST(PtrList, ConstructorWithInitialSlots) {
    PtrList<int> list(10);
    EXPECT_EQ(list.getNumSlots(), 10);
    EXPECT_EQ(list.getNumItems(), 0);
    fill(list, 11);
    EXPECT_EQ(list.getNumSlots(), 138);
}

TEST(PtrList, NullItemIsReportedAndStored) {
    PtrList<int> list;
    ReportCapture cap;
    EXPECT_EQ(list.addItem(nullptr), nullptr);
    EXPECT_EQ(cap.texts, (std::vector<std::string>{ReportCapture::text(
                             "can't put NULLs into ptrlists", "item != NULL", "bfc/ptrlist", 90)}));
    EXPECT_EQ(list.getNumItems(), 1);
    EXPECT_EQ(list.getItems()[0], nullptr);
}

// A bad increment is reported; a free slot takes the item as usual, and a
// missing or full array grows by one slot so the item is never written past
// its end.
TEST(PtrList, BadIncrementIsReportedAndNeverOverruns) {
    struct Row {
        const char* name;
        int before;
        int32_t increment;
        int32_t slots;
    };
    const Row rows[] = {
        {"no array, 0", 0, 0, 1},
        {"no array, -5", 0, -5, 1},
        {"free slot, 0", 3, 0, 128},
        {"full, 0", 128, 0, 129},
        {"full, INT32_MIN", 128, INT32_MIN, 129},
    };
    for (const Row& row : rows) {
        PtrList<int> list;
        fill(list, row.before);
        ReportCapture cap;
        EXPECT_EQ(list.addItem(cell(399), -1, row.increment), cell(399)) << row.name;
        EXPECT_EQ(cap.texts, (std::vector<std::string>{
                                 ReportCapture::text("increment > 0", "bfc/ptrlist", 89)}))
            << row.name;
        EXPECT_EQ(list.getNumSlots(), row.slots) << row.name;
        EXPECT_EQ(memCapacity(list.getItems()), uint32_t(row.slots) * sizeof(void*)) << row.name;
        ASSERT_EQ(list.getNumItems(), row.before + 1) << row.name;
        EXPECT_EQ(list.getItem(row.before), cell(399)) << row.name;
    }
}

// Outside code set the count past the slots: the add reports it and still
// writes only inside its array.
TEST(PtrList, CountPastSlotsIsReportedAndNeverOverruns) {
    OpenList list;
    fill(list, 128);
    list.forceCount(130);
    ReportCapture cap;
    EXPECT_EQ(list.addItem(cell(399)), cell(399));
    EXPECT_EQ(cap.texts, (std::vector<std::string>{
                             ReportCapture::text("nitems <= nslots", "bfc/ptrlist", 91)}));
    EXPECT_GT(list.getNumSlots(), 130);
    EXPECT_GE(memCapacity(list.getItems()), uint32_t(list.getNumSlots()) * sizeof(void*));
    EXPECT_EQ(list.getItem(130), cell(399));
    EXPECT_EQ(list.getItem(127), cell(127));
}

// Slot counts whose array would pass the largest block (0x7FFFFFFC bytes)
// are refused before the heap is asked, without wrapping round to a small
// array: a huge increment on a full array, a huge minimum size, and an add
// to a list whose slot count already stands at the limit.
TEST(PtrList, SlotCountsPastTheLargestBlockAreRefusedWithoutWrapping) {
    constexpr int32_t kMaxSlots = int32_t(0x7FFFFFFC / sizeof(void*));
    {
        PtrList<int> list;
        fill(list, 128);
        void* const array = list.getItems();
        bfc::allocCountReset();
        EXPECT_EQ(list.addItem(cell(399), -1, INT32_MAX), nullptr);
        EXPECT_EQ(list.addItem(cell(399), -1, kMaxSlots - 127), nullptr);
        list.setMinimumSize(INT32_MAX);
        list.setMinimumSize(kMaxSlots + 1);
        EXPECT_EQ(bfc::allocCount(), 0) << "the heap was asked";
        EXPECT_EQ(list.getNumItems(), 128);
        EXPECT_EQ(list.getNumSlots(), 128);
        EXPECT_EQ(list.getItems(), array);
    }
    {
        // The count and slots as only outside code could set them, at the
        // limit, with no array: an add cannot grow and writes nothing.
        OpenList list;
        list.forceSlots(kMaxSlots);
        list.forceCount(kMaxSlots);
        bfc::allocCountReset();
        EXPECT_EQ(list.addItem(cell(1)), nullptr);
        EXPECT_EQ(bfc::allocCount(), 0);
        EXPECT_EQ(list.getItems(), nullptr);
        list.forceCount(0);
        list.forceSlots(0);
    }
}

TEST(PtrList, AddThatCannotGrowLeavesTheListUnchanged) {
    struct Row {
        const char* name;
        int before;
    };
    const Row rows[] = {{"first add", 0}, {"129th add", 128}};
    for (const Row& row : rows) {
        PtrList<int> list;
        fill(list, row.before);
        void** array = list.getItems();
        const int32_t slots = list.getNumSlots();
        {
            NoMemory none;
            EXPECT_EQ(list.addItem(cell(399)), nullptr) << row.name;
        }
        EXPECT_EQ(list.getItems(), array) << row.name;
        EXPECT_EQ(list.getNumSlots(), slots) << row.name;
        ASSERT_EQ(list.getNumItems(), row.before) << row.name;
        for (int i = 0; i < row.before; i++)
            ASSERT_EQ(list.getItem(i), cell(i)) << row.name << " index " << i;
        EXPECT_EQ(list.haveItem(cell(399)), 0) << row.name;
    }
}

// Adding 300 items with the Nth allocation failing, N upward: every add that
// answered the item is in the list, in order; a failed one is not (a failed
// system resize that the fresh block makes up for loses nothing); nothing
// leaks once the list is gone.
TEST(PtrList, AddsUnderEveryAllocationFailure) {
    const int64_t live = bfc::allocLiveBlocks();
    for (int64_t n = 0; n < bfc_test::kMaxFailurePoints; n++) {
        bool hit = false;
        {
            PtrList<int> list;
            std::vector<int*> expected;
            int failures = 0;
            {
                FailurePoint point(n);
                for (int i = 0; i < 300; i++) {
                    if (list.addItem(cell(i)) == cell(i))
                        expected.push_back(cell(i));
                    else
                        failures++;
                }
                hit = point.disarm();
            }
            EXPECT_EQ(contents(list), expected) << "step " << n;
            EXPECT_LE(failures, hit ? 1 : 0) << "step " << n;
            EXPECT_LE(list.getNumItems(), list.getNumSlots()) << "step " << n;
            if (n == 0) {
                EXPECT_EQ(failures, 1) << "the first array could not be had";
            }
        }
        EXPECT_EQ(bfc::allocLiveBlocks(), live) << "step " << n;
        if (!hit)
            return;
    }
    FAIL() << "the operation never completed";
}

TEST(PtrList, DeleteAllDestroysEachItemOnceThroughItsVirtualDestructor) {
    Counts counts;
    const int64_t live = bfc::allocLiveBlocks();
    PtrList<Value> list;
    for (int i = 0; i < 5; i++)
        list.addItem(new Counted(counts, i));
    list.deleteAll();
    EXPECT_EQ(counts.constructed, 5);
    EXPECT_EQ(counts.destroyed, 5);
    EXPECT_EQ(list.getNumItems(), 0);
    EXPECT_EQ(list.getItems(), nullptr);
    EXPECT_EQ(bfc::allocLiveBlocks(), live);

    list.deleteAll();
    EXPECT_EQ(counts.destroyed, 5);
}

// Objects that note their destruction in one shared log, by id, and may
// remove themselves from a list while they are destroyed.
struct Logged : Value {
    Logged(std::vector<int>& log, int id, PtrList<Value>* leaveFrom = nullptr)
        : log(log), id(id), leaveFrom(leaveFrom) {}
    ~Logged() override {
        log.push_back(id);
        if (leaveFrom != nullptr) {
            listSeen = leaveFrom->getNumItems();
            leaveFrom->removeItem(this);
        }
    }
    Logged(const Logged&) = delete;
    Logged& operator=(const Logged&) = delete;

    std::vector<int>& log;
    int id;
    PtrList<Value>* leaveFrom;
    static inline int32_t listSeen = -1;
};

// A pointer listed several times is one object: deleteAll destroys it once,
// in the order of its first occurrence. The long rows pass the size up to
// which duplicates are found by looking ahead, and the memory-less rows show
// that without memory for the index list the result is the same.
TEST(PtrList, DeleteAllDestroysEachDistinctItemOnceInOrderOfFirstOccurrence) {
    struct Row {
        const char* name;
        std::vector<int> listed; // ids of the objects in list order
        bool noMemory;
    };
    std::vector<int> longRun(40);
    for (int i = 0; i < 40; i++)
        longRun[size_t(i)] = i % 7 == 3 ? 3 : i; // 3 again and again, among 34 others
    std::vector<int> longPairs;
    longPairs.reserve(40);
    for (int i = 0; i < 20; i++) {
        longPairs.push_back(19 - i);
        longPairs.push_back(i);
    }
    const std::vector<Row> rows = {
        {"one object twice", {1, 1}, false},
        {"first and last the same", {1, 2, 1}, false},
        {"three times among others", {4, 1, 4, 2, 4, 3}, false},
        {"no duplicates", {5, 4, 3, 2, 1}, false},
        {"long list, one object many times", longRun, false},
        {"long list, every object twice", longPairs, false},
        {"long list without memory", longRun, true},
        {"long pairs without memory", longPairs, true},
    };
    for (const Row& row : rows) {
        std::vector<int> log;
        std::vector<int> expected;
        std::vector<Logged*> objects(64, nullptr);
        PtrList<Value> list;
        for (int id : row.listed) {
            if (objects[size_t(id)] == nullptr) {
                objects[size_t(id)] = new Logged(log, id);
                expected.push_back(id);
            }
            ASSERT_NE(list.addItem(objects[size_t(id)]), nullptr) << row.name;
        }
        const int64_t live = bfc::allocLiveBlocks();
        {
            std::unique_ptr<NoMemory> none;
            if (row.noMemory)
                none = std::make_unique<NoMemory>();
            list.deleteAll();
        }
        EXPECT_EQ(log, expected) << row.name;
        EXPECT_EQ(list.getNumItems(), 0) << row.name;
        EXPECT_EQ(list.getItems(), nullptr) << row.name;
        EXPECT_EQ(bfc::allocLiveBlocks(), live - 1) << row.name << ": the array is released";
    }
}

// Objects that remove themselves from the list while deleteAll destroys
// them: each is destroyed once, none is skipped, and each finds the list
// already empty rather than still listing the objects destroyed before it.
TEST(PtrList, DeleteAllOfItemsThatLeaveTheListWhileDestroyed) {
    std::vector<int> log;
    PtrList<Value> list;
    for (int id : {1, 2, 3, 4})
        list.addItem(new Logged(log, id, &list));
    Logged::listSeen = -1;
    list.deleteAll();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Logged::listSeen, 0);
    EXPECT_EQ(list.getNumItems(), 0);
    EXPECT_EQ(list.getItems(), nullptr);
}

TEST(PtrList, DestructorReleasesTheArrayButNotTheItems) {
    Counts counts;
    Counted item(counts, 1);
    const int64_t live = bfc::allocLiveBlocks();
    {
        PtrList<Value> list;
        list.addItem(&item);
        EXPECT_EQ(bfc::allocLiveBlocks(), live + 1);
    }
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
    EXPECT_EQ(counts.destroyed, 0);
}

} // namespace
