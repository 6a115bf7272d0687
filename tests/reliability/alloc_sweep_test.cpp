// tests/reliability/alloc_sweep_test: every allocation of the container and
// string operations fails once (and, in a second pass, from there on), and
// each operation either completes or leaves its object as it was: no crash,
// no write through null, no leak, and the object still works afterwards.
#include "bfc/alloc.h"
#include "bfc/depend.h"
#include "bfc/memblock.h"
#include "bfc/multimap.h"
#include "bfc/ptrlist.h"
#include "bfc/std.h"
#include "bfc/string/StringW.h"
#include "tests/reliability/support/sweep.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A null value and an empty text both come back as an empty u16string, so the checks treat a
// string without a value and one holding no characters alike. The result is a copy, so it stays
// valid when s changes afterwards.
std::u16string textOf(const StringW& s) {
    return s.getValue() != nullptr ? std::u16string(s.getValue()) : std::u16string();
}

// ---------------------------------------------------------------- strings

struct StringRow {
    const char* name;
    const char16_t* initial; // null: an empty string
    // Runs once on a reference string with no failure armed and then on a new string in each sweep
    // run, so it must depend on nothing but its argument.
    std::function<void(StringW&)> op;
    // printf formats into the estimate's block first: when the text outgrew
    // it and the larger block cannot be had, the start of the text stays.
    bool mayCut = false;
};

// Gives 3 + 300 = 303 characters, more than the 260 of Windows' MAX_PATH, for the appendPath row
// whose text outgrows the platform's buffer.
std::u16string longDir() {
    return u"C:/" + std::u16string(300, u'd');
}

// The parameter is the sweep's mode: false fails a single allocation, true fails that one and
// those after it.
class StringSweep : public ::testing::TestWithParam<bool> {};

