// tools/kophost/common/output_file: checked writes; exclusive creation with
// O_EXCL natively and CREATE_NEW on Windows.
#include "tools/kophost/common/output_file.h"

#include "tools/hostlib/file_path.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kophost {

namespace {

std::string reasonOf(int err) {
    return err != 0 ? std::strerror(err) : "the system did not say why";
}

// Opens for writing; answers the stream or null with err set (EEXIST for an
// exclusive open of a file that is there).
std::FILE* openFile(const std::string& path, bool exclusive, int& err) {
    const std::filesystem::path p = hostlib::pathFromUtf8(path);
#if defined(_WIN32)
    const HANDLE h =
        CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    exclusive ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        err = why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS ? EEXIST
              : why == ERROR_ACCESS_DENIED                            ? EACCES
              : why == ERROR_PATH_NOT_FOUND                           ? ENOENT
                                                                      : EIO;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        err = errno;
        CloseHandle(h);
        return nullptr;
    }
#else
    const int fd =
        ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
#endif
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        err = errno;
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
    }
    return f;
}

} // namespace

OutputFile::~OutputFile() {
    if (file_ != nullptr && !stdout_)
        std::fclose(file_);
}

bool OutputFile::open(const std::string& path, const char* what, bool allowStdout, bool exclusive) {
    path_ = path;
    what_ = what;
    error_.clear();
    exists_ = false;
    if (allowStdout && path == "-") {
        // What went to std::cout before must come first.
        std::cout.flush();
        file_ = stdout;
        stdout_ = true;
        return true;
    }
    int err = 0;
    file_ = openFile(path, exclusive, err);
    if (file_ == nullptr) {
        exists_ = err == EEXIST;
        error_ = path + ": cannot write the " + what_ + ": " + reasonOf(err);
        return false;
    }
    return true;
}

void OutputFile::failWith(int err) {
    if (error_.empty())
        error_ = (stdout_ ? std::string("standard output") : path_) + ": writing the " + what_ +
                 " failed: " + reasonOf(err);
}

void OutputFile::write(std::string_view text, bool flush) {
    if (file_ == nullptr || failed())
        return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failWith(errno);
        return;
    }
    if (flush && std::fflush(file_) != 0)
        failWith(errno);
}

bool OutputFile::close() {
    if (file_ == nullptr)
        return !failed();
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0)
        failWith(errno);
    if (!stdout_) {
        errno = 0;
        if (std::fclose(file_) != 0)
            failWith(errno);
    }
    file_ = nullptr;
    return !failed();
}

namespace {
int stdoutErrno = 0; // the reason of the first failed write seen
} // namespace

void watchStandardOutput() {
    if (stdoutErrno == 0 && (!std::cout || std::ferror(stdout) != 0))
        stdoutErrno = errno != 0 ? errno : -1;
}

std::string finishStandardOutput() {
    errno = 0;
    std::cout.flush();
    watchStandardOutput();
    errno = 0;
    if (std::fflush(stdout) != 0)
        watchStandardOutput();
    if (std::cout && std::ferror(stdout) == 0)
        return "";
    return std::string("standard output: what was written did not all arrive: ") +
           reasonOf(stdoutErrno > 0 ? stdoutErrno : 0);
}

} // namespace kophost
