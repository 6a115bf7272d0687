// platform/posix atoms: a process-local atom table like Win32's local one.
//
// Names map to values from 0xC000 up; each add of a known name counts one more
// reference and each delete removes one, the entry going when none is left;
// a new name takes the lowest free value. Names of 1 to 255 bytes compare
// without regard to ASCII case (Win32's local table folds no other letters).
// Integer atoms ("#123") have no entry: their value is the number itself.
// The table is shared by the whole process, so it takes a lock.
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

// A name "#" followed by decimal digits asks for an integer atom: it answers
// that number when it lies in 1..0xBFFF and 0 (no atom) otherwise, as Win32
// does. Other names, "#12a" or "#" among them, are ordinary names.
bool integerAtom(const char* name, uint16_t* value) {
    if (name[0] != '#' || name[1] == '\0')
        return false;
    uint32_t number = 0;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        if (number < kFirstAtom)
            number = number * 10 + uint32_t(*p - '0');
    }
    *value = number < kFirstAtom ? uint16_t(number) : 0;
    return true;
}

} // namespace

uint16_t addAtom(const char* name) {
    if (name == nullptr)
        return 0;
    uint16_t integer = 0;
    if (integerAtom(name, &integer))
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
    uint16_t integer = 0;
    if (integerAtom(name, &integer))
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
