// tools/kophost/common/scratch_check: whether the scratch folder can be made,
// asked before a command that needs one runs anything.
//
// validate and explore keep their children's output and traces in the
// process's scratch folder (stop_cleanup.h), and run makes its page from a
// temporary trace there. When the temporary folder is missing, is not a folder
// or cannot be written, every child's report would be lost and each check
// reported as the module's crash: the command is refused instead, with
// kExitNoScratch and a message that names the variable and what to do.
#pragma once

#include <string>

namespace kophost {

// "" when a folder can be made in the temporary folder (one is made and
// removed again: the check leaves nothing behind), otherwise the message:
// "TMPDIR=/nope: no such folder, so kophost cannot make its scratch folder
// there ...; set TMPDIR to ...".
std::string scratchProblem();

} // namespace kophost
