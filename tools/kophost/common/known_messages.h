// tools/kophost/common/known_messages: the message numbers each kind of
// module object answers, as this host speaks them.
//
// validate sweeps every other number on each object, and explore draws both
// these and their neighbours; the two must agree on which numbers are known,
// so there is one table per interface, here.
#pragma once

#include <cstdint>
#include <vector>

namespace kophost {

inline const std::vector<int32_t> kComponentMsgs = {100, 120, 210, 400, 410,  420,  500,
                                                    600, 800, 900, 910, 1000, 1100, 1200};
inline const std::vector<int32_t> kItemMsgs = {100, 110, 200, 210, 300, 400, 410, 420, 500, 510,
                                               600, 610, 620, 700, 710, 800, 810, 820, 830, 840};
inline const std::vector<int32_t> kDependentMsgs = {10, 20};
inline const std::vector<int32_t> kCallbackMsgs = {101, 200};

} // namespace kophost
