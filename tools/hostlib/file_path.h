// tools/hostlib/file_path: the user's paths (UTF-8 text) as filesystem
// paths, and back.
//
// Everything the bench holds as text is UTF-8, so a path can be shown,
// traced and handed to the module as the user typed it. On Windows a
// std::filesystem::path built from a narrow string would go through the ANSI
// code page (characters outside it become '?'), so these helpers convert
// through UTF-16 instead. Under wine an absolute Unix path ("/tmp/x", not
// "//server") names the file wine maps it to (normally on drive Z:), which
// is what a user of wine on Linux means by it; on real Windows such a path
// keeps its meaning (the root of the current drive).
#pragma once

#include <filesystem>
#include <string>

namespace hostlib {

std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8OfPath(const std::filesystem::path& path);

// True when the process runs under wine (never natively).
bool underWine();

// The device a path's last part names on Windows ("AUX" for "out/aux.xml",
// "COM1" for "com1", "NUL" for "Nul .txt"), "" for an ordinary name.
// Windows opens such a name as the device in every folder and with any
// extension, so a report written there goes to a serial port, a printer or
// nowhere. Answered the same on every build (only the Windows build acts
// on it).
std::string windowsDeviceName(const std::string& path);

} // namespace hostlib
