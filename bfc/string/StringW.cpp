// bfc/string/StringW: owned, zero-terminated 16-bit text.
//
// printf first estimates the length by a walk of its own over the format and
// sizes the block from it, then formats into the block in one pass; only a
// text that does not fit is measured and formatted again into a block large
// enough. The estimate is deliberately rough and is part of how the string
// behaves: when the real text is longer, "String.printf overflow" is
// reported, after the formatting, so the string already holds the text when
// the report is made. What the estimate counts:
//
//   any character but %, and %%     1        %c                      1
//   %i %u                           16       %x %X                   32
//   %d %f                           64       %s %S    the text's length,
//                                                     6 for a null one
//
// Digits (of any script, by the platform's classes) and '.' after the % are
// skipped; any other character there is an undefined conversion: reported,
// counted 0, and what follows it is ordinary text ("%-5s" counts the "5s").
// The arguments are the formatter's: the estimate steps over them as the
// formatter reads them (FormatterWalk below), whatever it counts. Every walk
// over the arguments takes its own va_copy.
//
// Conversions of the real formatting are platform::formatWide's: %s 16-bit
// text, %S 8-bit text, "(null)" for a null text pointer.
#include "bfc/string/StringW.h"

#include "bfc/assert.h"
#include "bfc/std.h"
#include "bfc/std_string.h"
#include "platform/format_args.h"
#include "platform/platform.h"

#include <cstdint>

namespace {
constexpr const char* kSource = "bfc/string/StringW";
constexpr int32_t kLineUndefinedFormat = 263;
constexpr int32_t kLineOverflow = 278;

// Largest character count whose block (2n + 2 bytes) is still a 32-bit size.
constexpr int64_t kMaxChars = (INT32_MAX - 2) / 2;

bool fitsBlock(int64_t chars) {
    return chars >= 0 && chars <= kMaxChars;
}
int32_t blockBytes(int64_t chars) {
    return static_cast<int32_t>(2 * chars + 2);
}

// The formatter's own walk over the arguments (platform::readFormatConversion),
// which the estimate follows: the estimate counts by its table, but it takes
// an argument only where the formatter reads one, at the size the formatter
// reads it, so a later %s never reads a word of a double or of a 64-bit
// integer as its text. The walk goes no further than the estimate needs,
// until finish() reads the rest.
class FormatterWalk {
public:
    FormatterWalk(const char16_t* format, va_list args, uintptr_t begin, uintptr_t end)
        : pos(format), blockBegin(begin), blockEnd(end) {
        va_copy(cursor, args);
    }
    ~FormatterWalk() { va_end(cursor); }
    FormatterWalk(const FormatterWalk&) = delete;
    FormatterWalk& operator=(const FormatterWalk&) = delete;

    // The text the formatter reads for the conversion whose letter stands at
    // letter, when it reads one of that kind there; else null (and found
    // false).
    const void* textAt(const char16_t* letter, platform::FormatText kind, bool& found) {
        found = false;
        while (!haveLast || last.letter < letter) {
            if (!step(letter))
                return nullptr;
        }
        // The estimate reaches an s or S only over digits and dots, which the
        // formatter steps over too, and a step never reads a conversion whose
        // % lies after the letter: so the conversion found here ends at this
        // very letter and reads text of this kind. Kept as the walk's guard.
        if (last.letter != letter || last.text != kind)
            return nullptr;
        found = true;
        return last.pointer;
    }

    // Reads every conversion left; answers whether any text the formatter
    // reads lies in [begin, end), the block the formatting pass overwrites.
    bool finish() {
        while (step(nullptr)) {
        }
        return aliased;
    }

private:
    // Reads the formatter's next conversion, unless its % stands after limit.
    bool step(const char16_t* limit) {
        const char16_t* q = pos;
        while (*q != 0 && *q != u'%')
            q++;
        if (*q == 0 || (limit != nullptr && q > limit))
            return false;
        last = platform::readFormatConversion(q, &cursor);
        haveLast = true;
        pos = last.next;
        const auto at = reinterpret_cast<uintptr_t>(last.pointer);
        if (last.pointer != nullptr && at >= blockBegin && at < blockEnd)
            aliased = true;
        return true;
    }

