// platform/path_join: our own join of a directory and a path component.
//
// pathCombine's contract (platform.h) without the operating system. The POSIX
// build's pathCombine is this; the Win32 build uses it for the texts that
// PathCombineW joins wrongly.
#pragma once

#include <cstdint>

namespace platform {

int32_t joinPath(char16_t* out, const char16_t* dir, const char16_t* file);

// True when a segment of path (backslash-separated) starts with two dots:
// "..", "...", "..a". Null counts as no segment.
bool hasDotDotSegment(const char16_t* path);

} // namespace platform
