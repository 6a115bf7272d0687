// platform/path_join: PathCombineW's joining and canonicalising rules, ours.
//
// The POSIX build joins every path here; the Win32 build joins here the paths
// that the real call gets wrong (see path_win32.cpp). Both builds must give
// the same paths, so this follows what the Win32 call does for the texts our
// callers send (tests/differential holds it to the real call): dir and file are joined with one
// backslash; a file that starts with a backslash goes under the root of dir; a file with a drive or
// a
// "\\server" prefix stands alone. Then ".\" segments are dropped and each ".."
// removes the segment before it, never climbing over a drive root or a server
// name. Slashes are ordinary characters here.
//
// Where the Win32 call truncates a lone over-long input to 259 characters and
// reports success, this one fails: a text of kMaxPath characters or more never
// yields a path. It also never reads past a terminator, and a segment is ".."
// only when a separator or the end follows (so "...\" and "..a" are names).
#include "platform/path_join.h"

#include "platform/platform.h"

#include <string_view>

namespace platform {
namespace {

constexpr char16_t kSep = u'\\';

// string_view::substr without its out_of_range throw, which would bring the
// C++ runtime's exception and locale code into the DLL: pos is clamped
// (every caller passes a pos within p today; the clamp keeps it safe).
std::u16string_view sub(std::u16string_view p, size_t pos, size_t n = std::u16string_view::npos) {
    if (pos > p.size())
        pos = p.size();
    const size_t left = p.size() - pos;
    return std::u16string_view(p.data() + pos, n < left ? n : left);
}

bool hasDrive(std::u16string_view p) {
    return p.size() >= 2 && p[1] == u':';
}
bool isUnc(std::u16string_view p) {
    return p.size() >= 2 && p[0] == kSep && p[1] == kSep;
}

// Length of the "\\server" prefix of a UNC path, or 2 when the server name is
// missing or is only dots (then ".." may climb to the "\\" itself).
size_t uncServerEnd(std::u16string_view p) {
    const size_t end = p.find(kSep, 2);
    const std::u16string_view server = sub(p, 2, end == p.npos ? p.npos : end - 2);
    if (server.empty() || server == u"." || server == u"..")
        return 2;
    return 2 + server.size();
}

// The part of a path that ".." never removes: "C:\", "C:", "\\server", "\".
size_t climbLimit(std::u16string_view p) {
    if (hasDrive(p))
        return p.size() > 2 && p[2] == kSep ? 3 : 2;
    if (isUnc(p))
        return uncServerEnd(p);
    return !p.empty() && p[0] == kSep ? 1 : 0; // (canonicalize never asks for "")
}

// The root a file starting with a backslash goes under: "C:\", "C:",
// "\\server\share", "\", or nothing for a relative dir.
std::u16string_view rootOf(std::u16string_view dir) {
    if (hasDrive(dir))
        return sub(dir, 0, dir.size() > 2 && dir[2] == kSep ? 3 : 2);
    if (isUnc(dir)) {
        const size_t server = dir.find(kSep, 2);
        if (server == dir.npos)
            return dir;
        return sub(dir, 0, dir.find(kSep, server + 1));
    }
    return sub(dir, 0, !dir.empty() && dir[0] == kSep ? 1 : 0); // (joinPath passes no "")
}

// Canonical form of src into out (room for src.size() + 2 characters).
void canonicalize(std::u16string_view src, char16_t* out) {
    if (src.empty()) {
        out[0] = kSep;
        out[1] = u'\0';
        return;
    }
    const size_t root = climbLimit(src);
    const bool rootEndsInSep = root > 0 && src[root - 1] == kSep;
    size_t n = 0;
    for (; n < root; ++n)
        out[n] = src[n];
    size_t i = root;
    auto at = [&](size_t k) { return k < src.size() ? src[k] : u'\0'; };
    while (i < src.size()) {
        const bool segmentStart = n == root || out[n - 1] == kSep;
        if (segmentStart && src[i] == u'.' && at(i + 1) == kSep) {
            i += 2;
            continue;
        }
        const bool dotDot = segmentStart && src[i] == u'.' && at(i + 1) == u'.' &&
                            (at(i + 2) == kSep || at(i + 2) == u'\0');
        if (!dotDot) {
            out[n++] = src[i++];
            continue;
        }
        if (n == root && !rootEndsInSep) {
            // Nothing to climb over yet ("..\x", "C:..\x"): the segment stays.
            out[n++] = u'.';
            out[n++] = u'.';
            i += 2;
            continue;
        }
        i += 2;
        if (n > root) {
            --n; // the separator in front of ".."
            while (n > root && out[n - 1] != kSep)
                --n;
            if (n > root) {
                --n; // the separator that follows ".." takes this one's place
                continue;
            }
            if (root == 0) {
                // A relative path climbed past its start becomes root-relative.
                out[n++] = kSep;
            } else if (!rootEndsInSep) {
                continue;
            }
        }
        // out ends in a separator: do not double it.
        if (at(i) == kSep)
            ++i;
    }
    if (n == 2 && out[1] == u':')
        out[n++] = kSep; // a bare drive means its root
    out[n] = u'\0';
}

std::u16string_view view(const char16_t* s) {
    return s != nullptr ? s : u"";
}

} // namespace

int32_t joinPath(char16_t* out, const char16_t* dir, const char16_t* file) {
    if (out == nullptr)
        return 0;
    out[0] = u'\0';
    if (dir == nullptr && file == nullptr)
        return 0;
    const std::u16string_view d = view(dir);
    const std::u16string_view f = view(file);

    // The joined text before canonicalising must fit, as in the Win32 call.
    char16_t joined[kMaxPath];
    size_t len = 0;
    auto put = [&](std::u16string_view part) {
        if (len + part.size() >= size_t(kMaxPath))
            return false;
        part.copy(joined + len, part.size());
        len += part.size();
        return true;
    };
    bool fits = true;
    if (f.empty()) {
        fits = put(d);
    } else if (d.empty() || isUnc(f) || hasDrive(f)) {
        fits = put(f);
    } else if (f[0] == kSep) {
        const std::u16string_view root = rootOf(d);
        fits = put(root) && (root.empty() || root.back() == kSep || put(u"\\")) && put(sub(f, 1));
    } else {
        fits = put(d) && (d.back() == kSep || put(u"\\")) && put(f);
    }
    if (!fits)
        return 0;
    // The canonical form is never longer than its source, except that "" and
    // a bare drive gain one separator; both are far below the limit.
    canonicalize(std::u16string_view(joined, len), out);
    return 1;
}

bool hasDotDotSegment(const char16_t* path) {
    if (path == nullptr)
        return false;
    const std::u16string_view p(path);
    size_t start = 0;
    for (;;) {
        const size_t end = p.find(kSep, start);
        const std::u16string_view segment = sub(p, start, end == p.npos ? p.npos : end - start);
        if (segment.size() >= 2 && segment[0] == u'.' && segment[1] == u'.')
            return true;
        if (end == p.npos)
            return false;
        start = end + 1;
    }
}

} // namespace platform
