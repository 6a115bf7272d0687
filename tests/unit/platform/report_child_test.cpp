// The real reporter, with no seam, in a child process: its text must reach
// the debug output and the process must end with code 0, or resume after a
// Cancel or a debugger break. Natively the child is forked and the test
// executable plays the host's monitor and box; on Windows the child is this
// executable started again on one hidden test, read by the parent either as
// its debugger or through a file the child writes its debug output to.
#include "bfc/assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "debug_monitor.h"
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Runs one fixed report in a child process and compares the text and the exit code it leaves with
// kReport, kResumed and kResumedCode. Each build has its own runChild, which starts the child,
// collects its text, waits for its end and returns a ChildEnd for the tests to check. The native
// half reads the text from a pipe; the Windows half passes a file path through an environment
// variable or reads debug events. kResumed shows up only when reportAssertion returned to its
// caller.
const std::string kReport = "Expression: size > 0\nFile: bfc/std\nLine: 50\n";
const std::string kResumed = "resumed\n";
constexpr int kResumedCode = 3;

void reportInChild() {
    bfc::setReporterOps(nullptr);
    reportAssertion("size > 0", "bfc/std", 50);
}

#ifndef _WIN32

struct ChildEnd {
    std::string output;
    // Stays false when the pipe or fork fails or a signal kills the child; code then keeps -1,
    // which no exit status (0 to 255) can equal.
    bool exited = false;
    int code = -1;
};

ChildEnd runChild(int32_t boxAnswer) {
    int fds[2];
    ChildEnd end;
    if (pipe(fds) != 0)
        return end;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Set after the fork, so only the child's copy of the host state changes and the next row
        // starts from the parent's untouched one.
        setHostOutputFd(fds[1]);
        hostBox().answer = boxAnswer;
        reportInChild();
        // Only a report that returns gets here.
        if (write(fds[1], kResumed.data(), kResumed.size()) < 0)
            _exit(99);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
        // otherwise be flushed a second time.
        _exit(kResumedCode);
    }
    // The read loop ends only when no write end is open; with the parent's copy left open it would
    // wait forever.
    close(fds[1]);
    char buf[512];
    // Drains the pipe before waitpid, since a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        end.output.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    // After a failed fork pid is -1, and waitpid(-1) would wait for any child of the test, hence
    // the check on pid first.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    }
    return end;
}

TEST(ReportChild, RealReporterWritesTheTextThenEndsOrResumes) {
    struct Row {
        const char* name;
        int32_t boxAnswer;
        std::string output;
        int code;
    };
    // Only answer 2 lets the report return, so only that row expects the resumed line and code 3;
    // 0, -1 and 1 all end with code 0.
    const std::vector<Row> rows = {
        {"no box could be shown", 0, kReport, 0},
        {"box failed with -1", -1, kReport, 0},
        {"OK", 1, kReport, 0},
        {"Cancel: a break without debugger, then back", 2, kReport + kResumed, kResumedCode},
    };
    for (const Row& row : rows) {
        const ChildEnd end = runChild(row.boxAnswer);
        EXPECT_EQ(end.output, row.output) << row.name;
        EXPECT_TRUE(end.exited) << row.name;
        EXPECT_EQ(end.code, row.code) << row.name;
    }
}

#else

constexpr DWORD kDebugPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C
const char* const kChildVar = "HUE_REPORT_CHILD_FILE";
HANDLE childFile = INVALID_HANDLE_VALUE;

// Unbuffered, so the report text is already in the file when the reporter ends the process.
void appendToChildFile(const char* text, size_t len) {
    DWORD put = 0;
    WriteFile(childFile, text, DWORD(len), &put, nullptr);
}

