// hueworkshop/module_exit_list: the Windows module's own atexit.
//
// GCC registers the destructor of every static object with atexit when the
// object has been constructed. Without the toolchain's start-up files
// (dllmain) the name would resolve to msvcrt's atexit, whose list runs when
// the process ends: after a FreeLibrary the destructors would be called in
// code that is no longer mapped. This atexit keeps the module's own list,
// which the entry point runs on process detach, last registered first; a
// function registered while the list runs is run too.
//
// The list starts in static storage (the module registers a handful of
// functions, all while it is attached) and moves to the C runtime's heap only
// past that; when the heap fails, atexit answers non-zero and the function is
// not registered.
#include "hueworkshop/module_exit_list.h"

#include <cstdlib>
#include <cstring>

namespace {

using ExitFunction = void (*)();

constexpr int kStaticSlots = 32;
ExitFunction staticSlots[kStaticSlots];
ExitFunction* slots = staticSlots;
int capacity = kStaticSlots;
int count = 0;

bool grow() {
    const int wanted = capacity * 2;
    void* grown = std::malloc(sizeof(ExitFunction) * size_t(wanted));
    if (grown == nullptr)
        return false;
    std::memcpy(grown, slots, sizeof(ExitFunction) * size_t(count));
    if (slots != staticSlots)
        std::free(slots);
    slots = static_cast<ExitFunction*>(grown);
    capacity = wanted;
    return true;
}

} // namespace

extern "C" int __cdecl atexit(ExitFunction function) {
    if (count == capacity && !grow())
        return -1;
    slots[count++] = function;
    return 0;
}

void runModuleExitList() {
    while (count > 0) {
        const ExitFunction function = slots[--count];
        function();
    }
    if (slots != staticSlots)
        std::free(slots);
    slots = staticSlots;
    capacity = kStaticSlots;
}
