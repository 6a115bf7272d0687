// The Windows module's entry point as the loader sees it: the DLL asks not to
// be told of threads, and no thread the host starts or ends after the load
// reaches it; its static component is built on load and torn down on unload.
//
// The module is loaded by file name from the bin folder it shares with this
// test. The loader keeps, for each module, the entry point it calls and the
// flags it obeys; the test reads the flags, and puts a counting forwarder in
// place of the entry point, so it sees every call the loader makes into the
// module without changing the module.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The leading fields of the loader's per-module record (i686 layout), which
// Windows and wine share: the entry point called for every notification,
// and the flags.
struct LoaderEntry {
    LIST_ENTRY inLoadOrder;
    LIST_ENTRY inMemoryOrder;
    LIST_ENTRY inInitializationOrder;
    void* dllBase;
    void* entryPoint;
    ULONG sizeOfImage;
    uint8_t fullDllName[8];
    uint8_t baseDllName[8];
    ULONG flags;
};
static_assert(offsetof(LoaderEntry, dllBase) == 0x18);
static_assert(offsetof(LoaderEntry, entryPoint) == 0x1C);
static_assert(offsetof(LoaderEntry, flags) == 0x34);

// The loader skips thread notifications for a module with this flag; a
// successful DisableThreadLibraryCalls sets it.
constexpr ULONG kNoThreadCalls = 0x00040000;

LoaderEntry* loaderEntryOf(HMODULE module) {
    // PEB (in the thread block at fs:0x30) -> loader data (0x0C) -> modules
    // in load order (0x0C).
    const uint8_t* peb = nullptr;
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    const auto* ldr = *reinterpret_cast<const uint8_t* const*>(peb + 0x0C);
    const auto* head = reinterpret_cast<const LIST_ENTRY*>(ldr + 0x0C);
    for (LIST_ENTRY* e = head->Flink; e != head; e = e->Flink) {
        auto* entry = reinterpret_cast<LoaderEntry*>(e); // inLoadOrder is first
        if (entry->dllBase == module)
            return entry;
    }
    return nullptr;
}

std::wstring modulePath() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    const size_t slash = dir.find_last_of(L"\\/");
    dir = slash == std::wstring::npos ? std::wstring(L".") : dir.substr(0, slash);
    return dir + L"\\hueworkshop.dll";
}

// What the forwarder saw, per notification reason (0 detach, 1 attach,
// 2 thread attach, 3 thread detach).
using EntryFunction = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
EntryFunction realEntry = nullptr;
LONG calls[4] = {};

BOOL WINAPI countingEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason < 4)
        InterlockedIncrement(&calls[reason]);
    return realEntry(instance, reason, reserved);
}

DWORD WINAPI idleThread(LPVOID) {
    return 0;
}

void runOneThread() {
    HANDLE thread = CreateThread(nullptr, 0, idleThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

using EnumComponent = void* (*)();

TEST(ModuleEntry, TheLoadAsksForNoThreadNotifications) {
    HMODULE module = LoadLibraryW(modulePath().c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    LoaderEntry* entry = loaderEntryOf(module);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->flags & kNoThreadCalls, 0u)
        << "loader flags 0x" << std::hex << entry->flags
        << ": the module's DisableThreadLibraryCalls did not take";
    // A DLL with a TLS directory would have been refused the call.
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
        reinterpret_cast<uint8_t*>(module) + reinterpret_cast<IMAGE_DOS_HEADER*>(module)->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress, 0u);
    EXPECT_TRUE(FreeLibrary(module));
}

// The forwarder sits where the loader looks for the entry point: it sees the
// process detach of the unload, which shows that it would have seen the
// thread notifications too had the loader sent them.
TEST(ModuleEntry, ThreadsStartedAfterTheLoadDoNotReachTheModule) {
    for (int round = 0; round < 2; round++) {
        HMODULE module = LoadLibraryW(modulePath().c_str());
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        LoaderEntry* entry = loaderEntryOf(module);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->entryPoint, nullptr);
        realEntry = reinterpret_cast<EntryFunction>(entry->entryPoint);
        for (LONG& c : calls)
            c = 0;
        entry->entryPoint = reinterpret_cast<void*>(&countingEntry);

        for (int i = 0; i < 3; i++)
            runOneThread();
        // The component still answers after the threads came and went.
        auto enumComponent = reinterpret_cast<EnumComponent>(
            reinterpret_cast<void*>(GetProcAddress(module, "KOP_enumComponent")));
        ASSERT_NE(enumComponent, nullptr);
        EXPECT_NE(enumComponent(), nullptr);

        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(calls[DLL_THREAD_ATTACH], 0) << "round " << round;
        EXPECT_EQ(calls[DLL_THREAD_DETACH], 0) << "round " << round;
        EXPECT_EQ(calls[DLL_PROCESS_DETACH], 1) << "round " << round;
        EXPECT_EQ(calls[DLL_PROCESS_ATTACH], 0) << "round " << round;
    }
}

} // namespace