// Each row is tried first without failures to learn its result, then swept. Once a failure was
// hit, the string may hold its old text, the full result or, in rows that allow it, a cut result.
// Without a hit the full result is required.
TEST_P(StringSweep, EachOperationIsWholeOrNotAtAll) {
    // The row that uses this keeps only the pointer from c_str(), so the string has to outlive the
    // rows; a temporary in the row's initializer would leave the pointer dangling.
    static const std::u16string dir = longDir();
    // Some rows read from the string they change: in "prefix-tail" the source starts at offset 7,
    // just past "prefix-", inside the text being replaced. The row "%9s|" pads "ab" to nine
    // characters and adds the bar, ten in all.
    const std::vector<StringRow> rows = {
        {"setValue on empty", nullptr, [](StringW& s) { s.setValue(u"hello"); }},
        {"setValue longer", u"ab", [](StringW& s) { s.setValue(u"a much longer text"); }},
        {"setValue shorter", u"a much longer text", [](StringW& s) { s.setValue(u"ab"); }},
        {"setValue from inside the block", u"prefix-tail",
         [](StringW& s) { s.setValue(s.getValue() + 7); }},
        {"assignCount on empty", nullptr, [](StringW& s) { s.assignCount(u"abcdef", 3); }},
        {"assignCount over text", u"old", [](StringW& s) { s.assignCount(u"abcdef", 5); }},
        {"appendCount", u"body", [](StringW& s) { s.appendCount(u"xyz", 2); }},
        {"appendCount on empty", nullptr, [](StringW& s) { s.appendCount(u"xyz", 9); }},
        {"append", u"body", [](StringW& s) { s.append(u"-tail"); }},
        {"append own text", u"twice", [](StringW& s) { s.append(s.getValue()); }},
        {"prepend", u"body", [](StringW& s) { s.prepend(u"pre-"); }},
        {"prepend on empty", nullptr, [](StringW& s) { s.prepend(u"pre-"); }},
        {"printf on empty", nullptr, [](StringW& s) { s.printf(u"%s-%d", u"a", 5); }},
        {"printf over short text", u"x",
         [](StringW& s) { s.printf(u"%sdata/%s.xml", u"C:\\hue\\", u"Classic"); }},
        {"printf past the estimate", nullptr, [](StringW& s) { s.printf(u"%9s|", u"ab"); }, true},
        {"printf into a long text", u"a text longer than the estimate",
         [](StringW& s) { s.printf(u"%c", u'z'); }},
        // A join that cannot be had keeps the slashes of the present text.
        {"appendPath", u"C:/dir/", [](StringW& s) { s.appendPath(u"file.xml"); }},
        {"appendPath on empty", nullptr, [](StringW& s) { s.appendPath(u"a/b"); }},
        {"appendPath past the platform's buffer", dir.c_str(),
         [](StringW& s) { s.appendPath(u"file.xml"); }},
        {"normalizeSlashes", u"a/b\\c/", [](StringW& s) { s.normalizeSlashes(); }},
    };
    const bool every = GetParam();
    ReportCapture reports; // the estimate's overflow report is expected
    for (const StringRow& row : rows) {
        // What the operation gives when memory is there.
        StringW reference(row.initial);
        // The expected text comes from the operation itself, run before any failure is armed. The
        // sweep therefore checks that failures do not bend the result; it does not check the
        // result against a written-out text.
        row.op(reference);
        const std::u16string expected = textOf(reference);
        const std::u16string before = row.initial != nullptr ? row.initial : u"";

        sweep::run(std::string("StringW ") + row.name, every, [&](sweep::Injector& inj) {
            StringW s(row.initial);
            // The string is built before arming, so the failure can fall on the operation but not
            // on the setup.
            inj.arm();
            row.op(s);
            inj.disarm();
            const std::u16string got = textOf(s);
            // A cut text must be a non-empty prefix of the full one. For "%9s|" the first eight
            // characters pass, but eight others do not, and neither does a text longer than
            // expected. An empty result is not counted here; it passes as the old text if the row
            // began empty.
            const bool cut =
                row.mayCut && !got.empty() && expected.compare(0, got.size(), got) == 0;
            // hit() is asked after disarm() and tells whether the armed failure was reached. A hit
            // does not oblige the operation to fail, since it may still complete, so the full text
            // is accepted in both branches.
            if (inj.hit())
                EXPECT_TRUE(got == before || got == expected || cut) << row.name;
            else
                EXPECT_TRUE(got == expected) << row.name;
            // The string still works: its text can be replaced and extended.
            s.setValue(u"after");
            // Both calls run disarmed, so a wrong text here means the failed operation left the
            // string in a state that later calls cannot work with.
            s.append(u"!");
            EXPECT_TRUE(textOf(s) == u"after!") << row.name;
        });
        // A failed EXPECT does not leave the lambda or the loop. This ends the test at the first
        // row with a failure, so later rows do not bury its messages.
        if (HasFailure())
            return;
    }
}

