// tools/hostlib/file_lock: a record lock on byte 0 (F_OFD_SETLK / LockFileEx)
// with a bounded wait.
#include "tools/hostlib/file_lock.h"

#include "tools/hostlib/file_path.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hostlib {

namespace {
// Short at first (the holder is mid-write), then a few milliseconds.
void pause(int attempt) {
    // Attempts 0 to 19 ask for 200 microseconds each, about 4 ms together; later ones ask for 5
    // ms.
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 20 ? 200 : 5000));
}
} // namespace

bool FileLock::acquire(const std::filesystem::path& lockFile, double waitSeconds,
                       std::string& error, bool* busy) {
    release();
    if (busy != nullptr)
        *busy = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(waitSeconds));
#if defined(_WIN32)
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open the lock file " + utf8OfPath(lockFile) + " (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    for (int attempt = 0;; attempt++) {
        OVERLAPPED ov{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
            handle_ = h;
            return true;
        }
        const DWORD why = GetLastError();
        if ((why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING) ||
            std::chrono::steady_clock::now() > deadline) {
            CloseHandle(h);
            if (busy != nullptr)
                *busy = why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING;
            error = why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING
                        ? "another run holds the lock " + utf8OfPath(lockFile)
                        : "cannot lock " + utf8OfPath(lockFile) + " (error " + std::to_string(why) +
                              ")";
            return false;
        }
        pause(attempt);
    }
#else
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot open the lock file " + lockFile.string() + ": " + std::strerror(errno);
        return false;
    }
    for (int attempt = 0;; attempt++) {
        // The byte wine's LockFileEx(offset 0, length 1) locks.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
            fd_ = fd;
            return true;
        }
        const int why = errno;
        const bool held = why == EAGAIN || why == EACCES;
        if ((!held && why != EINTR) || std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            if (busy != nullptr)
                *busy = held;
            error = held ? "another run holds the lock " + lockFile.string()
                         : "cannot lock " + lockFile.string() + ": " + std::strerror(why);
            return false;
        }
        pause(attempt);
    }
#endif
}

void FileLock::release() {
#if defined(_WIN32)
    if (handle_ != nullptr) {
        OVERLAPPED ov{};
        UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &ov);
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
#else
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file releases its lock.
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

} // namespace hostlib
