// SortedPtrList: the lazy in-order test, the quicksort with its fixed pivot
// (exact arrangement of equal items), binary search, auto-sort off, and the
// placement of a single item appended out of order under a total order (by
// sort() after a pass, by sortStrayLast without one).
#include "bfc/ptrlist.h"

#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bfc_test::NoMemory;

struct Rec {
    int key;
    char tag;
};

int sign(int d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// By key alone, so records with equal keys show where the sort put them.
struct ByKey {
    static inline int itemComparisons = 0;
    static inline int keyComparisons = 0;
    static int compareItems(const Rec* a, const Rec* b) {
        itemComparisons++;
        return sign(a->key - b->key);
    }
    static int compareKey(int key, const Rec* r) {
        keyComparisons++;
        return sign(key - r->key);
    }
};

using RecList = SortedPtrList<Rec, ByKey>;

// Records from "2a 1b 2c": key digit, then tag letter. A deque keeps their
// addresses fixed as it grows.
class Records {
public:
    std::vector<Rec*> make(const std::string& text) {
        std::vector<Rec*> out;
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            store.push_back(Rec{std::stoi(word.substr(0, word.size() - 1)), word.back()});
            out.push_back(&store.back());
        }
        return out;
    }

private:
    std::deque<Rec> store;
};

// The raw array, without the sort that getItem would do first.
std::string rawOrder(const RecList& list) {
    std::ostringstream out;
    for (int32_t i = 0; i < list.getNumItems(); i++) {
        const Rec* r = static_cast<const Rec*>(list.getItems()[i]);
        out << (i == 0 ? "" : " ") << r->key << r->tag;
    }
    return out.str();
}

TEST(SortedPtrList, EmptyListNeitherProbesNorSorts) {
    RecList list;
    ByKey::keyComparisons = 0;
    int32_t pos = 0x5EED;
    EXPECT_EQ(list.findItem(3, &pos), nullptr);
    EXPECT_EQ(pos, 0x5EED);
    EXPECT_EQ(ByKey::keyComparisons, 0);
    list.sort();
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(list.getItem(0), nullptr);
    EXPECT_EQ(list.autoSort(), 1);
}

TEST(SortedPtrList, AddsInOrderCostNoSort) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("1a 2b 2c 3d 3e")) {
        list.addItem(r);
        EXPECT_EQ(list.needSorting(), 0) << "after " << r->key << r->tag;
    }
    ByKey::itemComparisons = 0;
    EXPECT_EQ(list.getItem(0)->tag, 'a');
    EXPECT_EQ(ByKey::itemComparisons, 0);

    list.addItem(recs.make("0f")[0]);
    EXPECT_EQ(list.needSorting(), 1);
    EXPECT_EQ(rawOrder(list), "1a 2b 2c 3d 3e 0f");
    EXPECT_EQ(list.getItem(0)->tag, 'f');
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(list.getNumItems(), 6);
}

TEST(SortedPtrList, ExplicitPositionOnlyMarksTheListUnsorted) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("1a 2b 3c"))
        list.addItem(r);
    list.addItem(recs.make("5x")[0], 0);
    EXPECT_EQ(list.needSorting(), 1);
    EXPECT_EQ(rawOrder(list), "5x 1a 2b 3c");
    EXPECT_EQ(list.getItem(0)->tag, 'a');
    EXPECT_EQ(list.getItem(3)->tag, 'x');
    EXPECT_EQ(list.needSorting(), 0);
}

TEST(SortedPtrList, UncheckedReadSortsToo) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("3a 1b"))
        list.addItem(r);
    EXPECT_EQ(list.getItemUnchecked(0)->tag, 'b');
    EXPECT_EQ(list.needSorting(), 0);
}

