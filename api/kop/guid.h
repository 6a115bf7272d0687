// api/kop/guid: the 16-byte identifier of components, services and event
// classes, laid out as Data1 (32 bits), Data2, Data3 (16 bits) and Data4[8],
// and compared as four 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16, "Guid is 16 bytes on every build");

// Word i (0 to 3) of g.
inline uint32_t guidWord(const Guid& g, size_t i) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&g) + 4 * i, sizeof w);
    return w;
}
// Word by word, each read only when the ones before matched: no copy of
// either Guid is made first.
inline bool guidEquals(const Guid& a, const Guid& b) {
    return guidWord(a, 0) == guidWord(b, 0) && guidWord(a, 1) == guidWord(b, 1) &&
           guidWord(a, 2) == guidWord(b, 2) && guidWord(a, 3) == guidWord(b, 3);
}
inline bool operator==(const Guid& a, const Guid& b) {
    return guidEquals(a, b);
}

constexpr Guid INVALID_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
