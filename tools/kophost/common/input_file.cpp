// tools/kophost/common/input_file: whole-file reads with path-specific errors.
#include "tools/kophost/common/input_file.h"

#include "tools/hostlib/file_identity.h"
#include "tools/hostlib/file_path.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace kophost {

namespace fs = std::filesystem;

// Reads input files named by the user, sorting out what the path is before opening it, and answers
// with an empty string or an error text. readInputFile() deals with standard input itself and
// otherwise goes through openInputStream(), which asks inputProblem() first, so both word a bad
// path alike.
std::string inputProblem(const std::string& path, const char* what) {
    const hostlib::FileFacts facts = hostlib::fileFacts(hostlib::pathFromUtf8(path));
    switch (facts.kind) {
    case hostlib::FileKind::Regular:
        return "";
    case hostlib::FileKind::Missing:
        return path + ": no such file";
    // A folder opens like a file on some systems and reads as empty: an
    // empty script or trace would then run or compare as if it were real.
    case hostlib::FileKind::Directory:
        return path + ": is a directory, not a " + what;
    case hostlib::FileKind::Dangling:
        return path + ": is " + facts.what;
    case hostlib::FileKind::Other:
        break;
    }
    // Only FileKind::Other gets here; a pipe also gets the hint to redirect it.
    return path + ": is " + facts.what + ", not a regular file: it cannot be read as a " + what +
           (facts.pipe ? " by name (give it as standard input: - < " + path + ")" : "");
}

std::string readInputFile(const std::string& path, const char* what, std::string& text,
                          bool allowStdin) {
    text.clear();
    // Without allowStdin, "-" is looked up as an ordinary file name.
    if (allowStdin && path == "-") {
        std::stringstream s;
        // Empty input sets the fail bit on s, but s.str() is still an empty string, so it is
        // accepted as empty text.
        s << std::cin.rdbuf();
        text = s.str();
        return std::cin.bad() ? std::string("standard input: cannot read the ") + what : "";
    }
    std::ifstream in;
    if (std::string err = openInputStream(path, what, in); !err.empty())
        return err;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return path + ": cannot read the " + what;
    return "";
}

std::string openInputStream(const std::string& path, const char* what, std::ifstream& in) {
    if (std::string err = inputProblem(path, what); !err.empty())
        return err;
    in.open(hostlib::pathFromUtf8(path), std::ios::binary);
    // A regular file can still refuse to open, for instance for lack of permission.
    if (!in)
        return path + ": cannot read the " + what;
    return "";
}

std::string outputPathProblem(const std::string& path, const char* what) {
    std::error_code ec;
    // With an error_code this returns false instead of throwing when the path cannot be examined,
    // so no objection is raised then.
    if (fs::is_directory(hostlib::pathFromUtf8(path), ec))
        return path + ": is a directory; the " + std::string(what) + " needs a file name";
    return "";
}

} // namespace kophost
