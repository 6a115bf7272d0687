// tools/kophost/validate/rerun_failed: `validate --rerun-failed REPORT.json`,
// the checks that did not pass in an earlier JSON report, run again.
//
// The report names the checks (FAIL, CRASH, TIMEOUT; every check when the
// module could not be loaded and none ran) and the settings they ran with;
// the command line's own MODULE, --component-path, --skin and --timeout win,
// and --check and --skip narrow the set further. A report of another build
// of the module (another SHA-256) is accepted: running the failed checks on
// the fixed build is what the option is for. The report then says so in a
// note, and the JSON report's "rerunOf" keeps the earlier hash.
//
// Refused (exit 2): a file that is not a validate report, a newer report
// version, a check status or name this kophost does not know.
#pragma once

#include "tools/kophost/validate/validate.h"

#include <string>

namespace kophost {

// Which settings the command line gave itself (they are not taken from the
// report).
struct RerunGiven {
    bool module = false, componentPath = false, skin = false, timeout = false, callTimeout = false;
};

// Fills settings from the report at reportPath ("-" reads standard input):
// the checks to run again, and the module and settings the command line did
// not give. Answers "" or why the report cannot be used.
std::string applyRerunFailed(const std::string& reportPath, const RerunGiven& given,
                             ValidateSettings& settings);

} // namespace kophost
