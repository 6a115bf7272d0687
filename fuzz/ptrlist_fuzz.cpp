// fuzz/ptrlist_fuzz: PtrList and ListSnapshot against a std::vector model.
//
// The input is a sequence of list operations on items from a small pool
// (duplicates and null included), some of them under an injected allocation
// failure. After every operation the list must hold exactly the model's items
// in the model's order, with the slot count the growth rule gives: the
// counts and the positions an operation changed are compared after it, the
// whole array every kFullCheck operations and at the end, so an input costs
// time in proportion to its length. Walks take a snapshot and change the list
// at every step (the same operations); the walk must still visit exactly the
// items listed when it began, in order (or last first), and nothing added
// during it. A second list holds objects of its own, listed more than once
// now and then; deleteAll must destroy each of them once, in the order of
// their first place in the list.
#include "bfc/alloc.h"
#include "bfc/ptrlist.h"
#include "fuzz/support/report_watch.h"
#include "fuzz/support/step_trace.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Item {
    int id;
};

constexpr int kPool = 12;
Item pool[kPool];
constexpr int kFullCheck = 16;
StepTrace stepTrace; // every input's, cleared as each starts

// An object the owning list deletes; it notes the order of destruction.
struct Owned {
    explicit Owned(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Owned() { log.push_back(id); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    std::vector<int>& log;
    int id;
};

struct Harness {
    FuzzedDataProvider& in;
    PtrList<Item> list;
    std::vector<Item*> model;
    int32_t slots = 0; // the model's idea of nslots
    ReportWatch reports;
    StepTrace& trace = stepTrace;
    // Positions [touchedFrom, touchedTo) changed in the last operation.
    int32_t touchedFrom = 0, touchedTo = 0;
    int ops = 0;
    // The owning list and its model; every object in it was made here.
    PtrList<Owned> owning;
    std::vector<Owned*> owningModel;
    std::vector<int> destroyedLog;
    int nextOwned = 0;

    explicit Harness(FuzzedDataProvider& in) : in(in) { trace.clear(); }
    ~Harness() {
        // Objects still listed go back to the harness, each once.
        std::vector<Owned*> distinct;
        for (Owned* o : owningModel)
            if (std::find(distinct.begin(), distinct.end(), o) == distinct.end())
                distinct.push_back(o);
        for (Owned* o : distinct)
            delete o;
    }

    void touch(int32_t from, int32_t to) {
        touchedFrom = std::min(touchedFrom, from);
        touchedTo = std::max(touchedTo, to);
    }

    Item* pickItem() {
        const int k = in.ConsumeIntegralInRange<int>(0, kPool + 1);
        if (k >= kPool) // rarely a null item, which the list reports and stores
            return k == kPool ? nullptr : &pool[0];
        return &pool[k];
    }

    // The counts, and the items from..to (clipped to the list).
    void check(int32_t from, int32_t to) {
        FUZZ_CHECK(list.getNumItems() == int32_t(model.size()), trace.render());
        FUZZ_CHECK(list.getNumSlots() == slots, trace.render());
        FUZZ_CHECK(list.getNumItems() <= list.getNumSlots(), trace.render());
        FUZZ_CHECK((list.getItems() == nullptr) == (slots == 0), trace.render());
        from = std::max(from, int32_t(0));
        to = std::min(to, int32_t(model.size()));
        // A few positions through the lookup; a longer range (a grown array)
        // as one comparison of the array and the lookup at its ends.
        if (int64_t(to) - from <= 4) { // nothing touched: from > to
            for (int32_t i = from; i < to; i++)
                FUZZ_CHECK(list.getItem(i) == model[size_t(i)],
                           trace.render() + " at " + std::to_string(i));
        } else {
            FUZZ_CHECK(std::memcmp(list.getItems() + from, model.data() + from,
                                   size_t(to - from) * sizeof(Item*)) == 0,
                       trace.render() + " " + firstDifference());
            FUZZ_CHECK(list.getItem(from) == model[size_t(from)], trace.render());
            FUZZ_CHECK(list.getItem(to - 1) == model[size_t(to - 1)], trace.render());
        }
        FUZZ_CHECK(list.getItem(-1) == nullptr, trace.render());
        FUZZ_CHECK(list.getItem(int32_t(model.size())) == nullptr, trace.render());
    }
    // The whole of both lists. Their arrays are compared at once: the item
    // by item lookup is checked at the positions each operation touches.
    void check() {
        check(0, 0);
        FUZZ_CHECK(model.empty() || std::memcmp(list.getItems(), model.data(),
                                                model.size() * sizeof(Item*)) == 0,
                   trace.render() + " " + firstDifference());
        FUZZ_CHECK(owning.getNumItems() == int32_t(owningModel.size()), trace.render());
        FUZZ_CHECK(owningModel.empty() || std::memcmp(owning.getItems(), owningModel.data(),
                                                      owningModel.size() * sizeof(Owned*)) == 0,
                   trace.render());
    }
    std::string firstDifference() const {
        for (size_t i = 0; i < model.size(); i++)
            if (list.getItems()[i] != model[i])
                return "at " + std::to_string(i);
        return std::string();
    }

    // The owning list: an add (a new object, or one already listed), a
    // removal of a first occurrence, or deleteAll.
    void ownedStep(bool failing) {
        const int what = in.ConsumeIntegralInRange<int>(0, 5);
        if (what <= 2) {
            Owned* o = nullptr;
            const bool again = what == 2 && !owningModel.empty();
            if (again)
                o = owningModel[in.ConsumeIntegralInRange<size_t>(0, owningModel.size() - 1)];
            else
                o = new Owned(destroyedLog, nextOwned++);
            const int32_t before = owning.getNumItems();
            Owned* got = owning.addItem(o);
            if (owning.getNumItems() == before) {
                FUZZ_CHECK(failing && got == nullptr, trace.render());
                if (!again)
                    delete o;
                return;
            }
            owningModel.push_back(o);
        } else if (what == 3) {
            if (owningModel.empty())
                return;
            Owned* o = owningModel[in.ConsumeIntegralInRange<size_t>(0, owningModel.size() - 1)];
            owning.removeItem(o);
            owningModel.erase(std::find(owningModel.begin(), owningModel.end(), o));
            if (std::find(owningModel.begin(), owningModel.end(), o) == owningModel.end())
                delete o; // no longer listed: back to the harness
        } else {
            std::vector<int> expected;
            for (Owned* o : owningModel)
                if (std::find(expected.begin(), expected.end(), o->id) == expected.end())
                    expected.push_back(o->id);
            destroyedLog.clear();
            owning.deleteAll();
            FUZZ_CHECK(destroyedLog == expected, trace.render() + " deleteAll with duplicates");
            owningModel.clear();
            FUZZ_CHECK(owning.getNumItems() == 0 && owning.getItems() == nullptr, trace.render());
        }
    }

    int32_t modelSearch(const Item* item) const {
        for (size_t i = 0; i < model.size(); i++)
            if (model[i] == item)
                return int32_t(i);
        return -1;
    }

    // One operation on list and model; walks nest only one deep.
    void step(bool insideWalk) {
        // Now and then the operation runs short of memory: one allocation
        // fails, or every one does.
        const int mode = in.ConsumeIntegralInRange<int>(0, 15);
        const bool failing = mode < 2;
        const size_t reportsBefore = reports.total();
        if (failing)
            bfc::allocFailAfter(0, mode == 1);
        const int op = in.ConsumeIntegralInRange<int>(0, insideWalk ? 8 : 11);
        trace.add(" op", op, failing ? "!" : "");
        size_t expectedReports = 0;
        touchedFrom = INT32_MAX;
        touchedTo = INT32_MIN;
        switch (op) {
        case 0:
        case 1: { // add, mostly at the end
            Item* item = pickItem();
            int32_t pos = -1;
            if (op == 1)
                pos = in.ConsumeIntegralInRange<int32_t>(-3, int32_t(model.size()) + 2);
            int32_t increment = 128;
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
                increment = in.ConsumeIntegralInRange<int32_t>(-2, 5);
            expectedReports = (increment <= 0 ? 1 : 0) + (item == nullptr ? 1 : 0);
            const bool full = slots == int32_t(model.size());
            Item* got = list.addItem(item, pos, increment);
            if (list.getNumItems() == int32_t(model.size())) {
                // Only a growth that could not get memory fails, and then the
                // list is as it was and the answer is null.
                FUZZ_CHECK(full && failing && got == nullptr, trace.render());
                break;
            }
            FUZZ_CHECK(got == item, trace.render()); // a null item is stored and answered
            if (full)
                slots += increment > 0 ? increment : 1;
            // Positions outside 0..count append.
            if (pos < 0 || pos > int32_t(model.size()))
                pos = int32_t(model.size());
            model.insert(model.begin() + pos, item);
            touch(pos - 1, pos + 2);
            if (full) // the grown array keeps what it held
                touch(0, int32_t(model.size()));
            break;
        }
        case 2: { // remove by position, in range or not
            const int32_t pos = in.ConsumeIntegralInRange<int32_t>(-2, int32_t(model.size()) + 1);
            list.removeByPos(pos);
            if (pos >= 0 && pos < int32_t(model.size()))
                model.erase(model.begin() + pos);
            touch(pos - 1, pos + 1);
            break;
        }
        case 3:
        case 4: { // remove the first occurrence
            Item* item = pickItem();
            const int32_t got = list.removeItem(item);
            int32_t expected = 0;
            const int32_t at = item != nullptr ? modelSearch(item) : -1;
            if (at >= 0) {
                model.erase(model.begin() + at);
                expected = int32_t(std::count(model.begin(), model.end(), item));
                touch(at - 1, at + 1);
            }
            FUZZ_CHECK(got == expected, trace.render());
            break;
        }
        case 5: { // search
            Item* item = pickItem();
            FUZZ_CHECK(list.searchItem(item) == modelSearch(item), trace.render());
            FUZZ_CHECK(list.haveItem(item) == (modelSearch(item) >= 0 ? 1 : 0), trace.render());
            break;
        }
        case 6: { // make room
            const int32_t n = in.ConsumeIntegralInRange<int32_t>(-3, 400);
            expectedReports = n < 0 ? 1 : 0;
            list.setMinimumSize(n);
            if (n > slots && (!failing || list.getNumSlots() != slots)) {
                slots = n;
                touch(0, int32_t(model.size()));
            }
            break;
        }
        case 7:
        case 8: // a walk inside a walk is not needed: the outer one already
                // changes the list under every snapshot it takes
            if (insideWalk)
                break;
            walk(op == 8);
            break;
        case 9:
            list.removeAll();
            model.clear();
            slots = 0;
            break;
        case 10:
            ownedStep(failing);
            break;
        default: { // many adds in a row, across a growth step
            const int n = in.ConsumeIntegralInRange<int>(1, 300);
            for (int i = 0; i < n; i++) {
                const bool full = slots == int32_t(model.size());
                Item* item = &pool[i % kPool];
                Item* got = list.addItem(item);
                if (got == nullptr) {
                    FUZZ_CHECK(full && failing, trace.render());
                    break;
                }
                FUZZ_CHECK(got == item, trace.render());
                if (full) {
                    slots += 128;
                    touch(0, int32_t(model.size()));
                }
                touch(int32_t(model.size()), int32_t(model.size()) + 1);
                model.push_back(item);
            }
            break;
        }
        }
        bfc::allocFailAfter(-1);
        if (op != 7 && op != 8)
            FUZZ_CHECK(reports.total() - reportsBefore == expectedReports,
                       trace.render() + "\n" + reports.dump());
        if (++ops % kFullCheck == 0)
            check();
        else
            check(touchedFrom, touchedTo);
    }

    void walk(bool reverse) {
        const bool failing = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        bfc::allocFailAfter(failing ? 0 : -1);
        ListSnapshot<Item> snap(list, reverse);
        bfc::allocFailAfter(-1);
        std::vector<Item*> expected = model;
        if (failing)
            expected.clear(); // a snapshot that could not copy holds nothing
        if (reverse)
            std::reverse(expected.begin(), expected.end());
        FUZZ_CHECK(snap.getCount() == int32_t(expected.size()), trace.render());
        std::vector<Item*> seen;
        for (Item* it = snap.current(); !snap.done(); it = snap.next()) {
            seen.push_back(it);
            trace.add(" walk@", int64_t(seen.size()));
            if (in.remaining_bytes() > 0)
                step(true);
        }
        FUZZ_CHECK(snap.current() == nullptr, trace.render());
        FUZZ_CHECK(snap.next() == nullptr, trace.render());
        FUZZ_CHECK(seen == expected, trace.render());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int i = 0; i < kPool; i++)
        pool[i].id = i;
    FuzzedDataProvider in(data, size);
    const int64_t liveBefore = bfc::allocLiveBlocks();
    {
        Harness h(in);
        h.check();
        int steps = 0;
        while (in.remaining_bytes() > 0 && steps++ < 200)
            h.step(false);
        h.check();
    }
    // The list's array went with the list.
    FUZZ_CHECK(bfc::allocLiveBlocks() == liveBefore, std::string());
    return 0;
}
