// tools/hostlib/debug_capture: host ends of the module's debug output and box.
#include "tools/hostlib/debug_capture.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/event_log.h"
#include "tools/hostlib/utf.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostlib {
namespace {

// Given to each box until setBoxAnswer changes it; clearCaptured does not reset it.
int32_t theBoxAnswer = 2;

std::vector<std::string>& outputs() {
    static std::vector<std::string> v;
    return v;
}
std::vector<BoxRecord>& boxes() {
    static std::vector<BoxRecord> v;
    return v;
}

} // namespace

void setBoxAnswer(int32_t answer) {
    theBoxAnswer = answer;
}
int32_t boxAnswer() {
    return theBoxAnswer;
}

// Keeps the text in the list in any case, then passes it to the active log or, without one, to
// standard error. Null is recorded as empty text, so the call still leaves a trace.
void hostDebugOutput(const char* text) {
    const std::string t = text != nullptr ? text : "";
    outputs().push_back(t);
    if (EventLog* log = activeLog()) {
        Event e;
        e.dir = Dir::DebugOutput;
        e.from = "module";
        e.text = t;
        log->record(std::move(e));
    } else {
        std::fputs(t.c_str(), stderr);
        std::fflush(stderr);
    }
}

// Shows nothing and returns at once. The answer is stored in the record, so a later setBoxAnswer
// does not alter what earlier boxes are said to have answered.
int32_t hostMessageBox(const char* text, const char* caption, uint32_t flags) {
    BoxRecord r{text != nullptr ? text : "", caption != nullptr ? caption : "", flags,
                theBoxAnswer};
    boxes().push_back(r);
    if (EventLog* log = activeLog()) {
        Event e;
        e.dir = Dir::Box;
        e.from = "module";
        e.text = r.text;
        e.caption = r.caption;
        e.answer = r.answer;
        e.msg = int32_t(flags);
        log->record(std::move(e));
    }
    return r.answer;
}

// A reference to the live list, not a snapshot: later output extends it and clearCaptured empties
// it.
const std::vector<std::string>& capturedDebugOutput() {
    return outputs();
}
const std::vector<BoxRecord>& capturedBoxes() {
    return boxes();
}
void clearCaptured() {
    outputs().clear();
    boxes().clear();
}

#if defined(_WIN32)
namespace {

void WINAPI hostOutputDebugStringA(LPCSTR text) {
    hostDebugOutput(text);
}
int WINAPI hostMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
    return hostMessageBox(text, caption, flags);
}

// wchar_t has 16 bits on Windows, so the text can be read as char16_t. Null becomes empty text.
std::string narrow(LPCWSTR text) {
    return text != nullptr ? toUtf8(reinterpret_cast<const char16_t*>(text)) : std::string();
}

// A box text may be a string resource's number instead of a string.
template <typename Char>
std::string boxText(const Char* text, std::string (*convert)(const Char*)) {
    // IS_INTRESOURCE holds for values below 0x10000, so a text "pointer" of 101 gives "(string
    // resource 101)" instead of a read from address 101. Null would pass that test too, so it is
    // excluded first and left to convert.
    if (text != nullptr && IS_INTRESOURCE(text))
        return "(string resource " + std::to_string(reinterpret_cast<uintptr_t>(text)) + ")";
    return convert(text);
}
std::string asIs(LPCSTR text) {
    return text != nullptr ? text : "";
}

// The temporary strings from narrow live until the end of the full expression, so both pointers
// stay valid throughout the call.
int WINAPI hostMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT flags) {
    return hostMessageBox(narrow(text).c_str(), narrow(caption).c_str(), flags);
}
int WINAPI hostMessageBoxExA(HWND, LPCSTR text, LPCSTR caption, UINT flags, WORD) {
    return hostMessageBox(text, caption, flags);
}
int WINAPI hostMessageBoxExW(HWND, LPCWSTR text, LPCWSTR caption, UINT flags, WORD) {
    return hostMessageBox(narrow(text).c_str(), narrow(caption).c_str(), flags);
}
int WINAPI hostMessageBoxIndirectA(const MSGBOXPARAMSA* p) {
    // Without parameters there is no box to record; 0 is what the real function answers on
    // failure.
    if (p == nullptr)
        return 0;
    return hostMessageBox(boxText<char>(p->lpszText, asIs).c_str(),
                          boxText<char>(p->lpszCaption, asIs).c_str(), p->dwStyle);
}
int WINAPI hostMessageBoxIndirectW(const MSGBOXPARAMSW* p) {
    if (p == nullptr)
        return 0;
    return hostMessageBox(boxText<wchar_t>(p->lpszText, narrow).c_str(),
                          boxText<wchar_t>(p->lpszCaption, narrow).c_str(), p->dwStyle);
}

// Declared ahead because the table below needs its address, while its definition searches that
// same table through redirectFor.
FARPROC WINAPI hostGetProcAddress(HMODULE module, LPCSTR name);

