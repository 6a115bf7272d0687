// bfc/std_string: small routines on zero-terminated text.
#include "bfc/std_string.h"

#include "bfc/assert.h"
#include "bfc/std.h"
#include "platform/platform.h"

#include <cstring>

namespace {
// Measures, copies, compares and hashes zero-terminated text, keeping no state between calls.
// duplicateChars sizes its block with wideLength and fills it through copyCharsChecked; the block
// comes from memAllocZeroed, so its owner must release it with memFree. wideCompareNoCase and
// wideHashNoCase share foldToLower, so a change to the folding reaches both and they stay in
// agreement.
constexpr const char* kSource = "bfc/std_string";
constexpr int32_t kLineDestNull = 69;
constexpr int32_t kLineSrcNull = 70;
constexpr int32_t kLineStrNull = 106;

// Code units compared as unsigned 16-bit values, whatever the build's wchar_t.
int32_t unitDiff(char16_t a, char16_t b) {
    // Widening before subtracting keeps the sign right: 0x0041 against 0xFFFF gives -65470.
    return int32_t(a) - int32_t(b);
}

char16_t foldToLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}
} // namespace

char16_t* copyCharsChecked(char16_t* dest, const char16_t* src, int32_t n) {
    // Both checks are made, each reported on its own, before anything is read.
    if (dest == nullptr)
        reportAssertion("dest != NULL", kSource, kLineDestNull);
    if (src == nullptr)
        reportAssertion("src != NULL", kSource, kLineSrcNull);
    if (dest == nullptr || src == nullptr)
        return nullptr;
    return platform::copyBounded(dest, src, n);
}

char16_t* duplicateChars(const char16_t* text) {
    if (text == nullptr)
        return nullptr;
    const int32_t n = wideLength(text);
    // 2n + 2 bytes must stay a 32-bit size. Only a text of over a thousand
    // million characters (2 GiB) is refused here; no test makes one.
    if (n > (INT32_MAX - 2) / 2)
        return nullptr;
    // The length is known, so the text and its terminator are one block copy
    // (the bounded copy would test every character again; under wine it is a
    // call into kernel32 that guards the copy against faults), and only what
    // the copy leaves is zeroed: the capacity rounds 2n + 2 bytes up to whole
    // 32-bit words, so at most one character past the terminator.
    const int32_t bytes = 2 * n + 2;
    auto* block = static_cast<char16_t*>(memAlloc(uint32_t(bytes)));
    if (block != nullptr) {
        memCopy(block, text, bytes);
        if (memCapacity(block) > uint32_t(bytes))
            block[n + 1] = 0;
    }
    return block;
}

int32_t narrowLengthChecked(const char* str) {
    if (str == nullptr) {
        reportAssertion("str != NULL", kSource, kLineStrNull);
        return 0;
    }
    return static_cast<int32_t>(std::strlen(str));
}

int32_t wideLength(const char16_t* s) {
    int32_t n = 0;
    while (s[n] != 0)
        n++;
    return n;
}

int32_t wideCompare(const char16_t* a, const char16_t* b) {
    for (;; a++, b++) {
        // Testing one side for zero is enough, as the units are equal by then; "ab" against "abc"
        // stops at 0 - 99 = -99.
        if (*a != *b || *a == 0)
            return unitDiff(*a, *b);
    }
}

int32_t wideCompareNoCase(const char16_t* a, const char16_t* b) {
    for (;; a++, b++) {
        const char16_t ca = foldToLower(*a);
        const char16_t cb = foldToLower(*b);
        if (ca != cb || ca == 0)
            return unitDiff(ca, cb);
    }
}

uint32_t wideHashNoCase(const char16_t* text) {
    // FNV-1a over the folded units taken two at a time (one 32-bit word per
    // multiply): the chain of dependent multiplies is what a name's hash
    // costs, and this halves it. The terminator of an odd-length text fills
    // the last word's upper half, so equal folded texts still hash equal.
    uint32_t h = 2166136261u;
    if (text != nullptr) {
        for (; text[0] != 0; text += 2) {
            const char16_t second = text[1];
            h = (h ^ (uint32_t(foldToLower(text[0])) | uint32_t(foldToLower(second)) << 16)) *
                16777619u;
            if (second == 0)
                break;
        }
    }
    return h;
}

char16_t* wideCopyN(char16_t* dest, const char16_t* src, int32_t n) {
    int32_t i = 0;
    for (; i < n && src[i] != 0; i++)
        dest[i] = src[i];
    // When src has n or more units, nothing is padded and dest gets no terminator, so
    // StringW::assignCount writes value[n] itself.
    for (; i < n; i++)
        dest[i] = 0;
    return dest;
}