// The arrangement of equal keys is what the quicksort with the middle item as
// a fixed pivot produces (worked out by hand); a stable sort or another pivot
// choice arranges them differently.
TEST(SortedPtrList, QuickSortArrangement) {
    struct Row {
        const char* input;
        const char* sorted;
    };
    const Row rows[] = {
        {"3k 1k 2k", "1k 2k 3k"},
        {"2a 1b", "1b 2a"},
        {"1a 2b", "1a 2b"},
        {"1a 1b 1c 1d 1e", "1d 1e 1c 1a 1b"},
        {"2a 1b 2c 1d 2e 1f", "1d 1b 1f 2e 2a 2c"},
        {"3a 1b 2c 3d 1e 2f 3g", "1b 1e 2f 2c 3g 3a 3d"},
        {"5a 4b 3c 2d 1e", "1e 2d 3c 4b 5a"},
        // Ties that tell the middle item (rounded down) as the fixed pivot
        // from the first, the last, the middle rounded up, and a pivot read
        // afresh from the middle slot after each swap.
        {"1a 1b 2c 1d 1e 2f", "1e 1d 1a 1b 2f 2c"},
        {"1a 1b 2c 1d 2e 1f", "1f 1d 1a 1b 2e 2c"},
    };
    for (const Row& row : rows) {
        Records recs;
        RecList list;
        // Appending at an explicit position marks the list unsorted, so even an
        // input already in order goes through the sort.
        for (Rec* r : recs.make(row.input))
            list.addItem(r, list.getNumItems());
        EXPECT_EQ(list.needSorting(), 1) << "input " << row.input;
        list.sort();
        EXPECT_EQ(rawOrder(list), row.sorted) << "input " << row.input;
        EXPECT_EQ(list.needSorting(), 0) << "input " << row.input;
    }
}

TEST(SortedPtrList, BinarySearch) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("50e 10a 40d 20b 30c"))
        list.addItem(r);
    struct Row {
        int key;
        char tag;    // 0: not found
        int32_t pos; // stored index, or the untouched sentinel
    };
    constexpr int32_t kUntouched = 0x5EED;
    const Row rows[] = {
        {10, 'a', 0},        {20, 'b', 1},        {30, 'c', 2},
        {40, 'd', 3},        {50, 'e', 4},        {5, 0, kUntouched},
        {25, 0, kUntouched}, {55, 0, kUntouched}, {-100, 0, kUntouched},
    };
    for (const Row& row : rows) {
        int32_t pos = kUntouched;
        Rec* found = list.findItem(row.key, &pos);
        if (row.tag == 0) {
            EXPECT_EQ(found, nullptr) << "key " << row.key;
        } else {
            ASSERT_NE(found, nullptr) << "key " << row.key;
            EXPECT_EQ(found->tag, row.tag) << "key " << row.key;
        }
        EXPECT_EQ(pos, row.pos) << "key " << row.key;
        EXPECT_EQ(list.findItem(row.key), found) << "key " << row.key << " without pos";
    }
    EXPECT_EQ(list.needSorting(), 0);
}

TEST(SortedPtrList, BinarySearchProbesLogarithmically) {
    std::deque<Rec> store;
    RecList list;
    for (int i = 999; i >= 0; i--) {
        store.push_back(Rec{i * 2, 'r'});
        list.addItem(&store.back());
    }
    list.sort();
    for (const int key : {0, 1, 998, 999, 1998, 1999, -1, 5000}) {
        ByKey::keyComparisons = 0;
        Rec* found = list.findItem(key);
        EXPECT_EQ(found != nullptr, key % 2 == 0 && key >= 0 && key <= 1998) << "key " << key;
        if (found != nullptr) {
            EXPECT_EQ(found->key, key);
        }
        EXPECT_LE(ByKey::keyComparisons, 10) << "key " << key; // ceil(log2(1001))
    }
}

TEST(SortedPtrList, WithAutoSortOffReadsKeepTheOrderAndSearchReports) {
    Records recs;
    RecList list;
    list.setAutoSort(false);
    for (Rec* r : recs.make("1a 2b"))
        list.addItem(r);
    EXPECT_EQ(list.needSorting(), 1); // every add marks the list while auto-sort is off
    list.sort();
    list.addItem(recs.make("0c")[0]);
    EXPECT_EQ(list.getItem(0)->tag, 'a');
    EXPECT_EQ(list.getItem(2)->tag, 'c');
    EXPECT_EQ(list.needSorting(), 1);

    ReportCapture cap;
    int32_t pos = -7;
    Rec* found = list.findItem(0, &pos);
    EXPECT_EQ(cap.texts, (std::vector<std::string>{ReportCapture::text(
                             "must call sort() first if auto-sorting is disabled",
                             "!(!auto_sort && need_sorting)", "bfc/ptrlist", 297)}));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, 'c');
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(rawOrder(list), "0c 1a 2b");

    cap.clear();
    list.sort();
    EXPECT_NE(list.findItem(2), nullptr);
    EXPECT_EQ(cap.count(), 0u);
}

