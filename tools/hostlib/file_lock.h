// tools/hostlib/file_lock: an exclusive lock between processes, held on a
// lock file of its own.
//
// One lock that native processes and processes under wine both honour: the
// first byte of the lock file, locked for writing. Under wine LockFileEx
// locks it, and wine's server holds that lock as a POSIX record lock on
// the Unix file; natively an open-file-description lock (F_OFD_SETLK) on
// the same byte conflicts with it both ways. (flock, which an earlier
// native build took, never meets a record lock.) The lock belongs to the
// open file, so two locks in one process exclude each other like two
// processes do, and the system releases it when a holder dies. The lock file
// is created when needed and never removed: removing it while another
// process waits on it would let a third one lock a new file beside them.
#pragma once

#include <filesystem>
#include <string>

namespace hostlib {

class FileLock {
public:
    // Waits up to waitSeconds for the lock; answers whether it is held, with
    // why not in error. busy tells a lock another holder kept past the wait
    // from a lock file that cannot be opened at all (a read-only folder).
    bool acquire(const std::filesystem::path& lockFile, double waitSeconds, std::string& error,
                 bool* busy = nullptr);
    void release();

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace hostlib
