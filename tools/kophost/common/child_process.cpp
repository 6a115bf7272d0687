// tools/kophost/common/child_process: CreateProcess on Windows, fork/exec natively.
#include "tools/kophost/common/child_process.h"

#include "tools/kophost/common/command_bound.h"
#include "tools/kophost/common/stop_cleanup.h"

#include "tools/hostlib/utf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kophost {

namespace fs = std::filesystem;

namespace {

// Runs one child program until it ends or its time is up, and hands back its exit status, run time
// and captured output. runChild points the child's standard output and error at two scratch files,
// waits, then reads them with slurp and deletes them. Both platforms share the deadline and the
// collecting, while starting, waiting and killing are separate branches. A started child also
// comes under the shared stop handling, through a job on Windows and a list of running process ids
// elsewhere; installStopHandlers runs before the files or the child exist.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path tempName(const char* what) {
    // The number makes names unique within this process only: the first run gets child-0.out and
    // child-1.err. Keeping two processes apart is left to scratchFolder().
    static std::atomic<int> counter{0}; // children may be started from several threads
    return scratchFolder() / ("child-" + std::to_string(counter++) + "." + what);
}

#if defined(_WIN32)
// Quoting that CommandLineToArgvW and the C runtime undo.
std::wstring quoteArg(const std::wstring& a) {
    // Backslashes are literal unless a quote follows, so a plain path passes unchanged. An empty
    // argument must still become a pair of quotes, or it would vanish from the command line.
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos)
        return a;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they stand before a quote.
    // If they do, n of them become 2n+1, the odd one escaping the quote; otherwise they go out as
    // they were.
    size_t backslashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring wide(const std::string& s) {
    // wchar_t has 16 bits on Windows, so UTF-16 units copy across one for one, surrogate pairs
    // included.
    const std::u16string u = hostlib::fromUtf8(s);
    return std::wstring(u.begin(), u.end());
}

HANDLE inheritableFile(const fs::path& p) {
    // TRUE makes the handle inheritable; without it the child could not write through it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(p.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

} // namespace

std::string exitCodeText(int exitCode) {
    struct Row {
        unsigned code;
        const char* meaning;
    };
    // Windows's exception codes as exit statuses, the C runtime's abort,
    // and natively 128 plus the signal's number.
    static const Row rows[] = {
        {0xC0000005u, "access violation"},
        {0xC00000FDu, "stack overflow"},
        {0xC000001Du, "illegal instruction"},
        {0xC0000094u, "integer division by zero"},
        {0xC0000409u, "stack buffer overrun (fast fail)"},
        {0xC0000096u, "privileged instruction"},
        {0x80000003u, "breakpoint"},
        {0x40010004u, "killed (debugger terminate)"},
#if defined(_WIN32)
        {3, "abort: the C runtime's abort() ends a process with 3"},
#else
        {128 + 6, "SIGABRT, abort"},
        {128 + 9, "SIGKILL: killed, perhaps for using too much memory"},
        {128 + 11, "SIGSEGV, segmentation fault"},
        {128 + 7, "SIGBUS, bus error"},
        {128 + 4, "SIGILL, illegal instruction"},
        {128 + 8, "SIGFPE, arithmetic fault"},
        {128 + 15, "SIGTERM: stopped"},
        {128 + 2, "SIGINT: interrupted"},
#endif
    };
    // Windows codes with the top bit set arrive as negative ints: -1073741819 becomes 0xC0000005
    // here and matches its row.
    const unsigned u = unsigned(exitCode);
    char buf[160];
    for (const Row& r : rows)
        if (r.code == u) {
            // Large codes are recognised by their hex form, small ones by their decimal: natively
            // 139 reads "exit code 139 (SIGSEGV, segmentation fault)".
            if (u >= 0x10000)
                std::snprintf(buf, sizeof buf, "exit code 0x%08X (%s)", u, r.meaning);
            else
                std::snprintf(buf, sizeof buf, "exit code %d (%s)", exitCode, r.meaning);
            return buf;
        }
    if (u >= 0xC0000000u) {
        std::snprintf(buf, sizeof buf, "exit code 0x%08X (an exception code)", u);
        return buf;
    }
    return "exit code " + std::to_string(exitCode);
}

std::string selfPath() {
#if defined(_WIN32)
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
    // n leaves out the terminating zero, so buf + n is the end of the text; a failed call returns
    // 0 and gives an empty string.
    return hostlib::toUtf8(std::u16string(buf, buf + n));
#else
    std::error_code ec;
    // With an error_code a failure gives an empty path instead of an exception.
    return fs::read_symlink("/proc/self/exe", ec).native();
#endif
}

