// platform/win32 atoms: the process's local atom table.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

uint16_t addAtom(const char* name) {
    return name != nullptr ? AddAtomA(name) : 0;
}

void deleteAtom(uint16_t atom) {
    if (atom != 0)
        DeleteAtom(atom);
}

uint16_t findAtom(const char* name) {
    return name != nullptr ? FindAtomA(name) : 0;
}

} // namespace platform
