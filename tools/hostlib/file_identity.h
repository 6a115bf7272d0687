// tools/hostlib/file_identity: what a path names (a file, a folder, a device,
// nothing), which file that is, and where its symbolic links lead.
//
// Spellings do not tell files apart ("a.json", "./a.json", a link, a hard
// link, a Unix and a DOS path under wine), so the bench compares files by
// identity: device and inode natively, volume serial and file index on
// Windows (what GetFileInformationByHandle answers; wine fills them from the
// Unix device and inode). Nothing here opens a file for reading or writing:
// a FIFO would block on open, and a device has side effects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hostlib {

enum class FileKind {
    Missing,   // nothing is there (the file may be created)
    Regular,   // a regular file (through its links)
    Directory, // a folder
    Other,     // a device, a FIFO, a socket: never a store or a report
    Dangling,  // a symbolic link whose target is missing, or a loop of links
};

struct FileFacts {
    FileKind kind = FileKind::Missing;
    // For Other and Dangling: what it is, for messages ("a device", "a
    // FIFO", "a symbolic link to nothing", "a loop of symbolic links").
    std::string what;
    // Other: a FIFO or a pipe, which can be read once, from its start, but
    // never opened again for the same bytes.
    bool pipe = false;
};

FileFacts fileFacts(const std::filesystem::path& path);

struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
    bool operator!=(const FileId& o) const { return !(*this == o); }
};

// The identity of the file a path names, through its links; nullopt when
// nothing is there (or it cannot be asked).
std::optional<FileId> fileIdentity(const std::filesystem::path& path);

// Whether two paths name one file: by identity when it exists, otherwise
// by the identity of the folder it would be created in and its name
// (compared as the file system would: without case under Windows).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The file a path names once every symbolic link on its way is followed
// (the path itself when it is not a link). nullopt for a link to nothing or
// a loop: such a path cannot be written through.
std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path);

} // namespace hostlib
