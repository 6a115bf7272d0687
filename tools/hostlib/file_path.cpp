// tools/hostlib/file_path: UTF-8 <-> filesystem paths, wine's Unix paths.
#include "tools/hostlib/file_path.h"

#include "tools/hostlib/utf.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostlib {

namespace fs = std::filesystem;

std::string windowsDeviceName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The part before the first dot or colon is what Windows compares, with
    // blanks at its end dropped ("aux .xml", "COM1:").
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    std::string upper;
    for (const char c : name)
        upper += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames)
        if (upper == n)
            return upper;
    // COM and LPT with a digit, or with a superscript one, two or three
    // (UTF-8 C2 B9, C2 B2, C2 B3), which Windows takes for the digits.
    if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
        const std::string rest = upper.substr(3);
        if ((rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') || rest == "\xC2\xB9" ||
            rest == "\xC2\xB2" || rest == "\xC2\xB3")
            return upper;
    }
    return "";
}

#if defined(_WIN32)
namespace {

using DosFileNameFn = WCHAR* (*)(const char*);

// wine's own conversion of a Unix path to the DOS path it maps to; null on
// Windows, where kernel32 has no such export.
DosFileNameFn dosFileName() {
    static const DosFileNameFn fn = [] {
        const HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
        FARPROC p = k32 != nullptr ? GetProcAddress(k32, "wine_get_dos_file_name") : nullptr;
        return reinterpret_cast<DosFileNameFn>(reinterpret_cast<void*>(p));
    }();
    return fn;
}

bool isUnixAbsolute(const std::string& text) {
    return !text.empty() && text[0] == '/' && (text.size() == 1 || text[1] != '/');
}

} // namespace

bool underWine() {
    return dosFileName() != nullptr;
}

fs::path pathFromUtf8(const std::string& text) {
    if (isUnixAbsolute(text)) {
        if (DosFileNameFn fn = dosFileName()) {
            // Wine reads the Unix path as UTF-8, the Unix side's encoding.
            if (WCHAR* dos = fn(text.c_str())) {
                fs::path p{std::wstring(dos)};
                HeapFree(GetProcessHeap(), 0, dos);
                return p;
            }
        }
    }
    const std::u16string w = fromUtf8(text);
    return fs::path(std::wstring(w.begin(), w.end()));
}

std::string utf8OfPath(const fs::path& path) {
    const std::wstring& w = path.native();
    return toUtf8(std::u16string(w.begin(), w.end()));
}
#else
bool underWine() {
    return false;
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(text);
}

std::string utf8OfPath(const fs::path& path) {
    return path.native();
}
#endif

} // namespace hostlib
