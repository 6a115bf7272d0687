// tools/hostlib/guids: the identifiers a host knows: the thirteen service
// GUIDs a component looks up, and the class GUIDs of the events it sends.
//
// The table order is the order in which a component looks the services up;
// rows 1, 2, 4, 11 and 13 are the five services a host answers with real
// behaviour, the other eight are looked up and never used.
#pragma once

#include "api/kop/guid.h"

#include <optional>
#include <string>
#include <string_view>

namespace hostlib {

struct ServiceGuid {
    int row;
    const char* name;
    Guid guid;
};

constexpr int kServiceCount = 13;
extern const ServiceGuid kServiceGuids[kServiceCount];

// Rows of the services with behaviour.
constexpr int kAppServiceRow = 1;
constexpr int kCallbackServiceRow = 2;
constexpr int kConfigServiceRow = 4;
constexpr int kWindowServiceRow = 11;
constexpr int kSkinServiceRow = 13;

const ServiceGuid& serviceByRow(int row);
const ServiceGuid* serviceByGuid(const Guid& g);

// Event classes: config-item events and attribute events.
extern const Guid kCfgItemClassGuid;
extern const Guid kAttributeEventGuid;
// Parent that a component gives its config item when it has none.
extern const Guid kDefaultParentGuid;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string formatGuid(const Guid& g);
std::optional<Guid> parseGuid(std::string_view text);

} // namespace hostlib