// Catches the exception OutputDebugStringA raises when no debugger takes the text. Other
// exceptions, such as breakpoints, are passed on.
LONG CALLBACK childOnException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (rec->ExceptionCode != kDebugPrintException || rec->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(rec->ExceptionInformation[1]);
    appendToChildFile(text, strlen(text));
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The child's side; it does nothing unless the parent started it.
TEST(ReportChild, DISABLED_Body) {
    char path[MAX_PATH];
    if (GetEnvironmentVariableA(kChildVar, path, sizeof path) == 0)
        GTEST_SKIP() << "only run as the child of ReportChild tests";
    childFile = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(childFile, INVALID_HANDLE_VALUE);
    AddVectoredExceptionHandler(1, childOnException);
    reportInChild();
    appendToChildFile(kResumed.data(), kResumed.size());
    CloseHandle(childFile);
    // Leaves at once with code 3; returning into gtest would end a passing run with 0, the same
    // code as a report that ended the process.
    ExitProcess(kResumedCode);
}

struct ChildEnd {
    std::string file;                  // what the child wrote to its file
    std::vector<std::string> debugOut; // seen as its debugger
    int breaksAfterReport = 0;
    DWORD code = 0xdeadbeef;
    bool ended = false;
};

std::string readWhole(const char* path) {
    std::string text;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char buf[512];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        text.append(buf, got);
    CloseHandle(h);
    return text;
}

// Debugs the child: collects its debug output and counts the breaks it
// makes after the report text arrived (the loader's first break comes before).
void debugChild(const PROCESS_INFORMATION& pi, ChildEnd& end) {
    const DWORD deadline = GetTickCount() + 60000;
    while (!end.ended && GetTickCount() < deadline) {
        DEBUG_EVENT ev;
        if (!WaitForDebugEvent(&ev, 1000))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile != nullptr)
                CloseHandle(ev.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& s = ev.u.DebugString;
            if (!s.fUnicode && s.nDebugStringLength > 0) {
                // The length counts the terminator, which is dropped below so that the text
                // compares equal to kReport.
                std::string text(s.nDebugStringLength, '\0');
                SIZE_T got = 0;
                ReadProcessMemory(pi.hProcess, s.lpDebugStringData, text.data(), text.size(), &got);
                text.resize(got);
                if (!text.empty() && text.back() == '\0')
                    text.pop_back();
                end.debugOut.push_back(text);
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // A breakpoint is continued as handled, so the child runs on past it; other exceptions
            // go back to the child's own handlers.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                if (!end.debugOut.empty())
                    end.breaksAfterReport++;
            } else {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            end.code = ev.u.ExitProcess.dwExitCode;
            end.ended = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
}

ChildEnd runChild(bool asDebugger) {
    ChildEnd end;
    char dir[MAX_PATH], path[MAX_PATH], exe[MAX_PATH];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "hue", 0, path) == 0 ||
        GetModuleFileNameA(nullptr, exe, sizeof exe) == 0)
        return end;
    SetEnvironmentVariableA(kChildVar, path);
    // Disabled tests run only with the second flag, and the filter keeps the child from running
    // the parent tests and starting children of its own.
    std::string cmd = std::string("\"") + exe +
                      "\" --gtest_filter=ReportChild.DISABLED_Body --gtest_also_run_disabled_tests";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const BOOL started =
        CreateProcessA(exe, cmd.data(), nullptr, nullptr, FALSE,
                       asDebugger ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &si, &pi);
    // The child got its copy of the environment at creation; clearing the variable here makes
    // DISABLED_Body skip if it runs in this process.
    SetEnvironmentVariableA(kChildVar, nullptr);
    if (started) {
        if (asDebugger) {
            // Debug events are delivered to the thread that created the process, so this loop has
            // to run on the same thread.
            debugChild(pi, end);
        } else if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
            end.ended = GetExitCodeProcess(pi.hProcess, &end.code) != 0;
        }
        if (!end.ended)
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    end.file = readWhole(path);
    DeleteFileA(path);
    return end;
}

TEST(ReportChild, RealReporterWithoutDebuggerEndsWithCodeZero) {
    char display[8];
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) != 0)
        GTEST_SKIP() << "a display is attached: the box would wait for a person";
    const ChildEnd end = runChild(false);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.code, 0u);
    EXPECT_EQ(end.file, kReport); // the text, and no return to the caller
}

TEST(ReportChild, RealReporterUnderADebuggerBreaksAndReturns) {
    const ChildEnd end = runChild(true);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.code, DWORD(kResumedCode));
    EXPECT_EQ(end.debugOut, std::vector<std::string>{kReport});
    EXPECT_EQ(end.breaksAfterReport, 1);
    // The debugger takes the debug text before the child's handler could see it, so the file holds
    // the resumed line alone.
    EXPECT_EQ(end.file, kResumed); // no box, then back to the caller
}

#endif

} // namespace
