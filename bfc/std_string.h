// bfc/std_string: small routines on zero-terminated text.
//
// 16-bit text is char16_t on every build. The wide routines here behave the
// same on both builds; case-insensitive comparison folds A-Z only, as the C
// runtime does in the "C" locale.
#pragma once

#include <cstdint>

// lstrcpynW with checks: at most n - 1 characters and a terminator. After a
// failed null check nothing is read or written and the answer is 0 (null);
// otherwise answers dest.
char16_t* copyCharsChecked(char16_t* dest, const char16_t* src, int32_t n);
// New zero-filled size-prefixed block holding a copy of text; null for null
// text or when out of memory.
char16_t* duplicateChars(const char16_t* text);
// Bytes before the terminator; a null text is reported and counts 0.
int32_t narrowLengthChecked(const char* str);

// wcslen, wcscmp, wcsncpy and _wcsicmp on 16-bit text. None accepts null
// except where said.
int32_t wideLength(const char16_t* s);
int32_t wideCompare(const char16_t* a, const char16_t* b);
// Folds A-Z to a-z only, then compares code units; the C locale's _wcsicmp.
int32_t wideCompareNoCase(const char16_t* a, const char16_t* b);
// A hash of text under the same folding as wideCompareNoCase (A-Z only):
// texts that compare equal there hash equal, so a differing hash rules a
// match out without comparing. Null hashes as the empty text.
uint32_t wideHashNoCase(const char16_t* text);
// wcsncpy: copies up to n characters of src, pads with terminators up to n.
char16_t* wideCopyN(char16_t* dest, const char16_t* src, int32_t n);
