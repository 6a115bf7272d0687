// bench/scenario: a fixed workload whose instruction counts callgrind takes.
//
// Each section runs a set number of the operations the benchmarks time, on
// data made the same way every run (keys from one allocation sequence, a
// fixed-seed shuffle), so its count repeats exactly from run to run under
// valgrind. Under callgrind, the section's counters are zeroed before it
// runs and dumped after it under the section's name; bench/callgrind-check.sh
// reads those dumps. Outside valgrind the client requests do nothing and the
// program is a quick self-check: every section verifies what its operations
// answered, and the exit status is 1 when any answer was wrong.
#include "api/config/items/cfgitemi.h"
#include "api/kop/component.h"
#include "api/kop/services.h"
#include "bfc/depend.h"
#include "bfc/multimap.h"
#include "bfc/ptrlist.h"
#include "bfc/string/StringW.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const char* section, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "scenario %s: %s\n", section, what);
        failures++;
    }
}

// Runs one section between a zeroing and a named dump of callgrind's counters.
template <class Body> void section(const char* name, Body body) {
    CALLGRIND_ZERO_STATS;
    body(name);
    CALLGRIND_DUMP_STATS_AT(name);
}

constexpr Guid kItemGuid = {
    0xEC398636, 0x8736, 0x46B7, {0xB4, 0xD1, 0x58, 0x1A, 0x91, 0xEF, 0xC1, 0xA1}};

// A configuration service that answers at once and keeps one value.
class QuietConfigService final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case CONFIG_SET_PRIVATE_STRING:
            stores++;
            return 1;
        case CONFIG_GET_PRIVATE_STRING: {
            char16_t* buffer = kop::argPtr<char16_t>(params, 1);
            const int32_t length = kop::argInt(params, 2);
            const char16_t value[] = u"Midnight";
            const int32_t n = std::min<int32_t>(8, length - 1);
            std::memcpy(buffer, value, sizeof(char16_t) * size_t(n));
            buffer[n] = 0;
            kop::storeInt(retval, n);
            return 1;
        }
        case CONFIG_GET_PRIVATE_STRING_LEN:
            kop::storeInt(retval, 8);
            return 1;
        default:
            return 0;
        }
    }
    int32_t stores = 0;
};

std::u16string attributeName(int i) {
    char narrow[32];
    std::snprintf(narrow, sizeof narrow, "theme.%04d", i);
    return std::u16string(narrow, narrow + std::strlen(narrow));
}

std::u16string upper(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    }
    return s;
}

// An item with n host-created attributes and a connected service.
struct ItemFixture {
    explicit ItemFixture(int n) : item(u"Color themes", kItemGuid) {
        configService = &service;
        for (int i = 0; i < n; i++) {
            const std::u16string name = attributeName(i);
            callWithDefault(dispatcher(), CfgItem::MSG_ADD_ATTRIBUTE, 0, name.c_str(), u"Default");
        }
        last = upper(attributeName(n - 1));
    }
    ~ItemFixture() {
        item.deregisterAllAttributes();
        configService = nullptr;
    }
    DispatchObject* dispatcher() { return static_cast<CfgItem*>(&item); }

    QuietConfigService service;
    CfgItemI item;
    std::u16string last;
};

struct Item {
    int64_t payload;
};

class CountingViewer final : public DependentViewer {
public:
    int32_t viewerCallback(DispatchObject*, const Guid*, int32_t kind, int32_t, int32_t, void*,
                           int32_t) override {
        if (kind == Dependent::DEPENDENT_EVENT)
            events++;
        return 1;
    }
    int32_t events = 0;
};

class Watched final : public Dependent {
public:
    void* queryInterface(const Guid&) override { return nullptr; }
};

} // namespace

