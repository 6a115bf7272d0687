// tools/hostlib/file_path: UTF-8 <-> filesystem paths, wine's Unix paths.
#include "tools/hostlib/file_path.h"

#include "tools/hostlib/utf.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostlib {

namespace fs = std::filesystem;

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