// Turning auto-sorting back on makes reads sort again.
TEST(SortedPtrList, AutoSortTurnedBackOnSortsTheNextRead) {
    Records recs;
    RecList list;
    list.setAutoSort(false);
    for (Rec* r : recs.make("3a 1b 2c"))
        list.addItem(r);
    EXPECT_EQ(list.getItem(0)->tag, 'a');
    list.setAutoSort(true);
    EXPECT_EQ(list.autoSort(), 1);
    EXPECT_EQ(list.getItem(0)->tag, 'b');
    EXPECT_EQ(rawOrder(list), "1b 2c 3a");
    EXPECT_EQ(list.needSorting(), 0);
}

// A list marked unsorted that holds fewer than two items has nothing to
// order: the next read clears the mark without comparing anything, also when
// the list was emptied (its array freed) while marked.
TEST(SortedPtrList, AMarkedListOfOneOrNoItemClearsItsMarkWithoutComparing) {
    Records recs;
    RecList list;
    list.addItem(recs.make("4a")[0], 0);
    EXPECT_EQ(list.needSorting(), 1);
    ByKey::itemComparisons = 0;
    EXPECT_EQ(list.getItem(0)->tag, 'a');
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(ByKey::itemComparisons, 0);

    list.addItem(recs.make("1b")[0], 0);
    EXPECT_EQ(list.needSorting(), 1);
    list.removeAll();
    EXPECT_EQ(list.getItems(), nullptr);
    EXPECT_EQ(list.findItem(1), nullptr);
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(ByKey::itemComparisons, 0);
}

// A null item is reported and kept, as by any list; the order is never asked
// about it, and it does not mark a sorted list.
TEST(SortedPtrList, ANullItemIsReportedAndNeverCompared) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("1a 2b"))
        list.addItem(r);
    ByKey::itemComparisons = 0;
    ReportCapture cap;
    EXPECT_EQ(list.addItem(nullptr), nullptr);
    EXPECT_EQ(cap.texts, (std::vector<std::string>{ReportCapture::text(
                             "can't put NULLs into ptrlists", "item != NULL", "bfc/ptrlist", 90)}));
    EXPECT_EQ(list.getNumItems(), 3);
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(ByKey::itemComparisons, 0);
    EXPECT_EQ(list.getItems()[2], nullptr);
}

// An out-of-order add that cannot grow the array adds nothing and leaves the
// list marked sorted, as it still is.
TEST(SortedPtrList, FailedAddLeavesTheListAndItsMark) {
    std::deque<Rec> store;
    RecList list;
    for (int i = 1; i <= 128; i++) {
        store.push_back(Rec{i, 'r'});
        list.addItem(&store.back());
    }
    Rec low{0, 'z'};
    {
        NoMemory none;
        EXPECT_EQ(list.addItem(&low), nullptr);
    }
    EXPECT_EQ(list.getNumItems(), 128);
    EXPECT_EQ(list.needSorting(), 0);
    EXPECT_EQ(list.getItem(0)->key, 1);
    EXPECT_EQ(list.findItem(0), nullptr);
}

// ---------------------------------------------------------------- one stray item