int main() {
    // Everything the sections work on is made before the first section, in
    // one order, so heap addresses (and with them the map's key order) are
    // the same on every run.
    std::vector<std::unique_ptr<Item>> pool;
    pool.reserve(4096);
    for (int i = 0; i < 4096; i++)
        pool.push_back(std::make_unique<Item>(Item{i}));
    std::vector<Item*> shuffled;
    shuffled.reserve(pool.size());
    for (auto& p : pool)
        shuffled.push_back(p.get());
    std::mt19937 rng(12345);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);

    section("dispatch-420", [](const char* name) {
        int64_t sum = 0;
        for (int32_t i = 0; i < 100000; i++)
            sum += callWithDefault(theComponent, Component::MSG_MESSAGE_420, -1, i, 2);
        expect(sum == 0, name, "message 420 answers 0");
    });

    {
        ItemFixture f(16);
        section("cfg-820-setdata-16", [&f](const char* name) {
            int32_t ok = 0;
            for (int i = 0; i < 10000; i++)
                ok += callWithDefault(f.dispatcher(), CfgItem::MSG_SET_DATA, 0, f.last.c_str(),
                                      u"Sunset");
            expect(ok == 10000 && f.service.stores == 10000, name, "every value stored");
        });
        section("cfg-800-datalen-16", [&f](const char* name) {
            int64_t total = 0;
            for (int i = 0; i < 10000; i++)
                total +=
                    callWithDefault(f.dispatcher(), CfgItem::MSG_GET_DATA_LEN, 0, f.last.c_str());
            expect(total == 80000, name, "the service's length comes back");
        });
        section("cfg-830-840-16", [&f](const char* name) {
            int32_t ok = 0;
            for (int i = 0; i < 2000; i++) {
                ok += callWithDefault(f.dispatcher(), CfgItem::MSG_ADD_ATTRIBUTE, 0, u"THEME.9999",
                                      u"Default");
                ok += callWithDefault(f.dispatcher(), CfgItem::MSG_REMOVE_ATTRIBUTE, 0,
                                      u"theme.9999");
            }
            expect(ok == 4000 && f.item.attributeCount() == 16, name, "added and removed");
        });
    }
    {
        ItemFixture f(256);
        section("cfg-810-getdata-256", [&f](const char* name) {
            char16_t buffer[32];
            int64_t total = 0;
            for (int i = 0; i < 1000; i++)
                total += callWithDefault(f.dispatcher(), CfgItem::MSG_GET_DATA, 0, f.last.c_str(),
                                         buffer, 32);
            expect(total == 8000 && buffer[0] == u'M', name, "the stored value comes back");
        });
        section("cfg-700-miss-256", [&f](const char* name) {
            int64_t total = 0;
            for (int i = 0; i < 1000; i++)
                total += callWithDefault(f.dispatcher(), CfgItem::MSG_ATTRIBUTE_TYPE, -1, u"none");
            expect(total == 0, name, "an unknown name has type 0");
        });
    }

    section("ptrlist-4096", [&shuffled](const char* name) {
        PtrList<Item> list;
        for (Item* it : shuffled)
            list.addItem(it);
        int64_t found = 0;
        for (int i = 0; i < 200; i++)
            found += list.searchItem(shuffled[size_t(4095 - i)]);
        for (int i = 0; i < 200; i++) {
            Item* front = list.getItem(0);
            list.removeItem(front);
            list.addItem(front);
        }
        int64_t sum = 0;
        for (int w = 0; w < 20; w++) {
            ListSnapshot<Item> snap(list);
            for (Item* it = snap.current(); !snap.done(); it = snap.next())
                sum += it->payload;
        }
        expect(list.getNumItems() == 4096 && sum == 20 * int64_t(4095) * 4096 / 2, name,
               "every item walked");
        expect(found == 200 * 4095 - 199 * 200 / 2, name, "searches find their items");
    });

    section("ptrlist-walk-empty", [](const char* name) {
        PtrList<Item> list;
        int32_t visited = 0;
        for (int w = 0; w < 10000; w++) {
            ListSnapshot<Item> snap(list);
            for (Item* it = snap.current(); !snap.done(); it = snap.next())
                visited += it != nullptr ? 1 : 0;
        }
        expect(visited == 0, name, "nothing to visit");
    });

    section("multimap-256", [&shuffled](const char* name) {
        MultiMap<Item, Item> map;
        for (int i = 0; i < 256; i++)
            map.addValue(shuffled[size_t(i)], shuffled[size_t(i) + 256]);
        int32_t hits = 0;
        for (int round = 0; round < 10; round++) {
            for (int i = 0; i < 256; i++) {
                Item* v = nullptr;
                hits +=
                    map.valueAt(shuffled[size_t(i)], 0, &v) != 0 && v == shuffled[size_t(i) + 256];
            }
        }
        int32_t removed = 0;
        for (int i = 0; i < 256; i++)
            removed += map.removeKey(shuffled[size_t(i)], false);
        expect(hits == 2560 && removed == 256, name, "every key holds its value");
    });

    // The map's destructor with every key still in it, as multimap.add pays
    // it: one value listed under all the keys, which the map does not own.
    // The maps are filled before the section, so its count is the
    // destruction alone.
    {
        Item shared{-1};
        const int64_t liveBefore = bfc::allocLiveBlocks();
        std::vector<std::unique_ptr<MultiMap<Item, Item>>> maps;
        int32_t keys = 0;
        for (int round = 0; round < 10; round++) {
            maps.push_back(std::make_unique<MultiMap<Item, Item>>());
            for (int i = 0; i < 256; i++)
                maps.back()->addValue(shuffled[size_t(i)], &shared);
            keys += maps.back()->getNumKeys();
        }
        section("multimap-256-destroy", [&maps](const char*) { maps.clear(); });
        expect(keys == 2560 && shared.payload == -1 && bfc::allocLiveBlocks() == liveBefore,
               "multimap-256-destroy", "every map held its keys and gave its blocks back");
    }

    section("stringw", [](const char* name) {
        int64_t chars = 0;
        for (int i = 0; i < 5000; i++) {
            StringW path;
            chars += path.printf(u"%sdata/%s.xml", u"C:\\Program Files\\Host\\Components\\hw\\",
                                 u"Big Bento Modern");
            StringW s(u"Color themes");
            s.append(u"/segment");
            s.prepend(u"config:");
            chars += s.getLength();
        }
        expect(chars == int64_t(5000) * (61 + 27), name, "texts have their lengths");
    });

    section("notify-8", [](const char* name) {
        Watched dependent;
        CountingViewer viewers[8];
        for (CountingViewer& v : viewers)
            dependent.registerViewer(&v, 1);
        static const Guid eventClass = {
            0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};
        char16_t text[] = u"Color themes";
        for (int i = 0; i < 10000; i++)
            dependent.notifyViewers(&eventClass, 300, 0, text, 0);
        for (CountingViewer& v : viewers)
            dependent.registerViewer(&v, 0);
        int64_t events = 0;
        for (const CountingViewer& v : viewers)
            events += v.events;
        expect(events == 80000, name, "every viewer told every event");
    });

    if (failures != 0)
        return 1;
    std::printf("scenario: every section answered as expected\n");
    return 0;
}
