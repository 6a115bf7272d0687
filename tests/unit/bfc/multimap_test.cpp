// MultiMap: values per key in add order, unique adds, key removal with and
// without the values, the pair order, the destructor, and adds when memory
// runs out.
#include "bfc/multimap.h"

#include "bfc/alloc.h"
#include "tests/support/report_capture.h"
#include "tests/unit/bfc/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using bfc_test::Counted;
using bfc_test::Counts;
using bfc_test::FailurePoint;
using bfc_test::Value;

using Map = MultiMap<char, Value>;

// Keys at rising addresses.
char keys[8];

// Put in a result slot before a call, to see that the call left it alone.
Value sentinelValue;
Value* const kSentinel = &sentinelValue;

std::vector<Value*> valuesOf(Map& map, const char* key) {
    std::vector<Value*> out;
    const PtrList<Value>* list = map.listForKey(key, false);
    out.reserve(list != nullptr ? size_t(list->getNumItems()) : 0);
    Value* v = kSentinel;
    for (int32_t i = 0; map.valueAt(key, i, &v) != 0; i++)
        out.push_back(v);
    return out;
}

TEST(MultiMap, ValuesStayInAddOrder) {
    Value x;
    Value y;
    Map map;
    EXPECT_EQ(map.addValue(&keys[1], &x), reinterpret_cast<intptr_t>(&x));
    EXPECT_EQ(map.addValue(&keys[1], &y), reinterpret_cast<intptr_t>(&y));
    Value* v = kSentinel;
    EXPECT_EQ(map.valueAt(&keys[1], 0, &v), 1);
    EXPECT_EQ(v, &x);
    EXPECT_EQ(map.valueAt(&keys[1], 1, &v), 1);
    EXPECT_EQ(v, &y);
    v = kSentinel;
    EXPECT_EQ(map.valueAt(&keys[1], 2, &v), 0);
    EXPECT_EQ(map.valueAt(&keys[1], -1, &v), 0);
    EXPECT_EQ(v, kSentinel);
    EXPECT_EQ(map.getNumKeys(), 1);
}

TEST(MultiMap, AbsentKeysCreateNothing) {
    Value x;
    Map map;
    map.addValue(&keys[2], &x);
    bfc::allocCountReset();
    Value* v = kSentinel;
    EXPECT_EQ(map.valueAt(&keys[3], 0, &v), 0);
    EXPECT_EQ(v, kSentinel);
    EXPECT_EQ(map.removeKey(&keys[3], true), 0);
    EXPECT_EQ(map.listForKey(&keys[3], false), nullptr);
    EXPECT_EQ(map.getNumKeys(), 1);
    EXPECT_EQ(bfc::allocCount(), 0);

    Map empty;
    EXPECT_EQ(empty.valueAt(&keys[0], 0, &v), 0);
    EXPECT_EQ(empty.removeKey(&keys[0], false), 0);
    EXPECT_EQ(empty.getNumKeys(), 0);
}

TEST(MultiMap, ListForKeyCreatesOneTypedListPerKey) {
    Value x;
    Map map;
    PtrList<Value>* list = map.listForKey(&keys[4], true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getNumItems(), 0);
    EXPECT_EQ(map.getNumKeys(), 1);
    EXPECT_EQ(map.listForKey(&keys[4], true), list);
    EXPECT_EQ(map.listForKey(&keys[4], false), list);
    EXPECT_EQ(map.getNumKeys(), 1);
    list->addItem(&x);
    EXPECT_EQ(valuesOf(map, &keys[4]), (std::vector<Value*>{&x}));
}

TEST(MultiMap, RemoveKeyWithValuesDestroysThem) {
    Counts counts;
    Counts other;
    Map map;
    map.addValue(&keys[1], new Counted(counts, 1));
    map.addValue(&keys[1], new Counted(counts, 2));
    Counted kept(other, 3);
    map.addValue(&keys[2], &kept);

    EXPECT_EQ(map.removeKey(&keys[1], true), 2);
    EXPECT_EQ(counts.destroyed, 2);
    EXPECT_EQ(map.getNumKeys(), 1);
    EXPECT_EQ(valuesOf(map, &keys[1]), std::vector<Value*>{});
    EXPECT_EQ(map.removeKey(&keys[1], true), 0);
    EXPECT_EQ(counts.destroyed, 2);

    EXPECT_EQ(valuesOf(map, &keys[2]), (std::vector<Value*>{&kept}));
    EXPECT_EQ(map.removeKey(&keys[2], false), 1);
    EXPECT_EQ(other.destroyed, 0);
    EXPECT_EQ(map.getNumKeys(), 0);
}

