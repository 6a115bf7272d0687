// tools/kophost/explore/explore_gen: random lives of a component, as script lines.
//
// A life is a list of ordinary script lines (script.h), made from a seed and
// the life's number alone, so the same seed gives the same lives on every
// build and in every process. Lives mix the lifecycle messages in random
// (also wrong) orders and repeats, skin events, skin switches and theme
// answers, config-item messages by name and by index with names from a
// small pool (empty, long, non-ASCII, case variants, null where a name may
// be null), viewers registered and removed (also from inside callbacks),
// unknown messages on every object (a few in a row: neighbours of its own
// numbers, any number from 0 to 65535, edges, any 32-bit number), unload
// and load, and services that answer in every way a host may. Arguments are integers of every range
// and pointers that are null or point at host storage: never a made-up address. A line that does
// not apply when it is reached (an item message before any item is registered) is skipped by the
// explorer, not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kophost {

std::vector<std::string> generateLife(uint64_t seed, uint64_t life);

// Whether the object a `call` line names (component, item, dependent,
// callback) has msg in its message table; a shrinker may drop arguments of
// the others only.
bool knownMessage(const std::string& target, int32_t msg);

} // namespace kophost
