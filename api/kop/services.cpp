// api/kop/services: the thirteen service rows and their lookup (see services.h).
#include "api/kop/services.h"

// Holds the module-wide service pointers and the constant table that ties each service GUID to the
// pointer it fills. Connecting walks the table from first row to last, asking the registry for a
// factory and that factory for the service. Access by row number goes through the same table, so a
// named pointer and its row always show the same value.
DispatchObject* serviceApi = nullptr;
DispatchObject* appService = nullptr;
DispatchObject* callbackService = nullptr;
DispatchObject* configService = nullptr;
DispatchObject* windowService = nullptr;
DispatchObject* skinService = nullptr;

namespace kop {
namespace {

// Rows the module looks up for the host's sake but never calls.
DispatchObject* row3 = nullptr;
DispatchObject* row5 = nullptr;
DispatchObject* row6 = nullptr;
DispatchObject* row7 = nullptr;
DispatchObject* row8 = nullptr;
DispatchObject* row9 = nullptr;
DispatchObject* row10 = nullptr;
DispatchObject* row12 = nullptr;

// Holds the address of a global pointer, not its value, so services can be stored through the
// table although the table itself is const.
struct ServiceRow {
    Guid guid;
    DispatchObject** service;
};

// Position decides the row number: row 4 is kRows[3], configService. Moving an entry renumbers
// rows, and leaving one out still compiles, with a null service address at the end that the loops
// below would dereference.
const ServiceRow kRows[SERVICE_ROW_COUNT] = {
    {{0x23B96771, 0x09D7, 0x46D3, {0x9A, 0xE2, 0x20, 0xDC, 0xEA, 0x6C, 0x86, 0xEA}}, &appService},
    {{0x57B7A1B6, 0x700E, 0x44FF, {0x9C, 0xB0, 0x70, 0xB9, 0x2B, 0xAF, 0x39, 0x59}},
     &callbackService},
    {{0x000CF46E, 0x4DF6, 0x4A43, {0xBB, 0xE7, 0x40, 0xE7, 0xA3, 0xEA, 0x02, 0xED}}, &row3},
    {{0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}},
     &configService},
    {{0x703ECC7C, 0xB3D8, 0x4E1E, {0xB8, 0xB5, 0xA7, 0x56, 0x3D, 0x9D, 0x6F, 0x30}}, &row5},
    {{0x1FCA9C7E, 0x5923, 0x4B9C, {0x89, 0x06, 0x0F, 0x8C, 0x33, 0x1D, 0xF2, 0x1C}}, &row6},
    {{0xE357E736, 0x4967, 0x4279, {0xB9, 0x48, 0x50, 0x73, 0xA1, 0x86, 0xF5, 0x65}}, &row7},
    {{0xC1251318, 0xA6F5, 0x4CD2, {0x91, 0x42, 0xA4, 0xCE, 0xAA, 0x08, 0xB8, 0x46}}, &row8},
    {{0x3130D81C, 0xAE1F, 0x4954, {0x97, 0x65, 0x69, 0x84, 0x73, 0xB6, 0x27, 0xB0}}, &row9},
    {{0xABB8FBC7, 0x6255, 0x4D41, {0xAC, 0xAB, 0xD3, 0xD6, 0x1D, 0xDD, 0x74, 0xEE}}, &row10},
    {{0x038A3567, 0x1530, 0x4062, {0xBA, 0x87, 0xCC, 0xB4, 0xF0, 0x1D, 0xA3, 0xE9}},
     &windowService},
    {{0x87D2391B, 0xC928, 0x4A49, {0x8E, 0x0B, 0xD4, 0x7C, 0x04, 0x9E, 0x07, 0x11}}, &row12},
    {{0xF2398F09, 0x63B0, 0x4442, {0x86, 0xC9, 0xF8, 0xBC, 0x47, 0x3F, 0x6D, 0xA7}}, &skinService},
};

constexpr int32_t kFactoryFlag = 1;

} // namespace

Guid serviceRowGuid(int32_t row) {
    return row >= 1 && row <= SERVICE_ROW_COUNT ? kRows[row - 1].guid : INVALID_GUID;
}

DispatchObject* serviceAtRow(int32_t row) {
    // The second dereference reads the pointer as it is now: row 13 gives kRows[12], then whatever
    // skinService holds at the call.
    return row >= 1 && row <= SERVICE_ROW_COUNT ? *kRows[row - 1].service : nullptr;
}

void connectServiceRows(DispatchObject* registry) {
    // Stored before the null check, so a null registry clears serviceApi while the rows keep their
    // earlier pointers.
    serviceApi = registry;
    if (registry == nullptr)
        return;
    for (const ServiceRow& row : kRows) {
        DispatchObject* factory = callWithDefault(registry, SERVICEAPI_GET_FACTORY,
                                                  static_cast<DispatchObject*>(nullptr), row.guid);
        if (factory != nullptr)
            *row.service = callWithDefault(factory, FACTORY_GET_INTERFACE,
                                           static_cast<DispatchObject*>(nullptr), kFactoryFlag);
    }
}

// Only forgets the pointers; no message goes to the host.
void resetServices() {
    serviceApi = nullptr;
    for (const ServiceRow& row : kRows)
        *row.service = nullptr;
}

} // namespace kop
