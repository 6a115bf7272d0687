// bfc/string/StringW: owned, zero-terminated 16-bit text.
//
// Owns its size-prefixed block (bfc/std); null means empty, and so does a
// block that holds only the terminator. getValue lends the pointer until the
// next change. When an allocation fails, the string keeps its previous text
// and block: nothing is ever written through a null block.
#pragma once

#include <cstdarg>
#include <cstdint>

class StringW {
public:
    StringW(const char16_t* text = nullptr);
    StringW(const StringW& other);
    StringW& operator=(const StringW&) = delete;
    ~StringW();

    // Construction by formatting: StringW::formatted(u"%s.xml", name).
    static StringW formatted(const char16_t* format, ...);
    StringW(StringW&& other) noexcept; // takes over the block

    const char16_t* getValue() const { return value; }
    const char16_t* setValue(const char16_t* text);
    int32_t getLength() const;
    int32_t isempty() const;
    int32_t equals(const char16_t* text) const;
    const char16_t* assignCount(const char16_t* text, int32_t n);
    const char16_t* appendCount(const char16_t* text, int32_t n);
    const char16_t* append(const char16_t* text);
    const char16_t* prepend(const char16_t* text);

    // Formats into the string's own block after estimating the length (see
    // StringW.cpp for the conversions and the estimate). Answers the number of
    // characters written; 0 for a null format or a failed formatting.
    int32_t printf(const char16_t* format, ...);
    int32_t vprintf(const char16_t* format, va_list args);

    void normalizeSlashes();
    const char16_t* appendPath(const char16_t* component);

    // Hands the block to the caller (who frees it with memFree); the string
    // becomes empty.
    char16_t* detach();

private:
    char16_t* value = nullptr;
};

// 1 when ch is a decimal digit by the platform's character classes.
int32_t isDigitChar(char16_t ch);