// Every entry point through which a module reports: debug output, each
// user32 box (a real box would wait for a person, or for ever without
// one), and GetProcAddress, so that the same entry points looked up at run
// time lead here too.
struct Redirect {
    const char* name;
    // Untyped, because the replacements have different signatures. Each must match the parameters
    // and calling convention of the function it stands in for, as the compiler cannot check that
    // here.
    const void* replacement;
};
const Redirect kRedirects[] = {
    {"OutputDebugStringA", reinterpret_cast<const void*>(&hostOutputDebugStringA)},
    {"MessageBoxA", reinterpret_cast<const void*>(&hostMessageBoxA)},
    {"MessageBoxW", reinterpret_cast<const void*>(&hostMessageBoxW)},
    {"MessageBoxExA", reinterpret_cast<const void*>(&hostMessageBoxExA)},
    {"MessageBoxExW", reinterpret_cast<const void*>(&hostMessageBoxExW)},
    {"MessageBoxIndirectA", reinterpret_cast<const void*>(&hostMessageBoxIndirectA)},
    {"MessageBoxIndirectW", reinterpret_cast<const void*>(&hostMessageBoxIndirectW)},
    {"GetProcAddress", reinterpret_cast<const void*>(&hostGetProcAddress)},
};

const void* redirectFor(const char* name) {
    for (const Redirect& r : kRedirects)
        if (std::strcmp(name, r.name) == 0)
            return r.replacement;
    // The module ending the process is reported as its crash.
    return processEndRedirect(name);
}

FARPROC WINAPI hostGetProcAddress(HMODULE module, LPCSTR name) {
    // GetProcAddress also accepts an ordinal in place of the name, a value below 0x10000.
    // Comparing it as a string would read from that address, so ordinals go straight to the
    // system.
    if (name != nullptr && !IS_INTRESOURCE(name))
        if (const void* r = redirectFor(name))
            return reinterpret_cast<FARPROC>(const_cast<void*>(r));
    // This must reach the system's function. If the module holding this code were itself given to
    // patchModuleImports, the call would lead back here without end.
    return GetProcAddress(module, name);
}

constexpr DWORD kDbgPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C

// OutputDebugStringA raises this exception with the text's address as its second parameter. The
// handler catches calls that do not pass through a patched import; those that do never raise it,
// so they are not recorded twice. Continuing execution marks the exception as dealt with, and
// others go on to the next handler.
LONG CALLBACK debugPrintHandler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (rec->ExceptionCode == kDbgPrintException && rec->NumberParameters >= 2) {
        hostDebugOutput(reinterpret_cast<const char*>(rec->ExceptionInformation[1]));
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The import table may lie in a read-only page, so the page is made writable for this one store
// and then gets its old protection back. If that is refused, the slot keeps its value.
void patchEntry(ULONG_PTR* slot, const void* replacement) {
    DWORD old = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
        *slot = reinterpret_cast<ULONG_PTR>(replacement);
        VirtualProtect(slot, sizeof *slot, old, &old);
    }
}

} // namespace

void installDebugCapture() {
    static bool installed = false;
    // Each call of AddVectoredExceptionHandler would add one more entry, so the flag limits it to
    // one. The argument 1 puts the handler ahead of those already registered.
    if (!installed) {
        AddVectoredExceptionHandler(1, debugPrintHandler);
        installed = true;
    }
}

int patchModuleImports(void* moduleHandle) {
    if (moduleHandle == nullptr)
        return 0;
    auto* base = static_cast<unsigned char*>(moduleHandle);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return 0;
    int patched = 0;
    // Matched by function name in every imported library: the names are
    // what matters, and a module may reach kernel32 through another name.
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; imp++) {
        if (imp->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* fn = reinterpret_cast<const char*>(byName->Name);
            if (const void* r = redirectFor(fn)) {
                patchEntry(&slots->u1.Function, r);
                // Counted: the entry points through which it reports (not
                // those through which it would end the process).
                patched += processEndRedirect(fn) == nullptr ? 1 : 0;
            }
        }
    }
    return patched;
}
#else
void installDebugCapture() {
}
int patchModuleImports(void*) {
    return 0;
}
#endif

} // namespace hostlib

#if defined(_WIN32)
#define HOSTLIB_VISIBLE
#else
// Keeps the two functions exported even when the default visibility is hidden, as dlsym does not
// find hidden symbols.
#define HOSTLIB_VISIBLE __attribute__((visibility("default")))
#endif

extern "C" {
// Looked up by the module's POSIX platform layer with dlsym(RTLD_DEFAULT).
HOSTLIB_VISIBLE void kop_host_debug_output(const char* text) {
    hostlib::hostDebugOutput(text);
}
// C linkage leaves the name unmangled, so it must stay exactly as the lookup spells it. The
// parameters need the same care, since no compiler compares the two sides.
HOSTLIB_VISIBLE int32_t kop_host_message_box(const char* text, const char* caption,
                                             uint32_t flags) {
    return hostlib::hostMessageBox(text, caption, flags);
}
}