    va_list cursor;
    const char16_t* pos;
    platform::FormatConversion last;
    bool haveLast = false;
    uintptr_t blockBegin;
    uintptr_t blockEnd;
    bool aliased = false;
};

// The printf estimate: see the table in the class's documentation. Reports
// every undefined conversion where it stands; a format that ends inside a
// conversion reports it and ends the walk there. A %s or %S for which the
// formatter reads no text (a digit of another script before the s, "%5.5.5s")
// counts nothing. Tells in aliased whether the format or any text the
// formatter reads lies in [begin, end): the string's own block.
int64_t estimateLength(const char16_t* format, va_list args, uintptr_t begin, uintptr_t end,
                       bool& aliased) {
    FormatterWalk walk(format, args, begin, end);
    int64_t length = 0;
    const char16_t* p = format;
    while (*p != 0) {
        if (*p != u'%') {
            length++;
            p++;
            continue;
        }
        p++;
        // Digits and '.' between the % and the letter add nothing.
        while (*p != 0 && (isDigitChar(*p) != 0 || *p == u'.'))
            p++;
        const char16_t conv = *p;
        if (conv == 0) {
            reportAssertionMessage("undefined format passed to stringprintf!", "0", kSource,
                                   kLineUndefinedFormat);
            break;
        }
        bool found = false;
        switch (conv) {
        case u'%':
        case u'c':
            length += 1;
            break;
        case u'i':
        case u'u':
            length += 16;
            break;
        case u'x':
        case u'X':
            length += 32;
            break;
        case u'd':
        case u'f':
            length += 64;
            break;
        case u's': {
            const auto* text =
                static_cast<const char16_t*>(walk.textAt(p, platform::FormatText::Wide, found));
            if (found)
                length += text != nullptr ? wideLength(text) : 6;
            break;
        }
        case u'S': {
            const auto* text =
                static_cast<const char*>(walk.textAt(p, platform::FormatText::Narrow, found));
            if (found)
                length += text != nullptr ? narrowLengthChecked(text) : 6;
            break;
        }
        default:
            // The conversion ends at this character; what follows is ordinary
            // text.
            reportAssertionMessage("undefined format passed to stringprintf!", "0", kSource,
                                   kLineUndefinedFormat);
            break;
        }
        p++;
    }
    const auto at = reinterpret_cast<uintptr_t>(format);
    aliased = walk.finish() || (at >= begin && at < end);
    return length;
}

// Every slash of text becomes a backslash, stepping as the platform steps.
void normalizeIn(char16_t* text) {
    for (const char16_t* p = text; *p != 0; p = platform::nextChar(p)) {
        if (*p == u'/' || *p == u'\\')
            text[p - text] = u'\\';
    }
}

// One formatting pass over a copy of the arguments.
int32_t formatPass(char16_t* buf, size_t chars, const char16_t* format, va_list args) {
    va_list pass;
    va_copy(pass, args);
    const int32_t got = platform::formatWide(buf, chars, format, pass);
    va_end(pass);
    return got;
}

} // namespace

int32_t isDigitChar(char16_t ch) {
    return platform::isDecimalDigit(ch) != 0 ? 1 : 0;
}

StringW::StringW(const StringW& other) {
    setValue(other.value);
}

StringW::StringW(StringW&& other) noexcept : value(other.value) {
    other.value = nullptr;
}

void StringW::release() {
    memFree(value);
    value = nullptr;
}

StringW StringW::formatted(const char16_t* format, ...) {
    StringW result;
    va_list args;
    va_start(args, format);
    result.vprintf(format, args);
    va_end(args);
    return result;
}

