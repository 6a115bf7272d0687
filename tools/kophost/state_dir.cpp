// tools/kophost/state_dir: the bench's state folder.
#include "tools/kophost/state_dir.h"

#include <cstdlib>
#include <filesystem>

namespace kophost {

// Picks a folder from the environment, an empty variable counting as unset, and names the store
// file inside it; nothing here creates or checks either path.
std::string defaultStateDir() {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0')
        return (fs::path(local) / "kophost").string();
#else
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0')
        return (fs::path(xdg) / "kophost").string();
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return (fs::path(home) / ".local" / "state" / "kophost").string();
#endif
    // Relative, so with no variable set the state lands under the current working directory.
    return ".kophost";
}

std::string defaultStorePath() {
    return (std::filesystem::path(defaultStateDir()) / "store.json").string();
}

} // namespace kophost
