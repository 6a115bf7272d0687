// platform/format_args: the arguments formatWide reads, one conversion at a time.
//
// The grammar of a conversion by the Windows C runtime's rules, as far as it
// decides which arguments are read and at what size. Code that walks a
// format's arguments beside the formatter (StringW's length estimate) steps
// with readFormatConversion, so it takes exactly the arguments the formatter
// takes, in the same order and at the same sizes (on i686 a 64-bit integer or
// a double is two words, and a conversion that reads nothing reads nothing):
//
//   u"%*.*d"     two ints (width, precision), then the int
//   u"%I64x"     64 bits; so do ll and j, and no later size undoes them
//   u"%Iu"       a pointer's width; so do z and t, before d i o u x X only
//   u"%hd" u"%c" an int (a character is read as an int)
//   u"%s" u"%S"  a pointer to text (h: 8-bit, l or w: 16-bit; S alone: 8-bit)
//   u"%p"        a pointer
//   u"%e" u"%lf" a double, for e E f g G a A whatever the size
//   u"%n"        win32: a pointer (msvcrt writes the count through it)
//   u"%%" u"%y"  nothing: %, a letter that is no conversion, the format's end
//
// A % that follows flags, a width, a precision or a size ("%5%") ends the
// conversion before it and starts the next one. Nothing is allocated.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace platform {

// The size an integer conversion is read at.
enum class FormatIntSize { Int, Short, LongLong, Pointer };

struct FormatSize {
    FormatIntSize integer = FormatIntSize::Int;
    bool narrow = false; // h: 8-bit text and characters
    bool wide = false;   // l or w: 16-bit text and characters
};

// Reads the size modifiers at p (h, hh, l, ll, w, L, F, N, j, z, t, I, I32,
// I64) into size and answers the first character after them.
const char16_t* readFormatSize(const char16_t* p, FormatSize& size);

enum class FormatText { None, Wide, Narrow };

struct FormatConversion {
    const char16_t* letter = nullptr; // the conversion letter (the terminator when none)
    const char16_t* next = nullptr;   // where the formatter goes on after it
    FormatText text = FormatText::None;
    const void* pointer = nullptr; // the text pointer read, for s and S
};

// Reads the conversion whose % is at percent, taking its arguments from *ap.
FormatConversion readFormatConversion(const char16_t* percent, va_list* ap);

} // namespace platform
