// platform/format_args: the arguments formatWide reads (see the header).
#include "platform/format_args.h"

namespace platform {
namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Steps over one argument of type T.
template <class T> void skip(va_list* ap) {
    (void)va_arg(*ap, T);
}

// Whether c can open the flags, width, precision or size of a conversion.
// Most conversions have none ("%s", "%d"): their letter follows the % at once
// and is read without the walk over those parts.
bool opensModifiers(char16_t c) {
    switch (c) {
    case u'-':
    case u'+':
    case u' ':
    case u'#':
    case u'*':
    case u'.':
    case u'h':
    case u'l':
    case u'w':
    case u'L':
    case u'F':
    case u'N':
    case u'j':
    case u'I':
    case u'z':
    case u't':
        return true;
    default:
        return isDigit(c);
    }
}

// Steps over a width or a precision at p: a * reads its int argument, digits
// read nothing. Answers the first character after it.
const char16_t* skipCount(const char16_t* p, va_list* ap) {
    if (*p == u'*') {
        skip<int>(ap);
        return p + 1;
    }
    while (isDigit(*p))
        p++;
    return p;
}

bool isIntegerLetter(char16_t c) {
    return c == u'd' || c == u'i' || c == u'o' || c == u'u' || c == u'x' || c == u'X';
}

} // namespace

const char16_t* readFormatSize(const char16_t* p, FormatSize& size) {
    // Once ll, j or I64 has asked for 64 bits, the runtime reads 64 bits
    // whatever size follows ("%I64hd", "%llld").
    bool sixtyFour = false;
    for (;;) {
        switch (*p) {
        case u'h':
            size.integer = FormatIntSize::Short;
            size.narrow = true;
            p++;
            continue;
        case u'l':
            if (p[1] == u'l') {
                sixtyFour = true;
                p++;
            } else {
                size.integer = FormatIntSize::Int;
            }
            size.wide = true;
            p++;
            continue;
        case u'w':
            size.integer = FormatIntSize::Int;
            size.wide = true;
            p++;
            continue;
        case u'L':
        case u'F': // far and near pointers of 16-bit Windows: nothing now
        case u'N':
            p++;
            continue;
        case u'j':
            sixtyFour = true;
            p++;
            continue;
        case u'I':
            if (p[1] == u'6' && p[2] == u'4') {
                sixtyFour = true;
                p += 3;
                continue;
            }
            if (p[1] == u'3' && p[2] == u'2') {
                size.integer = FormatIntSize::Int;
                p += 3;
                continue;
            }
            // I alone sizes an integer conversion; before anything else it is
            // the conversion letter itself.
            if (isIntegerLetter(p[1])) {
                size.integer = FormatIntSize::Pointer;
                p++;
                continue;
            }
            break;
        case u'z':
        case u't':
            // Likewise z and t ("%zs" prints "zs").
            if (isIntegerLetter(p[1])) {
                size.integer = FormatIntSize::Pointer;
                p++;
                continue;
            }
            break;
        default:
            break;
        }
        break;
    }
    if (sixtyFour)
        size.integer = FormatIntSize::LongLong;
    return p;
}

FormatConversion readFormatConversion(const char16_t* percent, va_list* ap) {
    FormatConversion c;
    const char16_t* p = percent + 1;
    const char16_t* start = p;
    FormatSize size;
    if (opensModifiers(*p)) {
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            p++;
        p = skipCount(p, ap);
        if (*p == u'.')
            p = skipCount(p + 1, ap);
        p = readFormatSize(p, size);
    }
    c.letter = p;
    c.next = p;
    if (*p == 0)
        return c;
    c.next = p + 1;
    switch (*p) {
    case u'd':
    case u'i':
    case u'o':
    case u'u':
    case u'x':
    case u'X':
        if (size.integer == FormatIntSize::LongLong)
            skip<long long>(ap);
        else if (size.integer == FormatIntSize::Pointer)
            skip<intptr_t>(ap);
        else
            skip<int>(ap);
        break;
    case u'c':
    case u'C':
        skip<int>(ap);
        break;
    case u's':
    case u'S': {
        // In a wide format s is 16-bit text and S 8-bit text, unless a size
        // says otherwise.
        const bool narrow = size.narrow || (*p == u'S' && !size.wide);
        c.text = narrow ? FormatText::Narrow : FormatText::Wide;
        c.pointer = va_arg(*ap, const void*);
        break;
    }
    case u'p':
        skip<const void*>(ap);
        break;
    case u'e':
    case u'E':
    case u'f':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        skip<double>(ap);
        break;
#ifdef _WIN32
    case u'n':
        skip<const void*>(ap);
        break;
#endif
    case u'%':
        // After flags, a width, a precision or a size this % starts the next
        // conversion.
        if (p != start)
            c.next = p;
        break;
    default:
        break;
    }
    return c;
}

} // namespace platform