// A value whose destructor notes its id and what the map still holds then.
struct Noting : Value {
    Noting(std::vector<std::string>& log, Map& map, int id) : log(log), map(map), id(id) {}
    ~Noting() override {
        Value* v = kSentinel;
        const bool keyThere = map.listForKey(&keys[1], false) != nullptr;
        log.push_back(std::to_string(id) + (keyThere ? " key listed" : " key gone") +
                      (map.valueAt(&keys[1], 0, &v) != 0 ? " value found" : ""));
    }
    Noting(const Noting&) = delete;
    Noting& operator=(const Noting&) = delete;
    std::vector<std::string>& log;
    Map& map;
    int id;
};

// removeKey with the values: the key goes before its values are destroyed,
// the values go in list order, a value listed twice under the key is
// destroyed once (and still counted twice in the answer), and a value that
// another key also lists stays alive until the last such key is removed.
TEST(MultiMap, RemoveKeyDestroysEachValueOnceAfterTheKeyIsGone) {
    std::vector<std::string> log;
    Map map;
    auto* a = new Noting(log, map, 1);
    auto* b = new Noting(log, map, 2);
    auto* shared = new Noting(log, map, 3);
    for (Value* v : {static_cast<Value*>(a), static_cast<Value*>(b), static_cast<Value*>(a),
                     static_cast<Value*>(shared), static_cast<Value*>(b)})
        ASSERT_NE(map.addValue(&keys[1], v), 0);
    ASSERT_NE(map.addValue(&keys[2], shared), 0);
    ASSERT_NE(map.addValue(&keys[3], shared), 0);

    EXPECT_EQ(map.removeKey(&keys[1], true), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"1 key gone", "2 key gone"}));
    EXPECT_EQ(valuesOf(map, &keys[2]), (std::vector<Value*>{shared}));

    log.clear();
    EXPECT_EQ(map.removeKey(&keys[2], true), 1);
    EXPECT_TRUE(log.empty()) << "still listed under another key";
    EXPECT_EQ(map.removeKey(&keys[3], true), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"3 key gone"}));
    EXPECT_EQ(map.getNumKeys(), 0);
}

// A value listed more than once under the removed key and also under another
// one stays alive with every one of its entries under the removed key gone;
// the last key that lists it destroys it, once.
TEST(MultiMap, AValueListedTwiceUnderTheRemovedKeyLivesOnUnderAnother) {
    std::vector<std::string> log;
    Map map;
    auto* twice = new Noting(log, map, 1);
    auto* alone = new Noting(log, map, 2);
    for (Value* v :
         {static_cast<Value*>(twice), static_cast<Value*>(alone), static_cast<Value*>(twice)})
        ASSERT_NE(map.addValue(&keys[1], v), 0);
    ASSERT_NE(map.addValue(&keys[4], twice), 0);

    EXPECT_EQ(map.removeKey(&keys[1], true), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"2 key gone"}));
    EXPECT_EQ(valuesOf(map, &keys[4]), (std::vector<Value*>{twice}));
    log.clear();
    EXPECT_EQ(map.removeKey(&keys[4], true), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"1 key gone"}));
    EXPECT_EQ(map.getNumKeys(), 0);
}

