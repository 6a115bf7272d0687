// hueworkshop/dllmain: the module's own entry point on Windows.
//
// The DLL is linked without the toolchain's start-up files (-nostartfiles).
// Theirs always bring a thread-local-storage directory, and Windows refuses
// DisableThreadLibraryCalls for a DLL with static TLS: the module would then
// be called for every thread the host starts and ends. This entry does the
// part of their work the module needs, in their order:
//   attach: the static constructors (the component among them), then the
//           module's own attach work (it asks Windows for no thread
//           notifications);
//   detach: the exit list (module_exit_list: the destructors of the static
//           objects, last constructed first).
// Every other reason does nothing. Each answer is success: nothing here fails.
//
// What the start-up files also did, and why the module goes without:
// - TLS set-up and callbacks: the module has no thread-local data, and the
//   module checks (tests/module) fail should anything bring a TLS directory
//   back.
// - Pseudo-relocations: they patch data imported without a declaration that
//   says so; the link refuses such imports (--disable-auto-import), so there
//   is nothing to patch.
// - DWARF frame registration: nothing in the module throws (no exceptions),
//   so nothing unwinds through its frames.
// - msvcrt needs no per-DLL start-up of its own; it is started by its own
//   entry point before ours runs.
// Stack probes (___chkstk_ms) come from the static libgcc and need no set-up.
#include "hueworkshop/module_exit_list.h"

#include <windows.h>

// The toolchain's walk over the linker's list of static constructors (from
// libmingw32, the same one the start-up files call): it runs them from the
// last listed to the first, as GCC expects, and puts the walk over the
// destructor list on the exit list.
extern "C" void __do_global_ctors();

namespace {

void onProcessAttach(HINSTANCE instance) {
    DisableThreadLibraryCalls(instance);
}

} // namespace

// The entry point the toolchain's linker driver names for every DLL. The
// loader calls it with a stack aligned to 4 bytes; the code under it may keep
// 16-byte aligned values there.
extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI
DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        __do_global_ctors();
        onProcessAttach(instance);
        break;
    case DLL_PROCESS_DETACH:
        runModuleExitList();
        break;
    default:
        break;
    }
    return TRUE;
}
