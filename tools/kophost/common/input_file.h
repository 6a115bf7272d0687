// tools/kophost/common/input_file: reading a file named on the command line (a
// script, a trace), with an error that says what is wrong with the path.
//
// "-" names standard input where the caller allows it. Errors start with
// the path as the user gave it: "PATH: is a directory, not a script",
// "PATH: no such file", "PATH: cannot read the script".
#pragma once

#include <fstream>
#include <string>

namespace kophost {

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