TEST(MultiMap, UniqueAddSkipsAValueAlreadyThere) {
    Value v;
    Value w;
    Map map;
    map.addValue(&keys[0], &v);
    EXPECT_EQ(map.addValue(&keys[0], &v, true), 1);
    EXPECT_EQ(valuesOf(map, &keys[0]), (std::vector<Value*>{&v}));
    EXPECT_EQ(map.addValue(&keys[0], &w, true), reinterpret_cast<intptr_t>(&w));
    EXPECT_EQ(map.addValue(&keys[0], &v), reinterpret_cast<intptr_t>(&v));
    EXPECT_EQ(valuesOf(map, &keys[0]), (std::vector<Value*>{&v, &w, &v}));
    // The same value under another key is another entry.
    EXPECT_EQ(map.addValue(&keys[1], &v, true), reinterpret_cast<intptr_t>(&v));
    EXPECT_EQ(map.getNumKeys(), 2);
}

// A null value is a caller error the list reports, and then stores like any
// other: the key and its one value stay.
TEST(MultiMap, ANullValueIsReportedAndKept) {
    ReportCapture reports;
    Map map;
    map.addValue(&keys[2], nullptr);
    EXPECT_EQ(reports.texts,
              std::vector<std::string>{ReportCapture::text("can't put NULLs into ptrlists",
                                                           "item != NULL", "bfc/ptrlist", 90)});
    EXPECT_EQ(map.getNumKeys(), 1);
    EXPECT_EQ(map.removeKey(&keys[2], false), 1);

    // Removed with its values while another key stays: the null destroys
    // nothing, and the other key keeps its own.
    Value kept;
    map.addValue(&keys[2], nullptr);
    map.addValue(&keys[3], &kept);
    EXPECT_EQ(map.removeKey(&keys[2], true), 1);
    EXPECT_EQ(valuesOf(map, &keys[3]), (std::vector<Value*>{&kept}));
    EXPECT_EQ(map.removeKey(&keys[3], false), 1);
}

// Keys added against address order make the pairs unsorted; every lookup
// still finds its own key, before and after removals.
TEST(MultiMap, KeysInAnyOrderAreFound) {
    Value values[8];
    Map map;
    const int order[] = {7, 3, 5, 0, 6, 1, 4, 2};
    for (const int k : order)
        map.addValue(&keys[k], &values[k]);
    EXPECT_EQ(map.getNumKeys(), 8);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(valuesOf(map, &keys[k]), (std::vector<Value*>{&values[k]})) << "key " << k;

    EXPECT_EQ(map.removeKey(&keys[5], false), 1);
    EXPECT_EQ(map.removeKey(&keys[0], false), 1);
    map.addValue(&keys[5], &values[0]);
    for (int k = 0; k < 8; k++) {
        std::vector<Value*> expected;
        if (k == 5)
            expected = {&values[0]};
        else if (k != 0)
            expected = {&values[k]};
        EXPECT_EQ(valuesOf(map, &keys[k]), expected) << "key " << k;
    }
    EXPECT_EQ(map.getNumKeys(), 7);
}

// Many keys in shuffled address order, with removals and re-adds between
// the adds: every key answers exactly its own values, in add order, as a
// std::multimap kept alongside does.
TEST(MultiMap, ManyShuffledKeysMatchAStandardMultimap) {
    static char manyKeys[300];
    Value values[4];
    std::vector<int> order(std::size(manyKeys));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(20261222);
    std::shuffle(order.begin(), order.end(), rng);

    Map map;
    std::multimap<const char*, Value*> model;
    for (size_t step = 0; step < order.size(); step++) {
        const char* key = &manyKeys[order[step]];
        Value* value = &values[step % std::size(values)];
        ASSERT_EQ(map.addValue(key, value), reinterpret_cast<intptr_t>(value)) << "step " << step;
        model.emplace(key, value);
        if (step % 7 == 3) {
            // Drop an earlier key now and then; some come back below.
            const char* gone = &manyKeys[order[rng() % (step + 1)]];
            EXPECT_EQ(map.removeKey(gone, false), int32_t(model.count(gone))) << "step " << step;
            model.erase(gone);
        }
        if (step % 5 == 1) {
            const char* again = &manyKeys[order[rng() % (step + 1)]];
            map.addValue(again, value);
            model.emplace(again, value);
        }
    }
    size_t keysInModel = 0;
    for (const char& k : manyKeys) {
        const auto range = model.equal_range(&k);
        std::vector<Value*> expected;
        for (auto it = range.first; it != range.second; ++it)
            expected.push_back(it->second);
        keysInModel += expected.empty() ? 0 : 1;
        EXPECT_EQ(valuesOf(map, &k), expected) << "key " << (&k - manyKeys);
    }
    EXPECT_EQ(size_t(map.getNumKeys()), keysInModel);
}

