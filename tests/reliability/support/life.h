// tests/reliability/support/life: one whole life of a component, driven the
// way a host drives it, through dispatch only.
//
// A life: component path (1100), connect (210), create (400), load the
// resources (500 with 0xE303), skin events 400, 700, 100 and 600 through the
// callback service, the config item's attributes (a viewer on the item,
// add, count, name, length, read, store, read again, type, group, remove),
// destroy (410) and disconnect (1000). runLife answers what a correct
// module must have done, as a list of mismatches: empty when the life went
// as it should. Under an injected allocation failure the mismatches are
// expected; what matters then is that nothing crashed or leaked, and that
// the next life, without failures, is whole again.
#pragma once

#include "api/kop/dispatch.h"
#include "tests/reliability/support/mini_host.h"

#include <string>
#include <vector>

namespace life {

// The component path every life sets (it ends with a separator).
extern const char16_t* const kComponentPath;

struct Options {
    // Also send a few messages that no handler knows, and the config item's
    // rarely used ones; off for the tight soak loop.
    bool extras = true;
};

// Drives one life of `component` (the pointer KOP_enumComponent gives) in
// `host`; answers the mismatches found, one text each.
std::vector<std::string> runLife(minihost::Host& host, DispatchObject* component,
                                 const Options& options = Options());

std::string join(const std::vector<std::string>& problems);

} // namespace life
