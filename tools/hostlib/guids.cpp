// tools/hostlib/guids: the known identifiers and their text form.
#include "tools/hostlib/guids.h"

#include <cstdio>

namespace hostlib {

// Row n must stand at index n - 1, because serviceByRow() computes the index and does not search
// the row field. The k...ServiceRow constants in the header depend on the same numbering.
const ServiceGuid kServiceGuids[kServiceCount] = {
    {1,
     "appService",
     {0x23B96771, 0x09D7, 0x46D3, {0x9A, 0xE2, 0x20, 0xDC, 0xEA, 0x6C, 0x86, 0xEA}}},
    {2,
     "callbackService",
     {0x57B7A1B6, 0x700E, 0x44FF, {0x9C, 0xB0, 0x70, 0xB9, 0x2B, 0xAF, 0x39, 0x59}}},
    {3, "service3", {0x000CF46E, 0x4DF6, 0x4A43, {0xBB, 0xE7, 0x40, 0xE7, 0xA3, 0xEA, 0x02, 0xED}}},
    {4,
     "configService",
     {0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}}},
    {5, "service5", {0x703ECC7C, 0xB3D8, 0x4E1E, {0xB8, 0xB5, 0xA7, 0x56, 0x3D, 0x9D, 0x6F, 0x30}}},
    {6, "service6", {0x1FCA9C7E, 0x5923, 0x4B9C, {0x89, 0x06, 0x0F, 0x8C, 0x33, 0x1D, 0xF2, 0x1C}}},
    {7, "service7", {0xE357E736, 0x4967, 0x4279, {0xB9, 0x48, 0x50, 0x73, 0xA1, 0x86, 0xF5, 0x65}}},
    {8, "service8", {0xC1251318, 0xA6F5, 0x4CD2, {0x91, 0x42, 0xA4, 0xCE, 0xAA, 0x08, 0xB8, 0x46}}},
    {9, "service9", {0x3130D81C, 0xAE1F, 0x4954, {0x97, 0x65, 0x69, 0x84, 0x73, 0xB6, 0x27, 0xB0}}},
    {10,
     "service10",
     {0xABB8FBC7, 0x6255, 0x4D41, {0xAC, 0xAB, 0xD3, 0xD6, 0x1D, 0xDD, 0x74, 0xEE}}},
    {11,
     "windowService",
     {0x038A3567, 0x1530, 0x4062, {0xBA, 0x87, 0xCC, 0xB4, 0xF0, 0x1D, 0xA3, 0xE9}}},
    {12,
     "service12",
     {0x87D2391B, 0xC928, 0x4A49, {0x8E, 0x0B, 0xD4, 0x7C, 0x04, 0x9E, 0x07, 0x11}}},
    {13,
     "skinService",
     {0xF2398F09, 0x63B0, 0x4442, {0x86, 0xC9, 0xF8, 0xBC, 0x47, 0x3F, 0x6D, 0xA7}}},
};

const Guid kCfgItemClassGuid = {
    0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};
const Guid kAttributeEventGuid = {
    0x5AB601D4, 0x1628, 0x4604, {0x80, 0x8A, 0x7E, 0xD8, 0x99, 0x84, 0x9B, 0xEB}};
const Guid kDefaultParentGuid = {
    0x99CFD75C, 0x1CA7, 0x49E5, {0xB8, 0xC0, 0x7D, 0x78, 0xAA, 0x44, 0x3C, 0x10}};

// The row counts from 1 and is not checked: it must lie in 1 to kServiceCount. Row 13, for
// instance, reads index 12.
const ServiceGuid& serviceByRow(int row) {
    return kServiceGuids[row - 1];
}

// Answers a pointer into the static table, so the caller does not free it; an unknown identifier
// gives null.
const ServiceGuid* serviceByGuid(const Guid& g) {
    for (const ServiceGuid& s : kServiceGuids)
        if (s.guid == g)
            return &s;
    return nullptr;
}

// The text is 38 characters plus the terminator, so 39 of the 40 bytes are used. Zero padding
// keeps the width fixed, which parseGuid() relies on: a Data1 of 0x000CF46E prints as 000CF46E.
std::string formatGuid(const Guid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Takes the form with both braces or with none, in either letter case. A single brace makes 37
// characters and is refused by the length test, which also keeps the fixed offsets below in range.
std::optional<Guid> parseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    // Reads exactly n digits and refuses anything else, including the signs, blanks and "0x" that
    // strtoul would accept. "1F" gives 1 * 16 + 15 = 31.
    auto hex = [&](size_t pos, size_t n, uint64_t& out) {
        out = 0;
        for (size_t i = pos; i < pos + n; i++) {
            const char c = text[i];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                return false;
            out = out * 16 + uint64_t(v);
        }
        return true;
    };
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    Guid g{};
    uint64_t v;
    if (!hex(0, 8, v))
        return std::nullopt;
    // Eight hex digits fill 32 bits exactly, so the narrowing loses nothing; the same holds for
    // four digits and 16 bits below.
    g.Data1 = uint32_t(v);
    if (!hex(9, 4, v))
        return std::nullopt;
    g.Data2 = uint16_t(v);
    if (!hex(14, 4, v))
        return std::nullopt;
    g.Data3 = uint16_t(v);
    // Offsets of the eight Data4 bytes, two digits each. The step from 21 to 24 skips the dash at
    // 23, and the last pair ends at 36, the end of the text.
    const size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; i++) {
        if (!hex(bytePos[i], 2, v))
            return std::nullopt;
        g.Data4[i] = uint8_t(v);
    }
    return g;
}

} // namespace hostlib
