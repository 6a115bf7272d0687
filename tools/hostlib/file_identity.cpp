// tools/hostlib/file_identity: lstat/stat natively, file attributes, file
// type and handle information on Windows (under wine too).
#include "tools/hostlib/file_identity.h"

#include "tools/hostlib/file_path.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <cwchar>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hostlib {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// A handle for asking about a file without reading it: no access rights,
// so a FIFO does not wait for a writer and a device is not started.
HANDLE queryHandle(const fs::path& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileFacts kindOfHandle(const fs::path& path) {
    const HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE)
        return {FileKind::Other, "something that cannot be looked at (error " +
                                     std::to_string(GetLastError()) + ")"};
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    switch (type) {
    case FILE_TYPE_DISK:
        return {FileKind::Regular, ""};
    case FILE_TYPE_CHAR:
        return {FileKind::Other, "a device"};
    case FILE_TYPE_PIPE:
        return {FileKind::Other, "a FIFO (a pipe)", true};
    default:
        return {FileKind::Other, "not a regular file"};
    }
}

std::wstring withoutVerbatimPrefix(std::wstring p) {
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + p.substr(8);
    if (p.rfind(L"\\\\?\\", 0) == 0)
        return p.substr(4);
    return p;
}
#else
FileFacts kindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return {FileKind::Regular, ""};
    if (S_ISDIR(mode))
        return {FileKind::Directory, ""};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {FileKind::Other, "a device"};
    if (S_ISFIFO(mode))
        return {FileKind::Other, "a FIFO (a named pipe)", true};
    if (S_ISSOCK(mode))
        return {FileKind::Other, "a socket"};
    return {FileKind::Other, "not a regular file"};
}
#endif

} // namespace

FileFacts fileFacts(const fs::path& path) {
#if defined(_WIN32)
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return {FileKind::Directory, ""};
        // Wine has no attributes for a device or a FIFO (below); a file that
        // has them is asked no further, since even a handle without access
        // rights makes another process's rename over the file fail.
        if (underWine())
            return {FileKind::Regular, ""};
        return kindOfHandle(path);
    }
    const DWORD why = GetLastError();
    if (why == ERROR_PATH_NOT_FOUND)
        return {FileKind::Missing, ""};
    // What wine answers (and Windows for too many reparse points) when the
    // links on the way lead back to themselves.
    if (why == ERROR_CANT_RESOLVE_FILENAME)
        return {FileKind::Dangling, "a loop of symbolic links"};
    if (why == ERROR_FILE_NOT_FOUND) {
        // Wine lists a symbolic link to nothing in its folder but cannot
        // say anything about it: the folder's listing finds a name there,
        // or stops short of the usual "not found".
        WIN32_FIND_DATAW found;
        const HANDLE f = FindFirstFileW(path.c_str(), &found);
        if (f != INVALID_HANDLE_VALUE) {
            FindClose(f);
            return {FileKind::Dangling, "a symbolic link to nothing"};
        }
        const DWORD findWhy = GetLastError();
        if (findWhy == ERROR_FILE_NOT_FOUND || findWhy == ERROR_PATH_NOT_FOUND ||
            findWhy == ERROR_INVALID_NAME)
            return {FileKind::Missing, ""};
        return {FileKind::Dangling, "a symbolic link to nothing"};
    }
    // Wine answers ERROR_INVALID_PARAMETER for the attributes of a device or
    // a FIFO (which do exist); the handle's type says which it is.
    return kindOfHandle(path);
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {FileKind::Missing, ""};
        return {FileKind::Other,
                std::string("something that cannot be looked at (") + std::strerror(errno) + ")"};
    }
    if (!S_ISLNK(st.st_mode))
        return kindOfMode(st.st_mode);
    if (::stat(path.c_str(), &st) != 0)
        return {FileKind::Dangling,
                errno == ELOOP ? "a loop of symbolic links" : "a symbolic link to nothing"};
    return kindOfMode(st.st_mode);
#endif
}

std::optional<FileId> fileIdentity(const fs::path& path) {
#if defined(_WIN32)
    const HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
#endif
}

bool sameFile(const fs::path& a, const fs::path& b) {
    const std::optional<FileId> ia = fileIdentity(a), ib = fileIdentity(b);
    if (ia || ib)
        return ia && ib && *ia == *ib;
    // Neither exists yet: the same name in the same folder.
    std::error_code ec;
    const fs::path absA = fs::absolute(a, ec).lexically_normal();
    const fs::path absB = fs::absolute(b, ec).lexically_normal();
    const fs::path nameA = absA.filename(), nameB = absB.filename();
#if defined(_WIN32)
    const bool sameName = _wcsicmp(nameA.c_str(), nameB.c_str()) == 0;
#else
    const bool sameName = nameA == nameB;
#endif
    if (!sameName)
        return false;
    const std::optional<FileId> pa = fileIdentity(absA.parent_path()),
                                pb = fileIdentity(absB.parent_path());
    if (pa || pb)
        return pa && pb && *pa == *pb;
    return absA.parent_path() == absB.parent_path();
}

std::optional<fs::path> linkTarget(const fs::path& path) {
#if defined(_WIN32)
    // Wine shows a Unix symbolic link as the file it leads to, and renaming
    // over the link's name would replace the link: the handle's final name
    // is where the file really is.
    const HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    std::wstring buf(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= buf.size())
        return path;
    buf.resize(n);
    return fs::path(withoutVerbatimPrefix(buf));
#else
    // Followed one link at a time, so a link to nothing still names where
    // its file would be; a loop ends after as many links as the system
    // follows.
    fs::path p = path;
    for (int hops = 0; hops < 40; hops++) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return std::nullopt;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return std::nullopt;
#endif
}

} // namespace hostlib