bool StringW::insideBlock(const char16_t* p) const {
    // Callers never pass null (setValue and appendCount test it first,
    // assignCount's text must not be null); the test keeps the answer defined.
    if (value == nullptr || p == nullptr)
        return false;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(value);
    return at >= begin && at < begin + memCapacity(value);
}

const char16_t* StringW::setValue(const char16_t* text) {
    if (text == value)
        return value;
    if (text == nullptr) {
        memFree(value);
        value = nullptr;
        return value;
    }
    if (value == nullptr || insideBlock(text)) {
        // A text inside our own block is copied before the block goes.
        char16_t* copy = duplicateChars(text);
        if (copy == nullptr)
            return value;
        memFree(value);
        value = copy;
        return value;
    }
    const int32_t n = wideLength(text);
    if (!fitsBlock(n)) // a text of over a thousand million characters
        return value;
    auto* resized = static_cast<char16_t*>(memResize(value, blockBytes(n)));
    if (resized == nullptr)
        return value;
    value = resized;
    memCopy(value, text, blockBytes(n));
    return value;
}

int32_t StringW::getLength() const {
    return value != nullptr ? wideLength(value) : 0;
}

int32_t StringW::isempty() const {
    return (value == nullptr || value[0] == 0) ? 1 : 0;
}

int32_t StringW::equals(const char16_t* text) const {
    const char16_t* mine = value != nullptr ? value : u"";
    const char16_t* theirs = text != nullptr ? text : u"";
    return wideCompare(mine, theirs) == 0 ? 1 : 0;
}

const char16_t* StringW::assignCount(const char16_t* text, int32_t n) {
    if (!fitsBlock(n))
        return value;
    if (insideBlock(text)) {
        const StringW copy(text);
        if (copy.value == nullptr)
            return value;
        return assignCount(copy.value, n);
    }
    auto* resized = static_cast<char16_t*>(memResizeZeroFill(value, blockBytes(n)));
    if (resized == nullptr)
        return value;
    value = resized;
    value[n] = 0;
    wideCopyN(value, text, n);
    return value;
}

const char16_t* StringW::appendCount(const char16_t* text, int32_t n) {
    if (n <= 0 || text == nullptr || text[0] == 0)
        return value;
    // Only the characters that exist are added, so only they need room; the
    // text need not be terminated within n.
    int32_t add = 0;
    while (add < n && text[add] != 0)
        add++;
    if (value == nullptr)
        return assignCount(text, add);
    if (insideBlock(text)) {
        const StringW copy(text);
        if (copy.value == nullptr)
            return value;
        return appendCount(copy.value, add);
    }
    const int32_t m = getLength();
    if (!fitsBlock(int64_t(m) + add)) // together over a thousand million characters
        return value;
    auto* resized = static_cast<char16_t*>(memResizeZeroFill(value, blockBytes(int64_t(m) + add)));
    if (resized == nullptr)
        return value;
    value = resized;
    value[m + add] = 0;
    wideCopyN(value + m, text, add);
    return value;
}

const char16_t* StringW::append(const char16_t* text) {
    if (text == nullptr || text[0] == 0)
        return value;
    if (value == nullptr)
        return setValue(text);
    return appendCount(text, wideLength(text));
}

const char16_t* StringW::prepend(const char16_t* text) {
    if (text == nullptr || text[0] == 0)
        return value;
    if (value == nullptr)
        return setValue(text);
    StringW joined = formatted(u"%s%s", text, value);
    if (joined.value == nullptr)
        return value;
    memFree(value);
    value = joined.detach();
    return value;
}

int32_t StringW::printf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t got = vprintf(format, args);
    va_end(args);
    return got;
}

