// hueworkshop/dllmain: the module's entry point on Windows.
//
// The runtime constructs the component before this runs on attach and
// destroys it after detach. The module has no use for per-thread
// notifications, so it asks not to get them.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
