// A small component module for testing the host side: it exports the three
// entry points (its version set at build time) and a component that answers
// a few messages, writes an assertion-style report on request, and faults on
// request, so the host's capture and crash reporting can be watched without
// the real module.
//
//   component 100 -> name u"Fake"; 910 -> the handle given to KOP_init
//   component 4243 -> debug output "fake report\n" and a box; stores the box answer
//   component 4242 -> writes to an address that is not mapped
//   component 4244 (Windows) -> a box through each of MessageBoxW, MessageBoxExA,
//     MessageBoxExW, MessageBoxIndirectA, MessageBoxIndirectW and a MessageBoxW
//     looked up with GetProcAddress; stores a bit per box that was answered
//     Cancel (2), in that order
// Built with FAKE_MISBEHAVE it also faults on message 900 and never returns
// from its second message 210, for the validator's crash and time limits.
// Built with FAKE_BAD_TEXT its message 400 writes debug output and a box
// whose bytes are not UTF-8.
#include "tests/kophost/fake/test_module.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef FAKE_VERSION
#define FAKE_VERSION 8
#endif

namespace {

void debugOut(const char* text) {
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    void* sym = dlsym(RTLD_DEFAULT, "kop_host_debug_output");
    void (*fn)(const char*) = nullptr;
    std::memcpy(&fn, &sym, sizeof fn);
    if (fn != nullptr)
        fn(text);
#endif
}

int32_t box(const char* text, const char* caption) {
#if defined(_WIN32)
    return MessageBoxA(nullptr, text, caption, 0x2001);
#else
    void* sym = dlsym(RTLD_DEFAULT, "kop_host_message_box");
    int32_t (*fn)(const char*, const char*, uint32_t) = nullptr;
    std::memcpy(&fn, &sym, sizeof fn);
    return fn != nullptr ? fn(text, caption, 0x2001) : 0;
#endif
}

class FakeComponent : public DispatchObject {
public:
    void* handle = nullptr;
    int connects = 0;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
#if defined(FAKE_MISBEHAVE)
        if (msg == 900)
            test_module::fault();
        if (msg == 210 && ++connects == 2)
            test_module::spinForever();
#endif
#if defined(FAKE_BAD_TEXT)
        if (msg == 400) {
            debugOut("bad \xff\xfe text\n");
            box("bad \xc3 box", "Capt\xe9on");
        }
#endif
        switch (msg) {
        case 100:
            kop::storePtr(retval, u"Fake");
            return 1;
        case 900:
            handle = kop::argPtr<void>(params, 0);
            return 1;
        case 910:
            kop::storePtr(retval, handle);
            return 1;
        case 4242:
            test_module::fault();
            return 1;
#if defined(_WIN32)
        case 4244: {
            int32_t cancelled = 0;
            int answers[6] = {};
            answers[0] = MessageBoxW(nullptr, L"wide \u00e9", L"W", 0x2001);
            answers[1] = MessageBoxExA(nullptr, "ex narrow", "ExA", 0x2001, 0);
            answers[2] = MessageBoxExW(nullptr, L"ex wide", L"ExW", 0x2001, 0);
            MSGBOXPARAMSA pa{};
            pa.cbSize = sizeof pa;
            pa.lpszText = "indirect narrow";
            pa.lpszCaption = "IndirectA";
            pa.dwStyle = 0x2001;
            answers[3] = MessageBoxIndirectA(&pa);
            MSGBOXPARAMSW pw{};
            pw.cbSize = sizeof pw;
            pw.lpszText = L"indirect wide";
            pw.lpszCaption = L"IndirectW";
            pw.dwStyle = 0x2001;
            answers[4] = MessageBoxIndirectW(&pw);
            using BoxW = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
            FARPROC found = GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxW");
            BoxW late = nullptr;
            std::memcpy(&late, &found, sizeof late);
            answers[5] =
                late != nullptr ? late(nullptr, L"looked up", L"GetProcAddress", 0x2001) : 0;
            for (int i = 0; i < 6; i++)
                if (answers[i] == 2)
                    cancelled |= 1 << i;
            kop::storeInt(retval, cancelled);
            return 1;
        }
#endif
        case 4243:
            debugOut("fake report\n");
            kop::storeInt(retval, box("fake report\n", "Assertion failed"));
            return 1;
        }
        return 0;
    }
};

FakeComponent theFake;

} // namespace

TEST_MODULE_EXPORT int32_t KOP_getVersion() {
    return FAKE_VERSION;
}
#if !defined(FAKE_NO_INIT)
TEST_MODULE_EXPORT int32_t KOP_init(void* instance) {
    theFake.handle = instance;
    return 1;
}
#endif
TEST_MODULE_EXPORT DispatchObject* KOP_enumComponent() {
    return &theFake;
}