// A constructor has no result to report failure with, so a failed one must show as an empty
// string. There is no earlier text to fall back on, and a partial text such as "hel" is refused
// even after a hit.
TEST_P(StringSweep, ConstructionGivesTheTextOrAnEmptyString) {
    const bool every = GetParam();
    // Built before anything is armed, so the copy row meets failures in the copying and not in
    // making its source.
    const StringW source(u"source text");
    struct Row {
        const char* name;
        std::function<StringW()> make;
        std::u16string expected;
    };
    const std::vector<Row> rows = {
        {"from text", [] { return StringW(u"hello"); }, u"hello"},
        {"copy", [&] { return StringW(source); }, u"source text"},
        {"formatted", [] { return StringW::formatted(u"%s=%d", u"k", 7); }, u"k=7"},
    };
    for (const Row& row : rows) {
        sweep::run(
            std::string("StringW construction ") + row.name, every, [&](sweep::Injector& inj) {
                inj.arm();
                StringW s = row.make();
                inj.disarm();
                const std::u16string got = textOf(s);
                EXPECT_TRUE(got == row.expected || (inj.hit() && s.isempty() == 1)) << row.name;
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, StringSweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Every" : "Once"; });

// ---------------------------------------------------------------- lists

struct Item {
    int id;
};

// Copies the pointers in list order. Being separate from the list, the copy can be held from
// before an add and compared with the list after it.
std::vector<Item*> itemsOf(const PtrListBase& list) {
    std::vector<Item*> out;
    out.reserve(size_t(list.getNumItems()));
    for (int32_t i = 0; i < list.getNumItems(); i++)
        out.push_back(static_cast<Item*>(list.getItem(i)));
    return out;
}

class ListSweep : public ::testing::TestWithParam<bool> {
protected:
    // The lists hold pointers into this array. Addresses rise with the index, which the sorted
    // test relies on. The largest prefill is 256, so items 298 and 299 are in no prefill and serve
    // as the extra items.
    Item pool[300];
    void SetUp() override {
        for (int i = 0; i < 300; i++)
            pool[i].id = i;
    }
    // ASSERT_EQ returns from this helper alone, so after a failed add the calling test still goes
    // on. It is called before arming, when adds are expected to succeed.
    void fill(PtrList<Item>& list, int n) {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(list.addItem(&pool[i]), &pool[i]);
    }
};

// A null from addItem must mean that nothing changed, neither the items nor the slot count. A
// non-null result must be the item itself, found at the requested place.
TEST_P(ListSweep, AddsAndGrowthKeepTheListWhole) {
    struct Row {
        const char* name;
        int prefill; // items added before the failing add
        // A negative position puts the item at the end; otherwise it is the index the item gets,
        // and those from there on move up by one.
        int32_t pos;
    };
    // The first add allocates the array; the 129th grows it to 256 slots.
    const Row rows[] = {{"first add", 0, -1},
                        {"add into a free slot", 5, -1},
                        {"129th add", 128, -1},
                        {"129th add at the front", 128, 0},
                        {"257th add in the middle", 256, 100}};
    for (const Row& row : rows) {
        sweep::run(std::string("PtrList ") + row.name, GetParam(), [&](sweep::Injector& inj) {
            PtrList<Item> list;
            fill(list, row.prefill);
            const std::vector<Item*> before = itemsOf(list);
            // Kept to show that a failed growth does not leave a new capacity behind: a full list
            // of 128 slots must still report 128.
            const int32_t slotsBefore = list.getNumSlots();
            Item* extra = &pool[299];
            inj.arm();
            Item* got = list.addItem(extra, row.pos);
            inj.disarm();
            if (got == nullptr) {
                EXPECT_TRUE(inj.hit()) << row.name;
                EXPECT_EQ(itemsOf(list), before) << row.name;
                EXPECT_EQ(list.getNumSlots(), slotsBefore) << row.name;
            } else {
                std::vector<Item*> expected = before;
                // With 256 items and position 100, the extra item lands between pool[99] and
                // pool[100], and the list ends with 257 items.
                expected.insert(row.pos < 0 ? expected.end() : expected.begin() + row.pos, extra);
                EXPECT_EQ(got, extra);
                EXPECT_EQ(itemsOf(list), expected) << row.name;
            }
            // Still usable: another add, a removal and a search.
            EXPECT_EQ(list.addItem(&pool[298]), &pool[298]);
            // pool[298] was in no prefill, so its sole place is the end. After a whole add to 128
            // items it is the 130th, at index 129; after a failed one it is the 129th, at index
            // 128.
            EXPECT_EQ(list.searchItem(&pool[298]), list.getNumItems() - 1);
            list.removeItem(&pool[298]);
        });
    }
}

TEST_P(ListSweep, RoomAndSnapshots) {
    sweep::run("PtrList setMinimumSize", GetParam(), [&](sweep::Injector& inj) {
        PtrList<Item> list;
        fill(list, 3);
        inj.arm();
        list.setMinimumSize(1000);
        inj.disarm();
        // Three items leave the list at 128 slots. Asking for 1000 gives exactly 1000 or, after a
        // hit, leaves 128; a size in between is not accepted.
        EXPECT_TRUE(list.getNumSlots() == 1000 || (inj.hit() && list.getNumSlots() == 128));
        EXPECT_EQ(itemsOf(list), std::vector<Item*>({&pool[0], &pool[1], &pool[2]}));
    });
    for (bool reverse : {false, true}) {
        sweep::run(reverse ? "ListSnapshot reversed" : "ListSnapshot", GetParam(),
                   [&](sweep::Injector& inj) {
                       PtrList<Item> list;
                       fill(list, 200);
                       inj.arm();
                       ListSnapshot<Item> snap(list, reverse);
                       inj.disarm();
                       std::vector<Item*> seen;
                       // current() is read before done() is asked, but its value is not used once
                       // done() is true. A snapshot that holds nothing must therefore be done from
                       // the start, or the walk would collect an item that is not there.
                       for (Item* it = snap.current(); !snap.done(); it = snap.next())
                           seen.push_back(it);
                       std::vector<Item*> expected = itemsOf(list);
                       if (reverse)
                           std::reverse(expected.begin(), expected.end());
                       // A snapshot that could not copy holds nothing at all.
                       EXPECT_TRUE(seen == expected || (inj.hit() && seen.empty()));
                   });
    }
}

// Orders items by their address, so the pool index decides: &pool[0] sorts before &pool[1] and
// compares as -1. The key is an item address too, which is why both functions compare in the same
// way.
struct ByAddress {
    static int compareItems(const Item* a, const Item* b) { return a < b ? -1 : (a > b ? 1 : 0); }
    static int compareKey(const Item* key, const Item* item) {
        return key < item ? -1 : (key > item ? 1 : 0);
    }
};

// Items 1 to 128 go in by rising address, which keeps the list in order and fills its 128 slots.
// Adding pool[0] then needs both a growth and a sort, so a failed growth must not leave the
// sorting mark set.
TEST_P(ListSweep, SortedListAddAtGrowth) {
    sweep::run("SortedPtrList add out of order at growth", GetParam(), [&](sweep::Injector& inj) {
        SortedPtrList<Item, ByAddress> list;
        for (int i = 1; i <= 128; i++)
            ASSERT_EQ(list.addItem(&pool[i]), &pool[i]);
        ASSERT_EQ(list.needSorting(), 0);
        inj.arm();
        Item* got = list.addItem(&pool[0]);
        inj.disarm();
        // A failed add leaves the mark as it was; a whole one marks the list.
        EXPECT_EQ(list.needSorting(), got != nullptr ? 1 : 0);
        EXPECT_EQ(list.getNumItems(), got != nullptr ? 129 : 128);
        EXPECT_EQ(list.findItem(&pool[0]) != nullptr, got != nullptr);
        // pool[0] sorts before the others, so after a whole add it must be first once the list has
        // been sorted. The sorting mark is checked before findItem and getItem, because by this
        // point the sort has to have happened.
        EXPECT_EQ(list.getItem(0), got != nullptr ? &pool[0] : &pool[1]);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, ListSweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Every" : "Once"; });

// ---------------------------------------------------------------- maps

struct Value {
    virtual ~Value() { destroyed++; }
    // Shared by all runs and not set back to zero, so a test compares the difference between two
    // readings.
    static int destroyed;
};
int Value::destroyed = 0;

class MapSweep : public ::testing::TestWithParam<bool> {
protected:
    // All four hold 0, yet the tests expect them to be different keys, so the map has to tell keys
    // apart by address and not by value.
    int keys[4] = {};
};

// addValue gives 0 on failure and otherwise the value's pointer as an integer. On failure the map
// must keep its key count and must not own the new value.
TEST_P(MapSweep, AddValueIsWholeOrNotAtAll) {
    struct Row {
        const char* name;
        int presetKeys;   // keys that already have one value
        int presetValues; // values already under key 0
    };
    const Row rows[] = {{"new key in an empty map", 0, 0},
                        {"new key next to others", 3, 1},
                        {"existing key", 1, 1},
                        {"existing key at its list's growth", 1, 128}};
    for (const Row& row : rows) {
        sweep::run(
            std::string("MultiMap addValue ") + row.name, GetParam(), [&](sweep::Injector& inj) {
                MultiMap<int, Value> map;
                std::vector<Value*> owned;
                auto add = [&](const int* key) {
                    owned.push_back(new Value);
                    ASSERT_NE(map.addValue(key, owned.back()), 0);
                };
                for (int k = 1; k < row.presetKeys; k++)
                    add(&keys[k]);
                for (int v = 0; v < row.presetValues; v++)
                    add(&keys[0]);
                const int32_t keysBefore = map.getNumKeys();
                // Allocated before arming, so a failure belongs to the map. The map owns it once
                // addValue succeeds; until then it is the test's to delete.
                Value* extra = new Value;
                owned.push_back(extra);
                inj.arm();
                const intptr_t got = map.addValue(&keys[0], extra);
                inj.disarm();
                Value* found = nullptr;
                // The index the new value gets when it is appended: 0 for a key without values,
                // 128 for a key that has 128 already.
                const int32_t at = row.presetValues;
                if (got == 0) {
                    EXPECT_TRUE(inj.hit());
                    // A new key whose value could not be stored must not stay behind with an empty
                    // list; the count would then be one too high.
                    EXPECT_EQ(map.getNumKeys(), keysBefore);
                    EXPECT_EQ(map.valueAt(&keys[0], at, &found), 0);
                } else {
                    EXPECT_EQ(got, reinterpret_cast<intptr_t>(extra));
                    EXPECT_EQ(map.getNumKeys(), row.presetValues > 0 ? keysBefore : keysBefore + 1);
                    EXPECT_EQ(map.valueAt(&keys[0], at, &found), 1);
                    EXPECT_EQ(found, extra);
                }
                // The other keys keep their values.
                for (int k = 1; k < row.presetKeys; k++)
                    EXPECT_EQ(map.valueAt(&keys[k], 0, &found), 1);
                // Every key goes, its values destroyed with it.
                const int destroyedBefore = Value::destroyed;
                // Sums what removeKey returns and expects it to equal the number of values
                // destroyed. Asking for all four keys also covers those that were not added. After
                // a whole add to a key with 128 values the sum is 129.
                int listed = 0;
                for (int k = 0; k < 4; k++)
                    listed += map.removeKey(&keys[k], true);
                EXPECT_EQ(Value::destroyed - destroyedBefore, listed);
                EXPECT_EQ(map.getNumKeys(), 0);
                // Done after the destroyed count was compared, since this destructor raises the
                // count as well.
                if (got == 0)
                    delete extra; // never taken over
            });
    }
}

TEST_P(MapSweep, ListForKeyCreates) {
    sweep::run("MultiMap listForKey create", GetParam(), [&](sweep::Injector& inj) {
        MultiMap<int, Value> map;
        inj.arm();
        PtrList<Value>* list = map.listForKey(&keys[1], true);
        inj.disarm();
        EXPECT_EQ(map.getNumKeys(), list != nullptr ? 1 : 0);
        // Looking the key up without creating must give the same list, or null if the creation
        // failed, so that no half-made entry remains.
        EXPECT_EQ(map.listForKey(&keys[1], false), list);
        map.removeKey(&keys[1], true);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, MapSweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Every" : "Once"; });

// ---------------------------------------------------------------- memory

class MemorySweep : public ::testing::TestWithParam<bool> {};

TEST_P(MemorySweep, BlocksKeepTheirContents) {
    const bool every = GetParam();
    static const unsigned char kBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sweep::run("memResizeZeroFill growth", every, [&](sweep::Injector& inj) {
        auto* block = static_cast<unsigned char*>(memAllocZeroed(8));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, kBytes, 8);
        inj.arm();
        // The result goes into its own variable, because on null the old block still belongs to
        // the caller and must be freed through block. On success only grown may be used and freed.
        auto* grown = static_cast<unsigned char*>(memResizeZeroFill(block, 4000));
        inj.disarm();
        if (grown == nullptr) {
            // Neither growth nor the fallback could be had: the old block
            // stands, contents and capacity as they were.
            EXPECT_TRUE(inj.hit());
            EXPECT_EQ(std::memcmp(block, kBytes, 8), 0);
            EXPECT_EQ(memCapacity(block), 8u);
            memFree(block);
            return;
        }
        EXPECT_EQ(std::memcmp(grown, kBytes, 8), 0);
        EXPECT_EQ(memCapacity(grown), 4000u);
        bool zero = true;
        // Bytes 0 to 7 are the old contents; the 3992 bytes from index 8 to 3999 are new and must
        // read as zero.
        for (int i = 8; i < 4000; i++)
            zero = zero && grown[i] == 0;
        EXPECT_TRUE(zero) << "the growth is zero-filled";
        memFree(grown);
    });
    sweep::run("MemBlock copy and growth", every, [&](sweep::Injector& inj) {
        MemBlock source(6, "abcdef");
        ASSERT_EQ(source.getSize(), 6);
        inj.arm();
        MemBlock copy(source);
        // Growth is tried only on a copy that got its bytes. A failure while copying thus gives
        // size 0, and a failure while growing gives a null result with the size still 6.
        void* grown = copy.getSize() > 0 ? copy.setSize(600) : nullptr;
        inj.disarm();
        // The copy holds the bytes or nothing; a failed growth keeps the copy.
        if (copy.getSize() == 0) {
            EXPECT_TRUE(inj.hit());
            EXPECT_EQ(copy.getMemory(), nullptr);
        } else {
            EXPECT_EQ(std::memcmp(copy.getMemory(), "abcdef", 6), 0);
            EXPECT_EQ(copy.getSize(), grown != nullptr ? 600 : 6);
        }
        // The copy must have a block of its own: neither growing it nor failing to may touch the
        // source.
        EXPECT_EQ(std::memcmp(source.getMemory(), "abcdef", 6), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, MemorySweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Every" : "Once"; });

// ---------------------------------------------------------------- viewers

struct CountingViewer : DispatchObject {
    int added = 0, events = 0, deleted = 0;
    int32_t dispatch(int32_t msg, void*, void** params, int32_t nparams) override {
        // The count is checked before params[2] is read, so a message with fewer parameters is
        // turned away without reading past its array.
        if (msg != 10 || nparams != 7)
            return 0;
        // Kind 0 counts as added and 1000 as an event; any other kind counts as deleted.
        const int32_t kind = kop::argInt(params, 2);
        (kind == 0 ? added : kind == 1000 ? events : deleted)++;
        return 1;
    }
};

const Guid kEventClass = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

class ViewerSweep : public ::testing::TestWithParam<bool> {};

TEST_P(ViewerSweep, RegistrationAndEventsSurviveFailures) {
    sweep::run("Dependent first registration", GetParam(), [&](sweep::Injector& inj) {
        // Declared outside the inner block so that it outlives dep, whose destruction sends the
        // viewer its deletion notice.
        CountingViewer v;
        {
            Dependent dep;
            inj.arm();
            dep.registerViewer(&v, 1);
            inj.disarm();
            // The registration's outcome is read from the list itself. The list may be null if it
            // could not be made, so that is checked first.
            const bool listed = dep.getViewerList() != nullptr && dep.getViewerList()->haveItem(&v);
            // A viewer is told it was added exactly when it is listed.
            EXPECT_EQ(v.added, listed ? 1 : 0);
            EXPECT_TRUE(listed || inj.hit());
            dep.notifyViewers(&kEventClass, 5, 0, nullptr, 0);
            EXPECT_EQ(v.events, listed ? 1 : 0);
            // Registering again without failures always works.
            dep.registerViewer(&v, 1);
            EXPECT_TRUE(dep.getViewerList() != nullptr && dep.getViewerList()->haveItem(&v));
        }
        // Where the first registration took, the viewer was registered twice; it must still hear
        // of the deletion once.
        EXPECT_EQ(v.deleted, 1);
    });
    // Both viewers are registered before arming, so the failure falls on the delivery alone.
    sweep::run("Dependent event delivery", GetParam(), [&](sweep::Injector& inj) {
        CountingViewer a, b;
        Dependent dep;
        dep.registerViewer(&a, 1);
        dep.registerViewer(&b, 1);
        inj.arm();
        dep.notifyViewers(&kEventClass, 5, 0, nullptr, 0);
        inj.disarm();
        // Both viewers hear the event, or (the walk's copy could not be
        // made) neither does; the list itself is untouched.
        EXPECT_EQ(a.events, b.events);
        EXPECT_TRUE(a.events == 1 || inj.hit());
        dep.notifyViewers(&kEventClass, 6, 0, nullptr, 0);
        // The second event is sent without failures and must reach both. Each count is then 2 if
        // the first event got through and 1 if it did not.
        EXPECT_EQ(b.events, a.events);
        EXPECT_EQ(dep.getViewerList()->getNumItems(), 2);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, ViewerSweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Every" : "Once"; });

} // namespace
