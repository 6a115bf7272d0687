// tools/kophost/common/scratch_check: the temporary folder, checked.
#include "tools/kophost/common/scratch_check.h"

#include "tools/hostlib/file_path.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kophost {

namespace fs = std::filesystem;

namespace {

// The variable that chose the temporary folder ("TMPDIR") and its value,
// or a description of the default and "". The order is the one the
// system's lookup uses (GetTempPathW on Windows, the C++ library natively).
std::pair<std::string, fs::path> tempSource() {
#if defined(_WIN32)
    for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"})
        if (const wchar_t* v = _wgetenv(name); v != nullptr && *v != L'\0')
            return {hostlib::utf8OfPath(fs::path(name)), fs::path(v)};
    return {"the Windows folder", {}};
#else
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0')
            return {name, fs::path(v)};
    return {"the temporary folder", "/tmp"};
#endif
}

const char* advice() {
#if defined(_WIN32)
    return "set TMP and TEMP to a folder that exists and can be written";
#else
    return "set TMPDIR to a folder that exists and can be written (or unset it for /tmp)";
#endif
}

} // namespace

std::string scratchProblem() {
    const auto [name, value] = tempSource();
    const std::string source =
        name + (value.empty() ? std::string() : "=" + hostlib::utf8OfPath(value));
    const std::string cannot = ", so kophost cannot make its scratch folder there (for the "
                               "files of its child processes and its temporary traces); ";
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty()) {
        // The C++ library answers "not a directory" for a missing folder
        // too: look for itself.
        std::error_code statEc;
        const bool exists = !value.empty() && fs::exists(value, statEc);
        return source + ": " + (exists ? "not a folder" : "no such folder") + cannot + advice();
    }
    // A folder made and removed at once, as the scratch folder will be
    // made (and nothing is left when the command ends by a crash).
#if defined(_WIN32)
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    const fs::path probe = temp / ("kophost-check-" + std::to_string(pid));
    std::error_code why;
    const bool made = fs::create_directory(probe, why);
    std::error_code ignored;
    if (made)
        fs::remove(probe, ignored);
    if (!why)
        return "";
    return source + ": cannot be written (" + why.message() + ")" + cannot + advice();
}

} // namespace kophost