// By key, then by record address: a total order. Plain leaves the sorting to
// the quicksort; Total declares the order total, which lets the list place a
// single out-of-order append by binary insertion. Both must give one array.
struct ByKeyThenAddress {
    static inline int itemComparisons = 0;
    static int compareItems(const Rec* a, const Rec* b) {
        itemComparisons++;
        if (a->key != b->key)
            return sign(a->key - b->key);
        const auto x = reinterpret_cast<uintptr_t>(a);
        const auto y = reinterpret_cast<uintptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    static int compareKey(int key, const Rec* r) { return sign(key - r->key); }
};
struct TotalByKeyThenAddress : ByKeyThenAddress {
    static constexpr bool kTotalOrder = true;
};
using PlainList = SortedPtrList<Rec, ByKeyThenAddress>;
using TotalList = SortedPtrList<Rec, TotalByKeyThenAddress>;

template <class List> std::vector<const void*> rawArray(const List& list) {
    return std::vector<const void*>(list.getItems(), list.getItems() + list.getNumItems());
}

// An order that leaves ties does not declare itself total, so a low append to
// a list of equal keys still gets the quicksort's arrangement (worked out by
// hand), not the insertion's "0e 1a 1b 1c 1d".
TEST(SortedPtrList, StrayAppendUnderAnOrderWithTiesIsQuickSorted) {
    Records recs;
    RecList list;
    for (Rec* r : recs.make("1a 1b 1c 1d 0e"))
        list.addItem(r);
    EXPECT_EQ(list.needSorting(), 1);
    list.sort();
    EXPECT_EQ(rawOrder(list), "0e 1d 1c 1a 1b");
}

// A sorted list of 1000 items (odd keys) and one append at a time: a low one
// marks the list unsorted, and the next read places it with one pass over
// the items before it (to see that they are in order) and a binary search's
// worth of comparisons, instead of a full sort (whose count is checked too);
// a high one leaves the list sorted.
TEST(SortedPtrList, StrayAppendUnderATotalOrderIsPlacedByBinarySearch) {
    std::deque<Rec> store;
    TotalList total;
    PlainList plain;
    for (int i = 0; i < 1000; i++) {
        store.push_back(Rec{2 * i + 1, 'r'});
        total.addItem(&store.back());
        plain.addItem(&store.back());
    }
    for (const int key : {0, 1000, 1998, 2000}) {
        store.push_back(Rec{key, 's'});
        total.addItem(&store.back());
        plain.addItem(&store.back());
        EXPECT_EQ(total.needSorting(), key < 1999 ? 1 : 0) << "key " << key;
        const int32_t n = total.getNumItems();
        ByKeyThenAddress::itemComparisons = 0;
        Rec* first = total.getItem(0);
        // n - 2 for the pass over the first n - 1 items, ceil(log2(n)) to place the last.
        EXPECT_LE(ByKeyThenAddress::itemComparisons, (n - 2) + 11) << "key " << key;
        EXPECT_EQ(total.needSorting(), 0) << "key " << key;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->key, 0) << "key " << key;
        ByKeyThenAddress::itemComparisons = 0;
        plain.sort();
        if (key < 1999) {
            EXPECT_GT(ByKeyThenAddress::itemComparisons, 4 * n) << "key " << key << ": quicksort";
        }
        EXPECT_EQ(rawArray(total), rawArray(plain)) << "key " << key;
        EXPECT_EQ(total.findItem(key), &store.back()) << "key " << key;
    }
}

