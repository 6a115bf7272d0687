// tools/kophost/common/state_dir: where the bench keeps its state between runs.
//
// Natively $XDG_STATE_HOME/kophost, else ~/.local/state/kophost; on Windows
// %LOCALAPPDATA%\kophost (under wine: inside the wine prefix). Falls back to
// ".kophost" in the current directory when none of these is set.
#pragma once

#include <string>

namespace kophost {

std::string defaultStateDir();
std::string defaultStorePath(); // the store file in the state folder

} // namespace kophost
