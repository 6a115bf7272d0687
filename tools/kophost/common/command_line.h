// tools/kophost/common/command_line: the process's arguments and standard streams
// as the bench wants them on every platform.
//
// Arguments are UTF-8: on Windows they are taken from the UTF-16 command
// line, since a narrow main() receives them in the ANSI code page and any
// other character arrives as '?'. Standard output and error write exactly
// the bytes given: on Windows the C runtime would otherwise write CR LF for
// every LF, and readable traces and reports are meant to match natively
// written ones byte for byte.
#pragma once

#include <string>
#include <vector>

namespace kophost {

std::vector<std::string> utf8Arguments(int argc, char** argv);
void useBinaryStandardStreams();

} // namespace kophost
