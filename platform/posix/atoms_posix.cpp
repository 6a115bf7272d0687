// platform/posix atoms: a process-local atom table like Win32's local one.
//
// Names map to values from 0xC000 up; each add of a known name counts one more
// reference and each delete removes one, the entry going when none is left.
// Names compare without regard to case, as Win32 does. A name "#n" with n
// below 0xC000 is an integer atom: its value is n itself and it has no entry.
#include "platform/platform.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t kFirstAtom = 0xC000;
constexpr uint32_t kAtomSlots = 0x10000 - kFirstAtom;
constexpr size_t kMaxAtomName = 255;

struct AtomEntry {
    std::string name; // empty: a free slot
    uint32_t refs = 0;
};

struct AtomTable {
    std::mutex lock;
    std::vector<AtomEntry> slots;
};

AtomTable& table() {
    static AtomTable t;
    return t;
}

unsigned char foldCase(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

bool sameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (foldCase(static_cast<unsigned char>(a[i])) !=
            foldCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// "#123" names an integer atom; answers its value, or 0 when name is not one.
uint16_t integerAtom(const char* name, bool* isInteger) {
    *isInteger = false;
    if (name[0] != '#')
        return 0;
    uint32_t value = 0;
    const char* p = name + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + uint32_t(*p - '0');
        if (value >= 0x10000)
            return 0;
    }
    if (*p != '\0' || p == name + 1)
        return 0;
    *isInteger = true;
    return value < kFirstAtom ? uint16_t(value) : 0;
}

} // namespace

uint16_t addAtom(const char* name) {
    if (name == nullptr)
        return 0;
    bool isInteger = false;
    const uint16_t integer = integerAtom(name, &isInteger);
    if (isInteger)
        return integer;
    const size_t len = std::char_traits<char>::length(name);
    if (len == 0 || len > kMaxAtomName)
        return 0;
    AtomTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    size_t freeSlot = t.slots.size();
    for (size_t i = 0; i < t.slots.size(); ++i) {
        AtomEntry& e = t.slots[i];
        if (e.refs == 0) {
            if (freeSlot == t.slots.size())
                freeSlot = i;
        } else if (sameName(e.name, name)) {
            ++e.refs;
            return uint16_t(kFirstAtom + i);
        }
    }
    if (freeSlot == t.slots.size()) {
        if (t.slots.size() == kAtomSlots)
            return 0;
        t.slots.emplace_back();
    }
    t.slots[freeSlot].name.assign(name, len);
    t.slots[freeSlot].refs = 1;
    return uint16_t(kFirstAtom + freeSlot);
}

void deleteAtom(uint16_t atom) {
    if (atom < kFirstAtom)
        return;
    AtomTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const size_t i = size_t(atom - kFirstAtom);
    if (i >= t.slots.size() || t.slots[i].refs == 0)
        return;
    if (--t.slots[i].refs == 0)
        t.slots[i].name.clear();
}

uint16_t findAtom(const char* name) {
    if (name == nullptr)
        return 0;
    bool isInteger = false;
    const uint16_t integer = integerAtom(name, &isInteger);
    if (isInteger)
        return integer;
    AtomTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.slots.size(); ++i) {
        if (t.slots[i].refs != 0 && sameName(t.slots[i].name, name))
            return uint16_t(kFirstAtom + i);
    }
    return 0;
}

} // namespace platform
