// tools/kophost/common/file_roles: the files one command reads and writes,
// checked against each other and against where they are, before anything
// runs.
//
// An output that is also an input would destroy the input (a trace written
// over the module, a report over the script, the store moved aside over the
// script), and two outputs on one file garble each other. Files are
// compared, not spellings (file_identity.h): a link, a hard link, "./x"
// and a Unix path under wine all name their file. "-" (a standard stream)
// and files that are not regular (/dev/null) take no part.
//
// An output that cannot be made where it is named is refused too, so that
// a long validation or exploration does not end with nowhere to put its
// report: a folder that does not exist (the store excepted, whose folder
// is made), and on Windows a device name (AUX, COM1, NUL.json, ...), which
// would send the output to the device. An input that is a loop of symbolic
// links, or a link to nothing, is named as such.
#pragma once

#include <string>
#include <vector>

namespace kophost {

struct FileRole {
    std::string name; // as the command line calls it: "MODULE", "--trace"
    std::string path; // as given ("" when the option is not used)
    bool output = false;
    bool makesFolder = false; // the command makes the output's folder (the store)
};

// "" when no output names a file that another role names, otherwise the
// message: "--trace m.so names the same file as MODULE m.so; ...".
std::string outputClash(const std::vector<FileRole>& roles);

// Why an output cannot be made where it is named, or an input cannot be
// read by its links ("" when nothing speaks against it).
std::string outputPlaceProblem(const FileRole& role);
std::string inputLinkProblem(const FileRole& role);

// Every check above, in that order: kExitOk, or the exit status with the
// message (kExitCannotUse for an input, kExitUsage for a clash, kExitStore
// for an output that cannot be made there).
int checkFileRoles(const std::vector<FileRole>& roles, std::string& message);

} // namespace kophost
