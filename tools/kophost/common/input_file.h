// tools/kophost/common/input_file: reading a file named on the command line (a
// script, a trace), with an error that says what is wrong with the path.
//
// "-" names standard input where the caller allows it. Only a regular file
// is read by name: a device reads as empty (/dev/null) or without end, and
// a FIFO can be read only once (a script is read twice) and under wine
// reads as empty when its writer comes later, so both go through standard
// input ("--script - < FIFO"), where both builds read them alike. Errors
// start with the path as the user gave it: "PATH: is a directory, not a
// script", "PATH: no such file", "PATH: is a loop of symbolic links",
// "PATH: is a device, not a regular file: it cannot be read as a script",
// "PATH: cannot read the script". The answers are the same on both builds
// (wine's C++ library says "no such file" for a device, a FIFO and a loop
// of links alike; file_identity tells them apart).
#pragma once

#include <fstream>
#include <string>

namespace kophost {

// Why path cannot be read as what ("" when nothing speaks against trying).
std::string inputProblem(const std::string& path, const char* what);

// Answers "" with the whole content in text, or the error.
std::string readInputFile(const std::string& path, const char* what, std::string& text,
                          bool allowStdin = false);

// Opens the file for reading, with the same errors as readInputFile (no
// standard input here): for what is read in pieces.
std::string openInputStream(const std::string& path, const char* what, std::ifstream& in);

// Why a file cannot be written at path ("" when nothing speaks against it
// before trying): a directory there, or a missing parent folder.
std::string outputPathProblem(const std::string& path, const char* what);

} // namespace kophost
