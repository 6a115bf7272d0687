// api/kop/guid: the 16-byte identifier of components, services and event
// classes, laid out as Data1 (32 bits), Data2, Data3 (16 bits) and Data4[8],
// and compared as four 32-bit words.
#pragma once

#include <cstdint>
#include <cstring>

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16, "Guid is 16 bytes on every build");

inline bool guidEquals(const Guid& a, const Guid& b) {
    uint32_t wa[4], wb[4];
    std::memcpy(wa, &a, 16);
    std::memcpy(wb, &b, 16);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}
inline bool operator==(const Guid& a, const Guid& b) {
    return guidEquals(a, b);
}

constexpr Guid INVALID_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