// argv[0] names the program and must be present. When started stays false, error says why;
// natively only a failed fork ends that way, as a failed exec shows up as exit code 127.
ChildResult runChild(const std::vector<std::string>& argv, double timeoutSeconds,
                     const std::string& stdinPath) {
    ChildResult r;
    installStopHandlers();
    // Never waited for past the command's bound.
    const double toBound = std::max(0.0, secondsToBound());
    // Must be worked out before the limit is overwritten. With 12 s left to the bound and a limit
    // of 30 s, atBound is true and the child gets 12 s; with 60 s left it is false and the 30 s
    // stand.
    const bool atBound = toBound < timeoutSeconds;
    timeoutSeconds = std::min(timeoutSeconds, toBound);
    const fs::path outPath = tempName("out"), errPath = tempName("err");
    const RemoveOnStop cleanup({outPath, errPath});
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
#if defined(_WIN32)
    std::wstring cmd;
    for (const std::string& a : argv)
        cmd += (cmd.empty() ? L"" : L" ") + quoteArg(wide(a));
    HANDLE out = inheritableFile(outPath), err = inheritableFile(errPath);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE in = INVALID_HANDLE_VALUE;
    if (!stdinPath.empty()) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        in = CreateFileW(fs::path(stdinPath).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, &sa,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // STARTF_USESTDHANDLES makes the child take all three handles from si, so standard input needs
    // one even without a file.
    si.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminating zero.
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    // Started suspended, so it is in the job before it can start children
    // of its own.
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &si, &pi);
    if (ok) {
        joinChildJob(pi.hProcess);
        ResumeThread(pi.hThread);
    }
    // These are the parent's copies; the child keeps the ones it inherited.
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    if (!ok) {
        r.error = "cannot start " + argv[0] + " (error " + std::to_string(GetLastError()) + ")";
    } else {
        r.started = true;
        // A limit beyond what a DWORD of milliseconds holds waits as long as
        // one can, short of INFINITE.
        const double ms = timeoutSeconds * 1000;
        // Compared as a double before the cast, since converting a value too large for a DWORD is
        // undefined. 30 s gives 30000.
        const DWORD limit = ms >= double(INFINITE - 1) ? INFINITE - 1 : DWORD(ms);
        const DWORD wait = WaitForSingleObject(pi.hProcess, limit);
        if (wait == WAIT_TIMEOUT) {
            r.timedOut = true;
            r.stoppedAtBound = atBound;
            TerminateProcess(pi.hProcess, 124);
            // TerminateProcess returns before the process is gone, so this waits for the end
            // before the exit code and files are read, but for at most 5 s.
            WaitForSingleObject(pi.hProcess, 5000);
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exitCode = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
#else
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        r.error = "cannot start " + argv[0] + " (fork failed)";
    } else if (pid == 0) {
        // Ends with its parent, also when the parent is killed outright; a
        // parent that died before this line is no longer the parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // A group of its own, so that what it starts (a module that forks)
        // can be ended with it.
        setpgid(0, 0);
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!stdinPath.empty()) {
            const int i = ::open(stdinPath.c_str(), O_RDONLY);
            if (i >= 0)
                dup2(i, 0);
        }
        if (o >= 0)
            dup2(o, 1);
        if (e >= 0)
            dup2(e, 2);
        // The pointers refer to argv's own strings, which live in the child's copy of memory until
        // execv replaces it. execv needs the closing null and does not search PATH.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    } else {
        r.started = true;
        setpgid(pid, pid); // as the child does, whichever runs first
        addRunningChild(pid);
        int status = 0;
        for (;;) {
            // Polls without blocking so that the deadline can be checked every 5 ms or so. The
            // child is asked first, so one that has already ended is not reported as timed out.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (elapsed() > timeoutSeconds) {
                r.timedOut = true;
                r.stoppedAtBound = atBound;
                kill(pid, SIGKILL);
                // Collects the killed child so that no zombie stays, and fills status: SIGKILL
                // reads as 128 + 9 = 137.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // What it left running in its group ends with it.
        kill(-pid, SIGKILL);
        removeRunningChild(pid);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : -1;
    }
#endif
    // Taken before the files are read, so that reading them does not count as run time.
    r.seconds = elapsed();
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    // The error_code overloads do not throw, so a file that cannot be removed does not cost the
    // caller the result.
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
    return r;
}

} // namespace kophost
