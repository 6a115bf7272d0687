// tools/kophost/common/state_dir: the bench's state folder.
#include "tools/kophost/common/state_dir.h"

#include "tools/hostlib/file_path.h"

#include <cstdlib>
#include <filesystem>

namespace kophost {

std::string defaultStateDir() {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    // The wide environment: a user name outside the ANSI code page is part
    // of the folder's name.
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0')
        return hostlib::utf8OfPath(fs::path(local) / "kophost");
#else
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0')
        return (fs::path(xdg) / "kophost").string();
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return (fs::path(home) / ".local" / "state" / "kophost").string();
#endif
    return ".kophost";
}

std::string defaultStorePath() {
    return hostlib::utf8OfPath(hostlib::pathFromUtf8(defaultStateDir()) / "store.json");
}

} // namespace kophost
