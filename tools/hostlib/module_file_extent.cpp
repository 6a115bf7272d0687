// tools/hostlib/module_file_extent: the ELF and PE header walks.
#include "tools/hostlib/module_file_extent.h"

#include <limits>
#include <vector>

namespace hostlib {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// a + b, and a * b, held at the largest value instead of wrapping: a hostile
// header's sum must still read as "past the end".
uint64_t plus(uint64_t a, uint64_t b) {
    return a > kMax - b ? kMax : a + b;
}
uint64_t times(uint64_t a, uint64_t b) {
    return a != 0 && b > kMax / a ? kMax : a * b;
}

// Little-endian field of n bytes at p.
uint64_t le(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

// Reads fixed-size records at offsets inside the file, never past its end.
class Reader {
public:
    Reader(std::istream& in, uint64_t size) : in_(in), size_(size) {}
    // The n bytes at off; empty when they do not all lie in the file or
    // cannot be read.
    std::vector<unsigned char> at(uint64_t off, size_t n) {
        if (plus(off, n) > size_ || off > uint64_t(std::numeric_limits<std::streamoff>::max()))
            return {};
        std::vector<unsigned char> bytes(n);
        in_.clear();
        in_.seekg(std::streamoff(off));
        in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(n));
        if (size_t(in_.gcount()) != n)
            return {};
        return bytes;
    }

private:
    std::istream& in_;
    uint64_t size_;
};

// Keeps the part that reaches furthest.
struct Furthest {
    FileExtent extent;
    // Takes the part [.., end); answers whether it lies in the file.
    bool take(uint64_t end, const std::string& what, uint64_t fileSize) {
        if (end > extent.needed)
            extent = {end, what};
        return end <= fileSize;
    }
};

} // namespace

FileExtent elfExtent(std::istream& in, uint64_t fileSize) {
    Reader r(in, fileSize);
    Furthest f;
    // The identification says the class; anything but 1 (32-bit) is read as
    // 64-bit, the longer header.
    const std::vector<unsigned char> ident = r.at(0, 16);
    const bool is32 = !ident.empty() && ident[4] == 1;
    const size_t headerSize = is32 ? 52 : 64;
    if (!f.take(headerSize, "ELF header", fileSize))
        return f.extent;
    const std::vector<unsigned char> h = r.at(0, headerSize);
    if (h.empty())
        return f.extent;
    const uint64_t phoff = is32 ? le(&h[28], 4) : le(&h[32], 8);
    const uint64_t shoff = is32 ? le(&h[32], 4) : le(&h[40], 8);
    const int at = is32 ? 42 : 54; // e_phentsize, then e_phnum, e_shentsize, e_shnum
    const uint64_t phentsize = le(&h[at], 2), phnum = le(&h[at + 2], 2);
    const uint64_t shentsize = le(&h[at + 4], 2), shnum = le(&h[at + 6], 2);
    const size_t minEntry = is32 ? 32 : 56; // the fields read below
    if (phnum != 0) {
        if (!f.take(plus(phoff, times(phnum, phentsize)), "program header table", fileSize))
            return f.extent;
        for (uint64_t i = 0; i < phnum && phentsize >= minEntry; i++) {
            const std::vector<unsigned char> p = r.at(phoff + i * phentsize, minEntry);
            if (p.empty())
                break;
            const uint64_t offset = is32 ? le(&p[4], 4) : le(&p[8], 8);
            const uint64_t filesz = is32 ? le(&p[16], 4) : le(&p[32], 8);
            if (filesz != 0 &&
                !f.take(plus(offset, filesz), "segment " + std::to_string(i), fileSize))
                return f.extent;
        }
    }
    // No sections (shoff 0) is allowed; a count of 0 with a table means
    // more than 0xFF00 sections, of which the first entry at least is there.
    if (shoff != 0)
        f.take(plus(shoff, times(shnum != 0 ? shnum : 1, shentsize)), "section header table",
               fileSize);
    return f.extent;
}

FileExtent peExtent(std::istream& in, uint64_t fileSize) {
    Reader r(in, fileSize);
    Furthest f;
    if (!f.take(64, "DOS header", fileSize))
        return f.extent;
    const std::vector<unsigned char> dos = r.at(0, 64);
    if (dos.empty())
        return f.extent;
    const uint64_t peOff = le(&dos[0x3C], 4);
    // The signature and the file header that follows it.
    if (!f.take(plus(peOff, 24), "PE header", fileSize))
        return f.extent;
    const std::vector<unsigned char> pe = r.at(peOff, 24);
    if (pe.empty())
        return f.extent;
    const uint64_t sections = le(&pe[6], 2);
    const uint64_t symbols = le(&pe[12], 4), symbolCount = le(&pe[16], 4);
    const uint64_t optionalSize = le(&pe[20], 2);
    const uint64_t optionalOff = peOff + 24;
    if (!f.take(plus(optionalOff, optionalSize), "optional header", fileSize))
        return f.extent;
    // SizeOfHeaders lies at the same place in the 32- and 64-bit layouts.
    if (optionalSize >= 64) {
        const std::vector<unsigned char> sizeOfHeaders = r.at(optionalOff + 60, 4);
        if (!sizeOfHeaders.empty() &&
            !f.take(le(sizeOfHeaders.data(), 4), "header block", fileSize))
            return f.extent;
    }
    const uint64_t tableOff = optionalOff + optionalSize;
    if (!f.take(plus(tableOff, times(sections, 40)), "section table", fileSize))
        return f.extent;
    for (uint64_t i = 0; i < sections; i++) {
        const std::vector<unsigned char> s = r.at(tableOff + i * 40, 40);
        if (s.empty())
            break;
        const uint64_t rawSize = le(&s[16], 4), rawOff = le(&s[20], 4);
        std::string name;
        for (int c = 0; c < 8 && s[size_t(c)] != 0; c++)
            name += s[size_t(c)] >= 0x20 && s[size_t(c)] < 0x7F ? char(s[size_t(c)]) : '?';
        if (rawSize != 0 && !f.take(plus(rawOff, rawSize), "section " + name, fileSize))
            return f.extent;
    }
    // The COFF symbol table, and its string table whose first four bytes
    // are its own length (that length included).
    if (symbols != 0) {
        const uint64_t strings = plus(symbols, times(symbolCount, 18));
        if (!f.take(plus(strings, 4), "symbol table", fileSize))
            return f.extent;
        const std::vector<unsigned char> length = r.at(strings, 4);
        if (!length.empty())
            f.take(plus(strings, le(length.data(), 4)), "string table", fileSize);
    }
    return f.extent;
}

std::string cutShortText(const FileExtent& extent, uint64_t fileSize) {
    if (extent.needed <= fileSize)
        return "";
    const std::string end =
        extent.needed == kMax ? "past any file's end" : "at byte " + std::to_string(extent.needed);
    return "the file is cut short: its " + extent.what + " ends " + end + ", but the file has " +
           std::to_string(fileSize) + " bytes";
}

} // namespace hostlib
