// fuzz/sortedlist_fuzz: SortedPtrList against a model of its array.
//
// The model mirrors the list's physical array and its "needs sorting" mark:
// adds append (or insert at an explicit position) and set the mark by the
// in-order rule; reads with auto-sorting on, sort() and findItem sort the
// model with the same total order and clear it. After every operation the
// array, the mark and the answers must match. Items carry small keys with
// many duplicates, so the tie-break by address and the binary search over
// equal keys are exercised; the same item may be listed twice. The order is
// declared total, so the list may place a single stray item by insertion:
// items added through the base PtrList operations (which skip the in-order
// test) must still end up in order once the list is marked unsorted, before
// them or after; where every item but the last is in order, the sort for
// callers that keep it so (sortStrayLast) must give the same array. While
// such an add has left the list out of order and unmarked, the model expects
// no order and no search result. Some operations run out of memory. The
// counts, the mark and the answers are compared after every operation, the
// whole array every kFullCheck operations and at the end.
#include "bfc/alloc.h"
#include "bfc/ptrlist.h"
#include "fuzz/support/report_watch.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Item {
    int key;
};

// Items by key, then by address; a key against an item by key alone.
struct ItemOrder {
    static constexpr bool kTotalOrder = true;
    static int compareItems(const Item* a, const Item* b) {
        if (a->key != b->key)
            return a->key < b->key ? -1 : 1;
        const auto pa = reinterpret_cast<uintptr_t>(a);
        const auto pb = reinterpret_cast<uintptr_t>(b);
        return pa == pb ? 0 : (pa < pb ? -1 : 1);
    }
    static int compareKey(const int& key, const Item* item) {
        return key == item->key ? 0 : (key < item->key ? -1 : 1);
    }
};

constexpr int kPool = 16;
constexpr int kKeys = 6;
Item pool[kPool];
constexpr int kFullCheck = 16;

const char* const kUnsortedSearch =
    "\"must call sort() first if auto-sorting is disabled\"\nExpression: !(!auto_sort && "
    "need_sorting)\nFile: bfc/ptrlist\nLine: 297\n";

struct Harness {
    FuzzedDataProvider& in;
    SortedPtrList<Item, ItemOrder> list;
    std::vector<Item*> model;
    int32_t needSorting = 0;
    bool autoSort = true;
    // A base add put the array out of order while it was marked sorted, and
    // no sort has run since.
    bool unmarkedDisorder = false;
    ReportWatch reports;
    std::string trace;
    int ops = 0;

    explicit Harness(FuzzedDataProvider& in) : in(in) {}

    void sortModel() {
        if (needSorting == 0)
            return;
        std::sort(model.begin(), model.end(),
                  [](const Item* a, const Item* b) { return ItemOrder::compareItems(a, b) < 0; });
        needSorting = 0;
        unmarkedDisorder = false;
    }

    // Whether model[0 .. n-2] ascend, as sortStrayLast requires.
    bool allButLastAscend() const {
        for (size_t i = 1; i + 1 < model.size(); i++) {
            if (ItemOrder::compareItems(model[i - 1], model[i]) > 0)
                return false;
        }
        return true;
    }

    void checkCounts() {
        FUZZ_CHECK(list.getNumItems() == int32_t(model.size()), trace);
        FUZZ_CHECK(list.needSorting() == needSorting, trace);
        FUZZ_CHECK(list.autoSort() == (autoSort ? 1 : 0), trace);
    }
    void check() {
        checkCounts();
        void** items = list.getItems();
        for (size_t i = 0; i < model.size(); i++)
            FUZZ_CHECK(items[i] == model[i], trace + " at " + std::to_string(i));
        if (needSorting == 0 && !unmarkedDisorder) {
            for (size_t i = 1; i < model.size(); i++)
                FUZZ_CHECK(ItemOrder::compareItems(model[i - 1], model[i]) <= 0, trace);
        }
    }

