// tools/kophost/common/input_file: whole-file reads with path-specific errors.
#include "tools/kophost/common/input_file.h"

#include "tools/hostlib/file_path.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace kophost {

namespace fs = std::filesystem;

std::string readInputFile(const std::string& path, const char* what, std::string& text,
                          bool allowStdin) {
    text.clear();
    if (allowStdin && path == "-") {
        std::stringstream s;
        s << std::cin.rdbuf();
        text = s.str();
        return std::cin.bad() ? std::string("standard input: cannot read the ") + what : "";
    }
    const fs::path p = hostlib::pathFromUtf8(path);
    std::error_code ec;
    // A folder opens like a file on some systems and reads as empty: an
    // empty script or trace would then run or compare as if it were real.
    if (fs::is_directory(p, ec))
        return path + ": is a directory, not a " + what;
    if (!fs::exists(p, ec))
        return path + ": no such file";
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return path + ": cannot read the " + what;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return path + ": cannot read the " + what;
    return "";
}

std::string openInputStream(const std::string& path, const char* what, std::ifstream& in) {
    const fs::path p = hostlib::pathFromUtf8(path);
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return path + ": is a directory, not a " + what;
    if (!fs::exists(p, ec))
        return path + ": no such file";
    in.open(p, std::ios::binary);
    if (!in)
        return path + ": cannot read the " + what;
    return "";
}

std::string outputPathProblem(const std::string& path, const char* what) {
    std::error_code ec;
    if (fs::is_directory(hostlib::pathFromUtf8(path), ec))
        return path + ": is a directory; the " + std::string(what) + " needs a file name";
    return "";
}

} // namespace kophost