// sortStrayLast, for callers that keep every item but the last in order:
// under a total order it places the last item with a binary search's worth
// of comparisons (no pass over the others, which sort() makes: about n) and
// gives the quicksort's array; an item in order leaves nothing to do. Under
// an order with ties it is the quicksort, and a marked list of one item is
// cleared without comparing.
TEST(SortedPtrList, SortStrayLastPlacesTheLastItemByBinarySearchAlone) {
    struct Row {
        int key;
        bool marks; // the add sets need_sorting
    };
    // Against a run of odd keys 1 .. 1999: in front, among the others, equal
    // to one (the address decides), just below the last, and behind it.
    const Row rows[] = {{0, true},   {1000, true}, {1, true},
                        {777, true}, {1998, true}, {2000, false}};
    const auto before = [](const void* a, const void* b) {
        return ByKeyThenAddress::compareItems(static_cast<const Rec*>(a),
                                              static_cast<const Rec*>(b)) < 0;
    };
    std::deque<Rec> store;
    TotalList total;
    PlainList plain;
    for (int i = 0; i < 1000; i++) {
        store.push_back(Rec{2 * i + 1, 'r'});
        total.addItem(&store.back());
        plain.addItem(&store.back());
    }
    for (const Row& row : rows) {
        store.push_back(Rec{row.key, 's'});
        total.addItem(&store.back());
        plain.addItem(&store.back());
        EXPECT_EQ(total.needSorting(), row.marks ? 1 : 0) << "key " << row.key;
        ByKeyThenAddress::itemComparisons = 0;
        total.sortStrayLast();
        // ceil(log2(n)) for n up to 1006 items.
        EXPECT_LE(ByKeyThenAddress::itemComparisons, 10) << "key " << row.key;
        EXPECT_EQ(total.needSorting(), 0) << "key " << row.key;
        plain.sort();
        EXPECT_EQ(rawArray(total), rawArray(plain)) << "key " << row.key;
        const std::vector<const void*> now = rawArray(total);
        EXPECT_TRUE(std::is_sorted(now.begin(), now.end(), before)) << "key " << row.key;
        EXPECT_NE(total.findItem(row.key), nullptr) << "key " << row.key;
    }

    Records recs;
    RecList ties;
    for (Rec* r : recs.make("1a 1b 1c 1d 0e"))
        ties.addItem(r);
    ties.sortStrayLast();
    EXPECT_EQ(rawOrder(ties), "0e 1d 1c 1a 1b");
    EXPECT_EQ(ties.needSorting(), 0);

    TotalList one;
    Rec only{5, 'o'};
    one.addItem(&only, 0); // an explicit position marks even an empty list
    ASSERT_EQ(one.needSorting(), 1);
    ByKeyThenAddress::itemComparisons = 0;
    one.sortStrayLast();
    EXPECT_EQ(ByKeyThenAddress::itemComparisons, 0);
    EXPECT_EQ(one.needSorting(), 0);
    EXPECT_EQ(one.findItem(5), &only);
}

// Items added through the PtrList operations skip the in-order test. Once
// the list is marked unsorted (before them or by a sorted add after them),
// the sort must order the whole array: the shortcut for one stray append must
// not be taken unless every item before the last is in order. Steps: "+K" a
// sorted add of key K, "aK" an append through the PtrList add, "iP:K" an
// insert at P through it, "rP" a removal at P.
TEST(SortedPtrList, AddsThroughThePtrListAreSortedInOnceMarked) {
    struct Row {
        const char* steps;
        const char* sorted; // keys after the sort, in order
    };
    const Row rows[] = {
        {"+16 +256 +80 a512", "16 80 256 512"},
        {"+16 +256 +512 +80 a1024", "16 80 256 512 1024"},
        {"+16 +512 +256 i0:1024", "16 256 512 1024"},
        {"+16 +256 +512 +80 i1:1024 r0", "80 256 512 1024"},
        {"+16 +256 +80 a8 a4", "4 8 16 80 256"},
        // Through the PtrList while the list is marked sorted, out of order;
        // then a sorted add lower than the last item marks it.
        {"+16 +256 a80 +40", "16 40 80 256"},
        {"+16 +256 a8 +4", "4 8 16 256"},
        {"+16 +256 +512 i1:1024 +300", "16 256 300 512 1024"},
        // Removals alone keep what is left of the sorted run sorted.
        {"+16 +256 +512 +80 r1", "16 80 512"},
        {"+16 +256 +512 +80 r3", "16 256 512"},
    };
    for (const Row& row : rows) {
        std::deque<Rec> store;
        TotalList list;
        PtrList<Rec>& plain = list; // the operations without the in-order test
        std::istringstream in(row.steps);
        std::string step;
        while (in >> step) {
            const char op = step[0];
            const std::string rest = step.substr(1);
            if (op == 'r') {
                plain.removeByPos(std::stoi(rest));
                continue;
            }
            const size_t colon = rest.find(':');
            const int key = std::stoi(colon == std::string::npos ? rest : rest.substr(colon + 1));
            store.push_back(Rec{key, 'r'});
            if (op == '+')
                list.addItem(&store.back());
            else if (op == 'a')
                plain.addItem(&store.back());
            else
                plain.addItem(&store.back(), std::stoi(rest.substr(0, colon)));
        }
        EXPECT_EQ(list.needSorting(), 1) << row.steps;
        list.sort();
        std::ostringstream keysNow;
        for (int32_t i = 0; i < list.getNumItems(); i++)
            keysNow << (i == 0 ? "" : " ") << static_cast<const Rec*>(list.getItems()[i])->key;
        EXPECT_EQ(keysNow.str(), row.sorted) << row.steps;
        for (const Rec& r : store) {
            const bool listed = std::find(list.getItems(), list.getItems() + list.getNumItems(),
                                          &r) != list.getItems() + list.getNumItems();
            EXPECT_EQ(list.findItem(r.key), listed ? &r : nullptr)
                << row.steps << ": key " << r.key;
        }
    }
}

