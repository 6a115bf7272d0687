// tools/kophost/common/output_file: a report, trace or script the user asked
// for, written with every write checked.
//
// A write that fails (a full disk, /dev/full, a closed pipe, a quota) must
// not end as a command that says it is done: the first failure is kept,
// with the system's reason, and close() answers it. The caller turns it into
// kExitWriteFailed with a message. "-" names standard output for outputs
// that allow it. Owns its file (closes it on destruction, unchecked; call
// close() to see the outcome).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kophost {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path for writing (truncating it), or standard output for "-"
    // when allowed; exclusive: only a file that does not exist yet is made
    // (false with exists() when one is there). what names the output in
    // messages ("trace", "report"). False with error() when it cannot be.
    bool open(const std::string& path, const char* what, bool allowStdout = true,
              bool exclusive = false);
    bool isOpen() const { return file_ != nullptr; }
    bool toStdout() const { return stdout_; }
    bool exists() const { return exists_; }

    // Writes and, with flush, hands the bytes to the system at once (a
    // trace that must hold everything up to a crash).
    void write(std::string_view text, bool flush = false);
    // Flushes and closes (standard output is flushed, not closed): false
    // when any write, the flush or the close failed.
    bool close();
    bool failed() const { return !error_.empty(); }
    // "PATH: cannot write the trace: No space left on device".
    const std::string& error() const { return error_; }

private:
    void failWith(int err, bool readerLeft);

    std::FILE* file_ = nullptr;
    bool stdout_ = false;
    bool exists_ = false;
    std::string path_, what_, error_;
};

// Makes every write to standard output checked from the start: std::cout
// writes through a buffer that keeps the system's reason for the first
// write that fails, and natively a reader that left (`| head -1`) is a
// write error (EPIPE) instead of SIGPIPE, which would end the process
// before it removes its scratch folder or writes its other reports. Called
// once, first thing in main.
void watchStandardOutputFromStart();
// Notes the system's reason when the last write to std::cout failed, for
// finishStandardOutput's message (the failure itself stays in the stream).
void watchStandardOutput();
// Flushes standard output at the end of a command; "" when everything
// written to it arrived, otherwise why not.
std::string finishStandardOutput();
// Whether a write to standard output failed because its reader is gone (a
// closed pipe): the command still ends with kExitWriteFailed, but quietly,
// as the reader left on purpose.
bool standardOutputReaderLeft();
// Says a write error on standard error ("kophost: ERROR"), unless it is
// standard output's and its reader left.
void sayWriteError(const std::string& error);

} // namespace kophost
