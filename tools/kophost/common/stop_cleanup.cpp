// tools/kophost/common/stop_cleanup: signal and console handlers, the registry of
// files to remove, the children's job object.
#include "tools/kophost/common/stop_cleanup.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/file_path.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <semaphore.h>
#include <unistd.h>
#endif

namespace kophost {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxFiles = 64;
constexpr size_t kMaxPath = 1024;

#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> ready{false};
    PathChar path[kMaxPath];
};
Slot theSlots[kMaxFiles];
// The scratch folder, once made (ready set after the path is written).
Slot theScratch;

void removeRegistered() {
    for (Slot& s : theSlots)
        if (s.ready.load()) {
#if defined(_WIN32)
            DeleteFileW(s.path);
#else
            unlink(s.path);
#endif
        }
    if (theScratch.ready.load()) {
#if defined(_WIN32)
        RemoveDirectoryW(theScratch.path);
#else
        rmdir(theScratch.path);
#endif
    }
}

unsigned long processId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool processAlive(unsigned long pid) {
#if defined(_WIN32)
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (h == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

// "kophost-PID-STAMP" -> PID; 0 for any other name.
unsigned long ownerOf(const std::string& name) {
    const std::string prefix = "kophost-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash + 1 >= name.size())
        return 0;
    for (size_t i = prefix.size(); i < name.size(); i++)
        if (i != dash && (name[i] < '0' || name[i] > '9'))
            return 0;
    return std::stoul(name.substr(prefix.size(), dash - prefix.size()));
}

void sweepDeadScratchFolders(const fs::path& temp) {
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const unsigned long owner = ownerOf(hostlib::utf8OfPath(it->path().filename()));
        std::error_code dirEc;
        if (owner != 0 && owner != processId() && it->is_directory(dirEc) && !processAlive(owner))
            fs::remove_all(it->path(), dirEc);
    }
}

void removeScratchAtExit() {
    if (!theScratch.ready.load())
        return;
    theScratch.ready.store(false);
    std::error_code ec;
    fs::remove_all(fs::path(theScratch.path), ec);
}

std::atomic<int> theMode{int(StopMode::End)};
std::atomic<bool> theStopped{false};
std::atomic<int> theStopCode{0};
std::atomic<const char*> theStopName{""};

std::string stopHeadline() {
    return std::string("stopped: ") + theStopName.load() + " (the run was stopped from outside)";
}

#if defined(_WIN32)
HANDLE theJob = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        // This handler runs on a thread of its own, while the main thread
        // waits for a child: the stop is known before the child is killed,
        // so the wait that the kill ends sees it (and no next child starts).
        // (A second stop ends the process at once.)
        const StopMode mode = StopMode(theMode.load());
        const bool stopping = mode != StopMode::End && !theStopped.load();
        if (stopping) {
            theStopName.store(event == CTRL_C_EVENT       ? "Ctrl-C"
                              : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                          : "the console was closed");
            theStopCode.store(130);
            theStopped.store(true);
        }
        if (theJob != nullptr)
            TerminateJobObject(theJob, 130);
        removeRegistered();
        if (stopping) {
            if (mode == StopMode::Report)
                hostlib::endWithReport(stopHeadline(), 130);
            return TRUE;
        }
    }
    return FALSE; // the default handler ends the process
}
#else
constexpr int kMaxChildren = 64;
std::atomic<int> theChildren[kMaxChildren];
sem_t theStopSemaphore;

const char* signalName(int sig) {
    return sig == SIGINT    ? "SIGINT"
           : sig == SIGTERM ? "SIGTERM"
           : sig == SIGHUP  ? "SIGHUP"
                            : "a signal";
}

void killChild(int child) {
    // Each child leads a process group of its own: whatever it started goes too.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
}

void onStopSignal(int sig) {
    // The stop is known before the children are killed: a thread waiting for
    // one (not always the one this handler interrupts) then sees it.
    // (A second stop ends the process at once.)
    const StopMode mode = StopMode(theMode.load());
    const bool stopping = mode != StopMode::End && !theStopped.load();
    if (stopping) {
        theStopName.store(signalName(sig));
        theStopCode.store(128 + sig);
        theStopped.store(true);
    }
    for (std::atomic<int>& c : theChildren)
        if (const int child = c.load(); child > 0)
            killChild(child);
    removeRegistered();
    if (stopping) {
        if (mode == StopMode::Report)
            sem_post(&theStopSemaphore); // the reporter thread speaks
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

} // namespace

void installStopHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(_WIN32)
        theJob = CreateJobObjectW(nullptr, nullptr);
        if (theJob != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(theJob, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
                continue;
            struct sigaction sa {};
            sa.sa_handler = onStopSignal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
#endif
    });
}

void setStopMode(StopMode mode) {
    installStopHandlers();
#if !defined(_WIN32)
    if (mode == StopMode::Report) {
        static std::once_flag once;
        std::call_once(once, [] {
            sem_init(&theStopSemaphore, 0, 0);
            // Reports outside the signal handler, where the report may
            // allocate; it runs while the main thread may be in the module.
            hostlib::startReportingThread([] {
                while (sem_wait(&theStopSemaphore) != 0)
                    continue;
                hostlib::endWithReport(stopHeadline(), theStopCode.load());
            }).detach();
        });
    }
#endif
    theMode.store(int(mode));
}

bool stopRequested() {
    return theStopped.load();
}

int stopExitCode() {
    return theStopCode.load();
}

const char* stopName() {
    return theStopName.load();
}

fs::path scratchFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        sweepDeadScratchFolders(temp);
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fs::path f =
            temp / ("kophost-" + std::to_string(processId()) + "-" + std::to_string(stamp));
        fs::create_directories(f, ec);
        const auto& native = f.native();
        if (!ec && native.size() < kMaxPath) {
            std::memcpy(theScratch.path, native.c_str(), (native.size() + 1) * sizeof(PathChar));
            theScratch.ready.store(true);
            std::atexit(removeScratchAtExit);
        }
        return ec ? temp : f;
    }();
    return folder;
}

RemoveOnStop::RemoveOnStop(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        const auto& native = f.native();
        if (native.size() >= kMaxPath)
            continue;
        for (int i = 0; i < kMaxFiles; i++) {
            bool expected = false;
            if (!theSlots[i].taken.compare_exchange_strong(expected, true))
                continue;
            std::memcpy(theSlots[i].path, native.c_str(), (native.size() + 1) * sizeof(PathChar));
            theSlots[i].ready.store(true);
            slots_.push_back(i);
            break;
        }
    }
}

RemoveOnStop::~RemoveOnStop() {
    for (int i : slots_) {
        theSlots[i].ready.store(false);
        theSlots[i].taken.store(false);
    }
}

#if defined(_WIN32)
void* childJob() {
    installStopHandlers();
    return theJob;
}

void joinChildJob(void* process) {
    if (void* job = childJob())
        AssignProcessToJobObject(static_cast<HANDLE>(job), static_cast<HANDLE>(process));
    // A stop that came before it joined did not kill it.
    if (theStopped.load())
        TerminateProcess(static_cast<HANDLE>(process), 130);
}
#else
void addRunningChild(int pid) {
    for (std::atomic<int>& c : theChildren) {
        int expected = 0;
        if (c.compare_exchange_strong(expected, pid))
            break;
    }
    // A stop that came before it was registered did not kill it.
    if (theStopped.load())
        killChild(pid);
}

void removeRunningChild(int pid) {
    for (std::atomic<int>& c : theChildren) {
        int expected = pid;
        if (c.compare_exchange_strong(expected, 0))
            return;
    }
}
#endif

} // namespace kophost
