// tools/hostlib/module_file_extent: how long a module file must be to hold
// everything its own headers place in it, so that a file cut short (a copy
// or download that stopped early) is refused before the system's loader
// sees it.
//
// Natively the loader maps a cut-short library's segments past the end of
// the file, and the first touch of such a page is a bus error in the host
// (which would be mistaken for the module's crash); Windows refuses it as
// "bad format". Both builds measure it here and say the same.
//
// Reads little-endian ELF files (32- and 64-bit: the ELF header, the program
// header table, every segment's bytes, the section header table) and PE
// images (the DOS and PE headers, the section table, the headers' declared
// size, every section's raw data, the COFF symbol table and its strings).
// Only the stream given is read, and never past fileSize.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace hostlib {

struct FileExtent {
    // The end (one past the last byte) of the part that reaches furthest;
    // 0 when the headers place nothing.
    uint64_t needed = 0;
    // What that part is: "ELF header", "segment 2", "section .text"...
    std::string what;
};

// What the headers of an ELF file (starting with its magic) place in it.
// Stops at the first structure that lies past fileSize: the rest cannot be
// read, and that one already shows the file is cut short.
FileExtent elfExtent(std::istream& in, uint64_t fileSize);
// The same for a PE image (starting with "MZ").
FileExtent peExtent(std::istream& in, uint64_t fileSize);

// "" when fileSize holds the extent; otherwise why the file is cut short:
// "the file is cut short: its section header table ends at byte 123456, but
// the file has 20000 bytes".
std::string cutShortText(const FileExtent& extent, uint64_t fileSize);

} // namespace hostlib
