// platform: the only door from the module to the operating system.
//
// Everything the framework needs of Windows and of the C runtime goes through
// these few functions. platform/win32 calls the real Win32 API; platform/posix
// is our own implementation of the same contract, so the same framework code
// and the same tests run on both builds. Text is char16_t here as everywhere;
// only the Win32 implementation casts to wchar_t.
//
// Nothing above this layer includes windows.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {

// ---- diagnostics (the assertion reporter's needs) -------------------------

// Hands a narrow text to an attached debugger or debug-output monitor
// (OutputDebugStringA). POSIX: a host-provided monitor if the process offers
// one (see posix notes in platform_posix.cpp), else standard error.
void debugOutput(const char* text);

// Shows a task-modal box (MessageBoxA with no owner) and answers the button
// pressed (1 OK, 2 Cancel), or 0 when no box could be shown. POSIX has no
// screen: it answers 0 unless the host offers a box of its own.
int32_t messageBox(const char* text, const char* caption, uint32_t flags);

// Local atom table (AddAtomA / DeleteAtom / FindAtomA). 0 is "no atom".
uint16_t addAtom(const char* name);
void deleteAtom(uint16_t atom);
uint16_t findAtom(const char* name);

// Non-zero when a debugger is attached. Win32: IsDebuggerPresent looked up at
// run time in kernel32.dll, which is released again on every path. POSIX: a
// tracer named in /proc/self/status.
int32_t debuggerPresent();

// Stops in the attached debugger; does nothing when none is attached.
void debugBreak();

// Ends the whole process with the given exit code (ExitProcess).
[[noreturn]] void exitProcess(uint32_t code);

// ---- text ------------------------------------------------------------------

// lstrcpynW: copies at most n - 1 characters of src and a terminator into dst;
// n <= 0 writes nothing (the Win32 call would copy without bound for n < 0).
// Answers dst, or null (writing nothing) when dst or src is null.
char16_t* copyBounded(char16_t* dst, const char16_t* src, int32_t n);

// PathCombineW into out, which holds kMaxPath characters: joins dir and file
// with one backslash and resolves "." and ".." segments; a file that starts
// with a backslash goes under the root of dir's drive, a file with a drive or
// a "\\server" prefix replaces dir, and a null or empty side leaves the other.
// Answers 1 on success, 0 when both are null or the joined text would be
// kMaxPath characters or more (out then holds an empty text; the Win32 call
// would cut a lone over-long side and report success).
constexpr int32_t kMaxPath = 260;
int32_t pathCombine(char16_t* out, const char16_t* dir, const char16_t* file);

// CharNextW: the next position, one 16-bit unit on (a surrogate pair takes two
// steps, as CharNextW does); stays on the terminator.
const char16_t* nextChar(const char16_t* p);

// GetStringTypeExW (user default locale, CT_CTYPE1): non-zero when ch carries
// the decimal-digit class.
int32_t isDecimalDigit(char16_t ch);

// Wide formatted print by the Windows C runtime's rules (msvcrt's
// _vsnwprintf): writes at most n - 1 characters and a terminator (nothing
// when n is 0) and answers the number of characters the whole text has (which
// may exceed n - 1), or a negative count when the runtime refuses the format.
// %s takes 16-bit text, %S 8-bit text, a null text prints "(null)". Win32
// calls msvcrt itself; POSIX has a formatter of ours that follows the same
// rules (checked against msvcrt by a differential test). The caller owns ap;
// this function does not va_end it.
int32_t formatWide(char16_t* buf, size_t n, const char16_t* fmt, va_list ap);

// Narrow formatted print into a buffer of n bytes (wsprintfA rules: at most
// 1024 bytes with the terminator are ever written, and never more than n;
// longer text is cut). Answers the length of the text left in buf.
int32_t formatNarrow(char* buf, size_t n, const char* fmt, ...);

} // namespace platform