TEST(MultiMap, NullResultSlotIsReportedAndNothingStored) {
    Value x;
    Map map;
    map.addValue(&keys[0], &x);
    ReportCapture cap;
    EXPECT_EQ(map.valueAt(&keys[0], 0, nullptr), 0);
    EXPECT_EQ(map.valueAt(&keys[6], 0, nullptr), 0);
    const std::string report = ReportCapture::text("pptr != NULL", "bfc/multimap", 21);
    EXPECT_EQ(cap.texts, (std::vector<std::string>{report, report}));
}

// Keys still in the map when it goes: their lists and pairs are released
// (the heap blocks come back; the leak checker watches the objects), their
// values are not the map's to destroy.
TEST(MultiMap, DestructorReleasesListsButNotValues) {
    Counts counts;
    std::deque<Counted> values;
    const int64_t live = bfc::allocLiveBlocks();
    {
        Map map;
        for (int k = 0; k < 4; k++) {
            values.emplace_back(counts, k);
            map.addValue(&keys[3 - k], &values.back());
            map.addValue(&keys[3 - k], &values.back());
        }
        EXPECT_GT(bfc::allocLiveBlocks(), live);
    }
    EXPECT_EQ(bfc::allocLiveBlocks(), live);
    EXPECT_EQ(counts.destroyed, 0);
}

TEST(MultiMap, ConstructionAllocatesNothing) {
    bfc::allocCountReset();
    Map map;
    EXPECT_EQ(bfc::allocCount(), 0);
    EXPECT_EQ(map.getNumKeys(), 0);
}

