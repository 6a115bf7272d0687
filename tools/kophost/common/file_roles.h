// tools/kophost/common/file_roles: the files one command reads and writes,
// checked against each other before anything runs.
//
// An output that is also an input would destroy the input (a trace written
// over the module, a report over the script, the store moved aside over the
// script), and two outputs on one file garble each other. Files are
// compared, not spellings (file_identity.h): a link, a hard link, "./x"
// and a Unix path under wine all name their file. "-" (a standard stream)
// and files that are not regular (/dev/null) take no part.
#pragma once

#include <string>
#include <vector>

namespace kophost {

struct FileRole {
    std::string name; // as the command line calls it: "MODULE", "--trace"
    std::string path; // as given ("" when the option is not used)
    bool output = false;
};

// "" when no output names a file that another role names, otherwise the
// message: "--trace m.so names the same file as MODULE m.so; ...".
std::string outputClash(const std::vector<FileRole>& roles);

} // namespace kophost
