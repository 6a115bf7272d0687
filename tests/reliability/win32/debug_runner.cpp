// tests/reliability/win32/debug_runner: runs assert_child.exe under the
// Win32 debug API and checks what a debugger sees of a real report: the
// report text as debug output, then a break (beyond the loader's first one),
// no box, and the report returning to the module, which then goes on (the
// child finishes with its own exit code 3, and says it saw no box and got
// the length message's answer). Exit code 0 when all holds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Starts the child as a debuggee with its standard output on a pipe, then handles debug events
// until the process exits or a minute passes. The loop gathers debug strings, breakpoints and the
// exit code, and empties the pipe after each event. The checks at the end compare these with one
// another and with the child's own lines. This text is compared whole, so any change in the
// report's wording, file or line number fails the first check.
const char* const kReport = "\"getDataLen() before API\"\nExpression: TORVEL_API_CONFIG != "
                            "NULL\nFile: api/config/items/attribute\nLine: 51\n";

// The text lives in the child's address space, so it has to be copied across. A Unicode or
// zero-length string yields an empty one, which the caller still stores and counts as output.
std::string readString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    std::vector<char> buf(info.nDebugStringLength + 1, 0);
    SIZE_T got = 0;
    if (info.fUnicode != 0 || info.nDebugStringLength == 0)
        return std::string();
    ReadProcessMemory(process, info.lpDebugStringData, buf.data(), info.nDebugStringLength, &got);
    // The buffer has one byte more than was asked for, so the terminator fits even after a full
    // read; a failed read leaves got at 0 and gives an empty string.
    buf[got < buf.size() ? got : buf.size() - 1] = 0;
    return std::string(buf.data());
}

// Takes what the child wrote so far without blocking.
void drain(HANDLE pipe, std::string& out) {
    DWORD avail = 0;
    // ReadFile on an empty pipe would block and stall the debug loop, so it is called only when
    // bytes are waiting and asks for no more than that.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
        char buf[512];
        DWORD got = 0;
        if (!ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) ||
            got == 0)
            return;
        out.append(buf, got);
    }
}

} // namespace

int main() {
    char cmd[] = "assert_child.exe";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        std::printf("FAIL: no pipe for the child's output\n");
        return 1;
    }
    // Both pipe ends were created inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd, nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &si, &pi)) {
        std::printf("FAIL: the child did not start (%lu)\n", GetLastError());
        return 1;
    }
    // The child now holds the write end alone, so once it is gone and the pipe is empty, peeking
    // fails and drain() stops.
    CloseHandle(writeEnd);
    std::string childOut;
    std::vector<std::string> outputs;
    int breakpoints = 0;
    int breaksAfterReport = 0;
    DWORD exitCode = 0xFFFFFFFF;
    bool running = true;
    const DWORD deadline = GetTickCount() + 60000;
    while (running && GetTickCount() < deadline) {
        DEBUG_EVENT ev = {};
        // The one-second timeout lets the loop look at the deadline again even when the child
        // raises no events.
        if (!WaitForDebugEvent(&ev, 1000))
            continue;
        // Continuing a breakpoint as handled lets the child run on past it, both at the loader's
        // break and at the report's.
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT:
            outputs.push_back(readString(pi.hProcess, ev.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                breakpoints++;
                // The loader's break comes while outputs is still empty, so it raises only
                // breakpoints. With one report the counts end at 2 and 1.
                if (!outputs.empty())
                    breaksAfterReport++;
            } else if (ev.u.Exception.dwFirstChance != 0) {
                // Passing a first-chance exception back lets the child's own handlers see it, as
                // they would without a debugger.
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = ev.u.ExitProcess.dwExitCode;
            running = false;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            // The debugger owns the file handle that comes with this event and must close it.
            if (ev.u.LoadDll.hFile != nullptr)
                CloseHandle(ev.u.LoadDll.hFile);
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        default:
            break;
        }
        // The child's threads stay suspended until this call, so every event needs it, including
        // the exit event.
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        drain(readEnd, childOut);
    }
    if (running) {
        TerminateProcess(pi.hProcess, 99);
        std::printf("FAIL: the child did not finish within a minute\n");
        return 1;
    }

    // The exit event arrives before the process is fully gone; its handle is signalled only
    // afterwards.
    WaitForSingleObject(pi.hProcess, 5000);
    drain(readEnd, childOut);
    // The child's standard output is in text mode: lines end in CR LF.
    childOut.erase(std::remove(childOut.begin(), childOut.end(), '\r'), childOut.end());
    std::printf("child said:\n%s", childOut.c_str());

    int failures = 0;
    // A failed check is counted and the rest still run, so one run shows every mismatch.
    auto check = [&](bool ok, const std::string& what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
        failures += ok ? 0 : 1;
    };
    std::printf("debug strings: %zu, breakpoints: %d (%d after the report), child exit code %lu\n",
                outputs.size(), breakpoints, breaksAfterReport, exitCode);
    check(outputs.size() == 1 && outputs[0] == kReport,
          "the report reached the debugger as debug output, exactly");
    check(breaksAfterReport == 1, "one break followed the report");
    check(exitCode == 3, "the report returned and the child finished on its own (exit code 3)");
    check(childOut.find("box-seen: 0\n") != std::string::npos, "no box was shown");
    // The child passes -7 as the default answer, so 0 can be told apart from it. The line feed in
    // the pattern matches only because carriage returns were removed above.
    check(childOut.find("returned: 0\n") != std::string::npos,
          "the length message answered 0 after the report");
    check(childOut.find("atom-after: 0\n") != std::string::npos,
          "the marker atom was gone after the report");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