// Random runs of appends (most out of order, keys with many ties so that the
// address decides), explicit-position adds, adds through the PtrList (marked
// or not), removals, reads and searches,
// applied alike to a list that may take the shortcut and to one that always
// quicksorts: after every step both hold the same array, the same mark, and
// answer the same, and a read leaves the array ascending (unless an add
// through the PtrList put it out of order while it was marked sorted, and no
// sort has run since).
TEST(SortedPtrList, StrayAppendShortcutGivesTheQuickSortArray) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 rng(seed);
        std::deque<Rec> store;
        TotalList total;
        PlainList plain;
        bool unmarkedDisorder = false;
        for (int step = 0; step < 600; step++) {
            const bool wasMarked = total.needSorting() != 0;
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const unsigned op = rng() % 100;
            const int32_t n = total.getNumItems();
            if (op < 55) {
                store.push_back(Rec{int(rng() % 8), 'r'});
                total.addItem(&store.back());
                plain.addItem(&store.back());
            } else if (op < 60 && n > 0) {
                // The same record again: equal under the order, and identical.
                Rec* again = static_cast<Rec*>(total.getItems()[rng() % uint32_t(n)]);
                total.addItem(again);
                plain.addItem(again);
            } else if (op < 63) {
                // Through the PtrList add, which skips the in-order test:
                // the mark, now or later, must still lead to a fully ordered
                // array.
                if (!wasMarked)
                    unmarkedDisorder = true;
                store.push_back(Rec{int(rng() % 8), 'b'});
                const int32_t pos = rng() % 2 != 0 ? -1 : int32_t(rng() % uint32_t(n + 1));
                static_cast<PtrList<Rec>&>(total).addItem(&store.back(), pos);
                static_cast<PtrList<Rec>&>(plain).addItem(&store.back(), pos);
            } else if (op < 65) {
                store.push_back(Rec{int(rng() % 8), 'p'});
                const int32_t pos = int32_t(rng() % uint32_t(n + 1));
                total.addItem(&store.back(), pos);
                plain.addItem(&store.back(), pos);
            } else if (op < 80 && n > 0) {
                const int32_t pos = int32_t(rng() % uint32_t(n));
                total.removeByPos(pos);
                plain.removeByPos(pos);
            } else if (op < 90) {
                const int32_t index = n > 0 ? int32_t(rng() % uint32_t(n)) : 0;
                EXPECT_EQ(total.getItem(index), plain.getItem(index)) << where;
                if (wasMarked)
                    unmarkedDisorder = false; // the read sorted the whole array
                const std::vector<const void*> now = rawArray(total);
                EXPECT_TRUE(unmarkedDisorder ||
                            std::is_sorted(now.begin(), now.end(),
                                           [](const void* a, const void* b) {
                                               return ByKeyThenAddress::compareItems(
                                                          static_cast<const Rec*>(a),
                                                          static_cast<const Rec*>(b)) < 0;
                                           }))
                    << where;
            } else {
                const int key = int(rng() % 9);
                int32_t totalPos = -99;
                int32_t plainPos = -99;
                EXPECT_EQ(total.findItem(key, &totalPos), plain.findItem(key, &plainPos)) << where;
                EXPECT_EQ(totalPos, plainPos) << where;
            }
            ASSERT_EQ(total.needSorting(), plain.needSorting()) << where;
            ASSERT_EQ(rawArray(total), rawArray(plain)) << where;
            if (wasMarked && total.needSorting() == 0)
                unmarkedDisorder = false; // a sort ran over the whole array
        }
        total.sort();
        plain.sort();
        EXPECT_EQ(rawArray(total), rawArray(plain)) << "seed " << seed << " at the end";
    }
}

} // namespace
