// tests/reliability/win32/assert_child: a host process whose module makes a
// real assertion report, for the debugger runner and the box test.
//
// It loads hueworkshop.dll, adds an attribute to the component's config item
// and asks for its length before any configuration service is connected:
// the attribute reports "getDataLen() before API" through the module's
// reporter, with the real debug output, atom table, debugger test and box.
// What the process sees is printed on standard output, one fact a line:
//   debug-output: <text>    each debug string (a vectored handler reads it)
//   box-caption: <caption>  the box, seen by a watcher thread while it shows,
//   box-text: <text>        its text (texts escaped: \n for a line feed)
//   atom-while-box: 0|1     whether "BYPASS_DEACTIVATE_MGR" was in the
//                           process's atom table while the box showed
//   box-seen: 0|1           printed after the report returned
//   returned: <answer>      the report returned; the length message answered
//   atom-after: 0|1         the atom after the report returned
// and then exits with code 3. When the box's OK ends the process, the exit
// code is the reporter's (0) and nothing after the box is printed.
#include "api/kop/dispatch.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kAtom = "BYPASS_DEACTIVATE_MGR";
const char* const kCaption = "Assertion failed";

std::string escape(const char* text) {
    std::string out;
    for (const char* p = text; *p != 0; p++) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\r')
            out += "\\r";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

void line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2) {
        const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
        if (text != nullptr)
            line("debug-output: " + escape(text));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

volatile LONG boxSeen = 0;
volatile LONG stopWatching = 0;

BOOL CALLBACK collectText(HWND child, LPARAM out) {
    char cls[64] = {};
    char text[4096] = {};
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, text, sizeof text);
    if (lstrcmpiA(cls, "Static") == 0 && text[0] != 0)
        *reinterpret_cast<std::string*>(out) += text;
    return TRUE;
}

// Waits for the box, then tells what it shows and whether the atom is up.
DWORD WINAPI watchForBox(void*) {
    while (stopWatching == 0) {
        HWND box = FindWindowA(nullptr, kCaption);
        if (box != nullptr && IsWindowVisible(box)) {
            // The text control is filled when the box is laid out; give it
            // a moment.
            Sleep(200);
            char caption[256] = {};
            GetWindowTextA(box, caption, sizeof caption);
            std::string text;
            EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&text));
            const bool atom = FindAtomA(kAtom) != 0;
            line(std::string("box-caption: ") + escape(caption));
            line("box-text: " + escape(text.c_str()));
            line(std::string("atom-while-box: ") + (atom ? "1" : "0"));
            InterlockedExchange(&boxSeen, 1);
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

using EnumComponentFn = DispatchObject*(__cdecl*)();

} // namespace

int main() {
    AddVectoredExceptionHandler(1, onException);
    HMODULE module = LoadLibraryA("hueworkshop.dll");
    if (module == nullptr) {
        line("error: hueworkshop.dll did not load");
        return 10;
    }
    auto enumComponent = reinterpret_cast<EnumComponentFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "KOP_enumComponent")));
    if (enumComponent == nullptr) {
        line("error: KOP_enumComponent missing");
        return 11;
    }
    DispatchObject* component = enumComponent();

    // Message 800, index 0: the config item; then an attribute to ask about.
    DispatchObject* item =
        callWithDefault(component, 800, static_cast<DispatchObject*>(nullptr), 0);
    if (item == nullptr) {
        line("error: no config item");
        return 12;
    }
    const char16_t* name = u"probe";
    callWithDefault(item, 830, int32_t(0), name, u"x");

    HANDLE watcher = CreateThread(nullptr, 0, watchForBox, nullptr, 0, nullptr);
    // Message 800 on the item: the length, which needs the configuration
    // service; none is connected, so the attribute reports.
    const int32_t answer = callWithDefault(item, 800, int32_t(-7), name);
    InterlockedExchange(&stopWatching, 1);
    WaitForSingleObject(watcher, 5000);
    CloseHandle(watcher);

    line(std::string("box-seen: ") + (boxSeen != 0 ? "1" : "0"));
    line("returned: " + std::to_string(answer));
    line(std::string("atom-after: ") + (FindAtomA(kAtom) != 0 ? "1" : "0"));
    return 3;
}
