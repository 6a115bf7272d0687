// SortedPtrList: the lazy in-order test, the quicksort with its fixed pivot
// (exact arrangement of equal items), binary search, and auto-sort off.
#include "bfc/ptrlist.h"

#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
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

} // namespace
