// bfc/string/StringW: owned, zero-terminated 16-bit text.
//
// Owns its size-prefixed block (bfc/std); null means empty, and so does a
// block that holds only the terminator. getValue lends the pointer until the
// next change. The block always has room for the text and its terminator and
// may have more: it is not shrunk when a shorter text is formatted into it.
//
// When an allocation fails (or its size would not fit 32 bits), the string
// keeps its previous text and block: nothing is ever written through a null
// block. A text argument may lie inside the string's own block; it is copied
// before the block changes.
#pragma once

#include <cstdarg>
#include <cstdint>

class StringW {
public:
    // Construction from null and destruction of an empty string are inline:
    // objects with several strings of which most stay empty (an attribute has
    // four) make and drop them on every creation.
    StringW(const char16_t* text = nullptr) {
        if (text != nullptr)
            setValue(text);
    }
    StringW(const StringW& other);
    StringW& operator=(const StringW&) = delete;
    ~StringW() {
        if (value != nullptr)
            release();
    }

    // Construction by formatting: StringW::formatted(u"%s.xml", name).
    static StringW formatted(const char16_t* format, ...);
    StringW(StringW&& other) noexcept; // takes over the block

    const char16_t* getValue() const { return value; }
    // Every operation that changes the string answers its new value, null
    // when empty.
    const char16_t* setValue(const char16_t* text);
    int32_t getLength() const;
    int32_t isempty() const;
    // Null counts as the empty text on both sides; case-sensitive.
    int32_t equals(const char16_t* text) const;
    // The first n characters of text (not null), padded with terminators when
    // text is shorter; a negative n changes nothing.
    const char16_t* assignCount(const char16_t* text, int32_t n);
    // Adds up to n characters of text; text need not be terminated within n.
    const char16_t* appendCount(const char16_t* text, int32_t n);
    const char16_t* append(const char16_t* text);
    const char16_t* prepend(const char16_t* text);

    // Formats into the string's own block after estimating the length (see
    // StringW.cpp for the estimate), by the platform's wide formatting rules
    // (platform::formatWide). The format, like any text argument, may lie in
    // the string's own block. Answers the number of characters the string
    // holds; 0 for a null format, a format the formatter refuses (the string
    // then holds empty text) or a failed allocation for the estimate (the
    // string is unchanged). An estimate that falls short is reported as
    // "String.printf overflow" once the string holds the whole text (or, when
    // the larger block cannot be had, the text cut to its block).
    int32_t printf(const char16_t* format, ...);
    int32_t vprintf(const char16_t* format, va_list args);

    // Every slash becomes a backslash.
    void normalizeSlashes();
    // Normalises the current value, then joins component under it with one
    // backslash (platform::pathCombine; joined by hand when that result would
    // not fit its 260 characters). On a null value, stores component as is.
    const char16_t* appendPath(const char16_t* component);

    // Hands the block to the caller (who frees it with memFree); the string
    // becomes empty.
    char16_t* detach();

private:
    // True when p points into this string's own block.
    bool insideBlock(const char16_t* p) const;
    // Frees the block; the string becomes empty.
    void release();

    char16_t* value = nullptr;
};

// 1 when ch is a decimal digit by the platform's character classes.
int32_t isDigitChar(char16_t ch);