int32_t StringW::vprintf(const char16_t* format, va_list args) {
    if (format == nullptr)
        return 0;
    // A format or a text argument taken from this string's own block would be
    // overwritten (or freed by a resize) while it is read: the text then goes
    // into a new block and the old one is freed afterwards.
    bool aliased = false;
    const auto begin = reinterpret_cast<uintptr_t>(value);
    const int64_t length = estimateLength(format, args, begin, begin + memCapacity(value), aliased);
    if (!fitsBlock(length))
        return 0;

    // Room as the estimate asks; a block whose present text is long enough is
    // kept. An allocation that fails leaves the previous text in place.
    const bool fresh = value == nullptr || aliased;
    char16_t* block = value;
    if (fresh) {
        block = static_cast<char16_t*>(memAllocChars(static_cast<int32_t>(length + 1)));
        if (block == nullptr)
            return 0;
    } else if (getLength() < length) {
        block = static_cast<char16_t*>(memResizeZeroFill(value, blockBytes(length)));
        if (block == nullptr)
            return 0;
        value = block;
    }

    // One pass into all the room the block has; the formatter measures the
    // whole text only when it did not fit.
    size_t room = memCapacity(block) / sizeof(char16_t);
    int32_t realLen = formatPass(block, room, format, args);
    if (realLen < 0) {
        // A format the formatter refuses leaves empty text.
        block[0] = 0;
        realLen = 0;
    } else if (static_cast<size_t>(realLen) >= room && fitsBlock(realLen)) {
        // Formatted again into a block large enough; if that block cannot be
        // had, the text stays cut to the one it has.
        auto* grown = static_cast<char16_t*>(memResizeZeroFill(block, blockBytes(realLen)));
        if (grown != nullptr) {
            block = grown;
            room = memCapacity(block) / sizeof(char16_t);
            formatPass(block, room, format, args);
            if (!fresh)
                value = block;
        }
    }
    if (fresh) {
        memFree(value);
        value = block;
    }
    const int32_t held =
        static_cast<size_t>(realLen) < room ? realLen : static_cast<int32_t>(room - 1);
    // Reported once the string holds the text, so whoever looks at it from
    // the report sees what was formatted.
    if (realLen > length)
        reportAssertionMessage("String.printf overflow", "real_len <= length", kSource,
                               kLineOverflow);
    return held;
}

void StringW::normalizeSlashes() {
    if (value != nullptr)
        normalizeIn(value);
}

const char16_t* StringW::appendPath(const char16_t* component) {
    if (value == nullptr)
        return setValue(component);
    // The normalised directory is built beside the value (in a copy of its
    // own when it is longer than a path), so that a join that cannot get its
    // memory leaves the previous text as it was, slashes and all.
    const int32_t dirLen = getLength();
    char16_t local[platform::kMaxPath];
    StringW longDir;
    char16_t* dir = local;
    if (dirLen < platform::kMaxPath) {
        memCopy(local, value, 2 * dirLen + 2);
    } else {
        if (longDir.setValue(value) == nullptr)
            return value;
        dir = longDir.value;
    }
    normalizeIn(dir);
    char16_t combined[platform::kMaxPath];
    combined[0] = 0;
    if (platform::pathCombine(combined, dir, component) != 0)
        return setValue(combined);

    // Too long for the platform's buffer: join directory, one backslash and
    // the component ourselves. As in the platform's join, an empty side
    // leaves the other as it is (no separator before or after it).
    const char16_t* tail = component != nullptr ? component : u"";
    const int32_t tailLen = wideLength(tail);
    const int32_t sepLen = (dirLen > 0 && tailLen > 0 && dir[dirLen - 1] != u'\\') ? 1 : 0;
    const int64_t total = int64_t(dirLen) + sepLen + tailLen;
    if (!fitsBlock(total)) // together over a thousand million characters
        return value;
    auto* joined = static_cast<char16_t*>(memAllocChars(static_cast<int32_t>(total + 1)));
    if (joined == nullptr)
        return value;
    memCopy(joined, dir, 2 * dirLen);
    if (sepLen != 0)
        joined[dirLen] = u'\\';
    memCopy(joined + dirLen + sepLen, tail, 2 * tailLen);
    joined[total] = 0;
    memFree(value);
    value = joined;
    return value;
}

char16_t* StringW::detach() {
    char16_t* block = value;
    value = nullptr;
    return block;
}