    void step() {
        const int mode = in.ConsumeIntegralInRange<int>(0, 15);
        const bool failing = mode < 2;
        if (failing)
            bfc::allocFailAfter(0, mode == 1);
        const size_t reportsBefore = reports.total();
        size_t expectedReports = 0;
        const int op = in.ConsumeIntegralInRange<int>(0, 12);
        trace += " op" + std::to_string(op) + (failing ? "!" : "");
        switch (op) {
        case 0:
        case 1:
        case 2: { // add, now and then at an explicit position
            Item* item = &pool[in.ConsumeIntegralInRange<int>(0, kPool - 1)];
            int32_t pos = -1;
            if (op == 2)
                pos = in.ConsumeIntegralInRange<int32_t>(0, int32_t(model.size()));
            const int32_t unsorted =
                (needSorting != 0 || pos != -1 || !autoSort ||
                 (!model.empty() && ItemOrder::compareItems(item, model.back()) < 0))
                    ? 1
                    : 0;
            Item* got = list.addItem(item, pos);
            if (got == nullptr) {
                // No room could be had: the list and its mark are as they were.
                FUZZ_CHECK(failing && list.getNumItems() == int32_t(model.size()), trace);
                break;
            }
            FUZZ_CHECK(got == item, trace);
            if (pos >= 0)
                model.insert(model.begin() + pos, item);
            else
                model.push_back(item);
            needSorting = unsorted;
            break;
        }
        case 3: { // read by index, in range or not
            const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, int32_t(model.size()));
            Item* got = list.getItem(index);
            if (autoSort)
                sortModel();
            Item* expected =
                index >= 0 && index < int32_t(model.size()) ? model[size_t(index)] : nullptr;
            FUZZ_CHECK(got == expected, trace);
            break;
        }
        case 4: { // read a valid index without the range check
            if (model.empty())
                break;
            const auto index = in.ConsumeIntegralInRange<int32_t>(0, int32_t(model.size()) - 1);
            Item* got = list.getItemUnchecked(index);
            if (autoSort)
                sortModel();
            FUZZ_CHECK(got == model[size_t(index)], trace);
            break;
        }
        case 5:
            // Every other time, when the array allows it, the sort for callers
            // that keep all but the last item in order.
            if (ops % 2 == 1 && allButLastAscend())
                list.sortStrayLast();
            else
                list.sort();
            sortModel();
            break;
        case 6:
        case 7: { // binary search; the index slot keeps its sentinel when nothing is found
            const int key = in.ConsumeIntegralInRange<int>(-1, kKeys);
            if (!autoSort && needSorting != 0)
                expectedReports = 1;
            int32_t pos = 0x5EED;
            Item* got = list.findItem(key, &pos);
            sortModel();
            if (unmarkedDisorder) {
                // The search may miss an item, but what it finds is real.
                FUZZ_CHECK(got == nullptr
                               ? pos == 0x5EED
                               : got->key == key && pos >= 0 && pos < int32_t(model.size()) &&
                                     model[size_t(pos)] == got,
                           trace);
                break;
            }
            const bool present = std::any_of(model.begin(), model.end(),
                                             [key](const Item* it) { return it->key == key; });
            if (!present) {
                FUZZ_CHECK(got == nullptr && pos == 0x5EED, trace);
                break;
            }
            FUZZ_CHECK(got != nullptr && got->key == key, trace);
            FUZZ_CHECK(pos >= 0 && pos < int32_t(model.size()) && model[size_t(pos)] == got, trace);
            break;
        }
        case 8:
            autoSort = in.ConsumeBool();
            list.setAutoSort(autoSort);
            break;
        case 9: { // removals keep whatever order the array has
            const int32_t pos = in.ConsumeIntegralInRange<int32_t>(-1, int32_t(model.size()));
            list.removeByPos(pos);
            if (pos >= 0 && pos < int32_t(model.size()))
                model.erase(model.begin() + pos);
            break;
        }
        case 10: {
            Item* item = &pool[in.ConsumeIntegralInRange<int>(0, kPool - 1)];
            list.removeItem(item);
            auto at = std::find(model.begin(), model.end(), item);
            if (at != model.end())
                model.erase(at);
            break;
        }
        case 11: { // the base class's add skips the in-order test and the mark
            Item* item = &pool[in.ConsumeIntegralInRange<int>(0, kPool - 1)];
            int32_t pos = -1;
            if (in.ConsumeBool())
                pos = in.ConsumeIntegralInRange<int32_t>(0, int32_t(model.size()));
            // While the list is sorted, such an add leaves it out of order
            // and unmarked (an append in order keeps it sorted), until a
            // later add marks it.
            const bool inOrder =
                pos == -1 && (model.empty() || ItemOrder::compareItems(model.back(), item) <= 0);
            PtrList<Item>& base = list;
            const int32_t before = list.getNumItems();
            base.addItem(item, pos);
            if (list.getNumItems() == before) {
                FUZZ_CHECK(failing, trace);
                break;
            }
            if (pos >= 0)
                model.insert(model.begin() + pos, item);
            else
                model.push_back(item);
            if (needSorting == 0 && !inOrder)
                unmarkedDisorder = true;
            break;
        }
        default: { // a snapshot copies the array as it stands, sorted or not
            bfc::allocFailAfter(-1);
            ListSnapshot<Item> snap(list);
            std::vector<Item*> seen;
            for (Item* it = snap.current(); !snap.done(); it = snap.next())
                seen.push_back(it);
            FUZZ_CHECK(seen == model, trace);
            break;
        }
        }
        bfc::allocFailAfter(-1);
        FUZZ_CHECK(reports.total() - reportsBefore == expectedReports,
                   trace + "\n" + reports.dump());
        FUZZ_CHECK(reports.total() == reports.count(kUnsortedSearch), trace + reports.dump());
        if (++ops % kFullCheck == 0)
            check();
        else
            checkCounts();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Keys are spread over the pool so that address order and key order
    // disagree.
    for (int i = 0; i < kPool; i++)
        pool[i].key = (i * 5) % kKeys;
    const int64_t liveBefore = bfc::allocLiveBlocks();
    {
        Harness h(in);
        int steps = 0;
        while (in.remaining_bytes() > 0 && steps++ < 300)
            h.step();
        h.check();
        h.list.sort();
        h.sortModel();
        h.check();
    }
    FUZZ_CHECK(bfc::allocLiveBlocks() == liveBefore, std::string());
    return 0;
}
