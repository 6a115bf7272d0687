// tools/kophost/common/stop_cleanup: what a kophost process undoes when it is told
// to stop (SIGTERM, SIGINT, SIGHUP natively; Ctrl-C, Ctrl-Break or closing
// the console on Windows) while it runs a child.
//
// The child is killed and the temporary files registered here are removed,
// then the process ends as the signal would have ended it. A parent that
// dies without that chance (SIGKILL, TerminateProcess) still takes its child
// along: natively the child asks for SIGKILL on its parent's death
// (PR_SET_PDEATHSIG); on Windows every child is in a job object that kills
// its processes when the last handle to it closes, which the system does
// when the parent dies.
//
// Temporary files live in a scratch folder of the process's own
// (TEMP/kophost-PID-STAMP), removed when the process ends normally or is
// stopped. A folder that a process killed outright left behind is removed by
// the next kophost that makes a scratch folder, once no process has that PID
// (under wine a SIGTERM ends the process without any handler, so this is how
// its files go there).
//
// The signal handler only reads fixed storage (no allocation, no locks), so
// it is safe at any moment; at most 64 files and 64 children are
// registered at once (further ones are not removed or killed by the handler;
// the children still end with their parent).
#pragma once

#include <filesystem>
#include <vector>

namespace kophost {

// Installs the handlers once (natively only for signals that are not
// ignored, so nohup keeps working). Called by runChild.
void installStopHandlers();

// What a stop does after the cleanup. End: the process ends as the signal
// would end it. Report (run): the crash guard's report ends it, with the
// calls in flight, status 128 + the signal's number. Interrupt (validate,
// explore): the children are killed and stopRequested() answers true, so the
// command can say what it knows and end with stopExitCode(); a second stop
// ends the process at once.
enum class StopMode { End, Report, Interrupt };
void setStopMode(StopMode mode);
bool stopRequested();
// 128 + the signal's number (130 for Ctrl-C on Windows); 0 before a stop.
int stopExitCode();
// "SIGINT", "SIGTERM", "SIGHUP", "Ctrl-C"...; "" before a stop.
const char* stopName();

// This process's scratch folder, made on first use (sweeping the folders of
// dead processes then).
std::filesystem::path scratchFolder();

// Registers files for removal on a stop for as long as it lives.
class RemoveOnStop {
public:
    explicit RemoveOnStop(const std::vector<std::filesystem::path>& files);
    ~RemoveOnStop();
    RemoveOnStop(const RemoveOnStop&) = delete;
    RemoveOnStop& operator=(const RemoveOnStop&) = delete;

private:
    std::vector<int> slots_;
};

#if defined(_WIN32)
// The job object every child joins (null when none could be made).
void* childJob();
// Puts a child process (a HANDLE, started suspended) into that job; a child
// that joins after a stop is killed at once.
void joinChildJob(void* process);
#else
// The children that a stop kills (several threads may run one each); one
// registered after a stop is killed at once.
void addRunningChild(int pid);
void removeRunningChild(int pid);
#endif

} // namespace kophost
