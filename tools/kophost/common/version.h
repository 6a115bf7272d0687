// tools/kophost/common/version: the version kophost reports (--version, the JSON
// report). Raise it when a command's output, a trace field or the report
// changes in a way a reader would notice.
#pragma once

namespace kophost {

constexpr const char* kVersion = "1.1.0";

} // namespace kophost
