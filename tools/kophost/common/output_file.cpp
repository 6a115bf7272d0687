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
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kophost {

namespace {

std::string reasonOf(int err) {
    return err > 0 ? std::strerror(err) : "the system did not say why";
}

// Whether the write that just failed (errno err) found its pipe without a
// reader. Wine answers EINVAL with ERROR_PIPE_NOT_CONNECTED for it.
bool pipeReaderGone(int err) {
#if defined(_WIN32)
    const DWORD why = GetLastError();
    return err == EPIPE || why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA ||
           why == ERROR_PIPE_NOT_CONNECTED;
#else
    return err == EPIPE;
#endif
}

int stdoutErrno = 0;     // the reason of the first failed write seen
bool stdoutGone = false; // that write found no reader

void noteStandardOutputFailure(int err) {
    if (stdoutErrno != 0)
        return;
    stdoutGone = pipeReaderGone(err);
    stdoutErrno = err != 0 ? err : -1;
}

// std::cout's buffer: the bytes go to stdout's FILE at once (so they keep
// their order with what is written there directly), and the first failure
// is noted with its reason before anything else can change errno.
class CheckedStdout : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        const char ch = traits_type::to_char_type(c);
        return put(&ch, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return put(s, size_t(n)) ? n : 0;
    }
    int sync() override {
        errno = 0;
        if (std::fflush(stdout) == 0)
            return 0;
        noteStandardOutputFailure(errno);
        return -1;
    }

private:
    static bool put(const char* s, size_t n) {
        errno = 0;
        if (std::fwrite(s, 1, n, stdout) == n)
            return true;
        noteStandardOutputFailure(errno);
        return false;
    }
};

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

void OutputFile::failWith(int err, bool readerLeft) {
    if (stdout_ && readerLeft)
        noteStandardOutputFailure(EPIPE);
    if (error_.empty())
        error_ = (stdout_ ? std::string("standard output") : path_) + ": writing the " + what_ +
                 " failed: " + reasonOf(readerLeft ? EPIPE : err);
}

void OutputFile::write(std::string_view text, bool flush) {
    if (file_ == nullptr || failed())
        return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        const int err = errno;
        failWith(err, pipeReaderGone(err));
        return;
    }
    errno = 0;
    if (flush && std::fflush(file_) != 0) {
        const int err = errno;
        failWith(err, pipeReaderGone(err));
    }
}

bool OutputFile::close() {
    if (file_ == nullptr)
        return !failed();
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
        const int err = errno;
        failWith(err, pipeReaderGone(err));
    }
    if (!stdout_) {
        errno = 0;
        if (std::fclose(file_) != 0) {
            const int err = errno;
            failWith(err, pipeReaderGone(err));
        }
    }
    file_ = nullptr;
    return !failed();
}

void watchStandardOutputFromStart() {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Never destroyed: std::cout is flushed after every static object is gone.
    static CheckedStdout* const buffer = new CheckedStdout;
    std::cout.rdbuf(buffer);
}

void watchStandardOutput() {
    if (stdoutErrno == 0 && (!std::cout || std::ferror(stdout) != 0))
        noteStandardOutputFailure(errno);
}

bool standardOutputReaderLeft() {
    return stdoutGone;
}

void sayWriteError(const std::string& error) {
    if (stdoutGone && error.rfind("standard output", 0) == 0)
        return;
    std::cerr << "kophost: " << error << "\n";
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
