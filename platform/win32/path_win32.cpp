// platform/win32 paths: PathCombineW, held to the limit the POSIX build keeps.
//
// A path with a segment that starts with two dots is joined by our own code
// (platform/path_join.cpp), the same as on POSIX: the real call (as wine has
// it) takes "..a" and "..." for a climb ("C:\dir" + "a\...\b" gives
// "C:\dir.\b"), and a bare ".." that climbs over a relative or rooted
// directory comes back as "\" followed by whatever its own buffer held.
#include "platform/path_join.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#define WIN32_LEAN_AND_MEAN
#include <shlwapi.h>
#include <windows.h>

#include <string>

namespace platform {

namespace {
size_t textLength(const char16_t* s) {
    return s != nullptr ? std::char_traits<char16_t>::length(s) : 0;
}
} // namespace

int32_t pathCombine(char16_t* out, const char16_t* dir, const char16_t* file) {
    if (out == nullptr)
        return 0;
    out[0] = u'\0';
    const size_t dirLen = textLength(dir);
    const size_t fileLen = textLength(file);
    // PathCombineW cuts a lone side (an empty file, an empty dir, or a file
    // with a drive or a server) to 259 characters and reports success; a cut
    // path names some other file, so such a side fails here, as on POSIX.
    // Joined texts that are too long already fail inside the call.
    const bool fileAlone =
        fileLen > 0 && (dirLen == 0 || (file[0] == u'\\' && file[1] == u'\\') || file[1] == u':');
    if ((fileLen == 0 && dirLen >= size_t(kMaxPath)) || (fileAlone && fileLen >= size_t(kMaxPath)))
        return 0;
    if (hasDotDotSegment(dir) || hasDotDotSegment(file))
        return joinPath(out, dir, file);
    // Zeroed first, and only a result terminated within the buffer is taken.
    for (int32_t i = 0; i < kMaxPath; i++)
        out[i] = u'\0';
    if (PathCombineW(win32::wide(out), win32::wide(dir), win32::wide(file)) == nullptr ||
        out[kMaxPath - 1] != u'\0') {
        out[0] = u'\0';
        return 0;
    }
    return 1;
}

} // namespace platform