TEST(MultiMapPairOrder, ByKeyAddressThenRecordAddress) {
    MultiMapPair pairs[3] = {{&keys[1], nullptr}, {&keys[1], nullptr}, {&keys[2], nullptr}};
    struct Row {
        const char* name;
        const MultiMapPair* a;
        const MultiMapPair* b;
        int expected;
    };
    const Row rows[] = {
        {"lower key first", &pairs[1], &pairs[2], -1},
        {"higher key after", &pairs[2], &pairs[0], 1},
        {"same key, lower record", &pairs[0], &pairs[1], -1},
        {"same key, higher record", &pairs[1], &pairs[0], 1},
        {"same record", &pairs[1], &pairs[1], 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MultiMapPairOrder::compareItems(row.a, row.b), row.expected) << row.name;

    EXPECT_EQ(MultiMapPairOrder::compareKey(&keys[0], &pairs[0]), -1);
    EXPECT_EQ(MultiMapPairOrder::compareKey(&keys[1], &pairs[1]), 0);
    EXPECT_EQ(MultiMapPairOrder::compareKey(&keys[3], &pairs[2]), 1);
}

// Keys are addresses compared as unsigned numbers, so one with the top bit
// set comes after every other and is found like any other. The map never
// reads through a key, so made-up addresses serve.
// An address that points at nothing: only compared, never read through.
const char* madeUpKey(uintptr_t address) {
    return reinterpret_cast<const char*>(address); // NOLINT(performance-no-int-to-ptr)
}

TEST(MultiMap, KeysWithTheTopAddressBitSet) {
    constexpr uintptr_t kTop = uintptr_t(1) << (sizeof(void*) * 8 - 1);
    const uintptr_t raw[] = {kTop | 0x40, 0x10,    kTop, ~uintptr_t(0) & ~uintptr_t(3),
                             0x7F0,       kTop - 4};
    std::vector<const char*> ks;
    for (uintptr_t r : raw)
        ks.push_back(madeUpKey(r));

    const MultiMapPair high{ks[0], nullptr};
    const MultiMapPair low{ks[1], nullptr};
    EXPECT_EQ(MultiMapPairOrder::compareItems(&high, &low), 1);
    EXPECT_EQ(MultiMapPairOrder::compareItems(&low, &high), -1);
    EXPECT_EQ(MultiMapPairOrder::compareKey(ks[2], &low), 1);
    EXPECT_EQ(MultiMapPairOrder::compareKey(ks[5], &high), -1);

    Value values[6];
    Map map;
    for (size_t i = 0; i < ks.size(); i++)
        ASSERT_NE(map.addValue(ks[i], &values[i]), 0) << "key " << i;
    for (size_t i = 0; i < ks.size(); i++) {
        Value* v = kSentinel;
        EXPECT_EQ(map.valueAt(ks[i], 0, &v), 1) << "key " << i;
        EXPECT_EQ(v, &values[i]) << "key " << i;
    }
    Value* v = kSentinel;
    EXPECT_EQ(map.valueAt(madeUpKey(kTop | 0x20), 0, &v), 0);
    EXPECT_EQ(v, kSentinel);
    for (size_t i = 0; i < ks.size(); i++)
        EXPECT_EQ(map.removeKey(ks[i], false), 1) << "key " << i;
}

// The 129th key makes the pair array grow; with each allocation of that add
// failing in turn, the map either holds the new key with its value or is as
// it was, and every earlier key keeps its value.
TEST(MultiMap, ThePairArrayGrowsUnderEveryAllocationFailure) {
    static char many[129];
    Value values[129];
    for (int64_t n = 0; n < bfc_test::kMaxFailurePoints; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        Map map;
        // Added from the highest address down, so the pairs also need sorting.
        for (int k = 127; k >= 0; k--)
            ASSERT_NE(map.addValue(&many[k + 1], &values[k + 1]), 0);
        const int64_t live = bfc::allocLiveBlocks();
        bool hit = false;
        intptr_t got = 0;
        {
            FailurePoint point(n);
            got = map.addValue(&many[0], &values[0]);
            hit = point.disarm();
        }
        if (got == 0) {
            EXPECT_TRUE(hit);
            EXPECT_EQ(map.getNumKeys(), 128);
            EXPECT_EQ(map.listForKey(&many[0], false), nullptr);
            EXPECT_EQ(bfc::allocLiveBlocks(), live) << "a failed add keeps nothing";
        } else {
            EXPECT_EQ(got, reinterpret_cast<intptr_t>(&values[0]));
            EXPECT_EQ(map.getNumKeys(), 129);
        }
        for (int k = 0; k <= 128; k++) {
            if (got == 0 && k == 0)
                continue;
            EXPECT_EQ(valuesOf(map, &many[k]), (std::vector<Value*>{&values[k]})) << "key " << k;
        }
        for (int k = 0; k <= 128; k++)
            map.removeKey(&many[k], false);
        if (!hit) {
            EXPECT_NE(got, 0);
            return;
        }
    }
    FAIL() << "the add never completed";
}

// Values added under several keys with the Nth allocation failing, N upward:
// the map holds exactly the values whose add answered them, in order, no key
// without values, and nothing leaks.
TEST(MultiMap, AddsUnderEveryAllocationFailure) {
    Value values[3];
    const int64_t live = bfc::allocLiveBlocks();
    for (int64_t n = 0; n < bfc_test::kMaxFailurePoints; n++) {
        bool hit = false;
        {
            Map map;
            std::map<int, std::vector<Value*>> expected;
            int failures = 0;
            {
                FailurePoint point(n);
                for (const int k : {4, 2, 6, 0}) {
                    for (Value& v : values) {
                        if (map.addValue(&keys[k], &v) == reinterpret_cast<intptr_t>(&v))
                            expected[k].push_back(&v);
                        else
                            failures++;
                    }
                }
                hit = point.disarm();
            }
            EXPECT_EQ(failures, hit ? 1 : 0) << "step " << n;
            EXPECT_EQ(map.getNumKeys(), int32_t(expected.size())) << "step " << n;
            for (int k = 0; k < 8; k++)
                EXPECT_EQ(valuesOf(map, &keys[k]), expected[k]) << "step " << n << " key " << k;
        }
        EXPECT_EQ(bfc::allocLiveBlocks(), live) << "step " << n;
        if (!hit)
            return;
    }
    FAIL() << "the operation never completed";
}

} // namespace
