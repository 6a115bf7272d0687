// tools/kophost/common/file_hash: the SHA-256 of a file, so a report names the
// exact build of the module it was made on (two builds at one path differ).
#pragma once

#include <cstdint>
#include <string>

namespace kophost {

struct FileHash {
    std::string sha256; // lowercase hex; "" when the file cannot be read
    uint64_t bytes = 0;
};

// path is UTF-8, as the user gave it.
FileHash hashFile(const std::string& path);

} // namespace kophost
