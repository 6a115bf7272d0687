// kophost and where its files are: an unusable temporary folder, a reader
// that leaves standard output early, outputs named in a folder that does
// not exist or under a Windows device name, inputs that are not regular
// files. Each is refused or ended with its own status and a message that
// says what is wrong, before anything runs (or, for the reader that left,
// quietly and without leaving the scratch folder behind). Runs the real
// executable, natively and under wine.
#include "tests/kophost/command_fixture.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"
#include "tools/kophost/common/exit_codes.h"
#include "tools/kophost/common/stop_cleanup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
std::wstring wide(const std::string& s) {
    const std::u16string w = hostlib::fromUtf8(s);
    return std::wstring(w.begin(), w.end());
}
#endif

// Sets environment variables of this process (which kophost's children
// inherit) for as long as it lives; nullopt removes one.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        // This process's own scratch folder is made before the temporary
        // folder changes: runChild keeps the child's output there.
        (void)scratchFolder();
        for (const auto& [name, value] : values) {
            saved_.emplace_back(name, get(name));
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static std::optional<std::string> get(const std::string& name) {
#if defined(_WIN32)
        wchar_t buf[32768];
        const DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buf, 32768);
        if (n == 0 || n >= 32768)
            return std::nullopt;
        return hostlib::toUtf8(std::u16string(buf, buf + n));
#else
        const char* v = std::getenv(name.c_str());
        return v == nullptr ? std::nullopt : std::optional<std::string>(v);
#endif
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
        SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
#else
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
#endif
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The temporary folder of kophost's children set to folder.
ScopedEnvironment temporaryFolder(const std::string& folder) {
#if defined(_WIN32)
    return ScopedEnvironment({{"TMP", folder}, {"TEMP", folder}});
#else
    return ScopedEnvironment({{"TMPDIR", folder}});
#endif
}

#if defined(_WIN32)
constexpr const char* kTempVariable = "TMP=";
#else
constexpr const char* kTempVariable = "TMPDIR=";
#endif

struct PipeRun {
    int exitCode = -1;
    std::string firstLine, err;
};

// Runs kophost with standard output into a pipe whose reader takes the
// first line and leaves (`kophost ... | head -1`).
PipeRun runIntoPipeReadingOneLine(const std::vector<std::string>& args, const fs::path& errFile) {
    PipeRun r;
#if defined(_WIN32)
    std::wstring cmd = L"kophost.exe";
    for (const std::string& a : args)
        cmd += L" \"" + wide(a) + L"\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return r;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE errH = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = errH;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    CloseHandle(errH);
    if (started) {
        char c = 0;
        DWORD n = 0;
        while (ReadFile(readEnd, &c, 1, &n, nullptr) && n == 1 && c != '\n')
            r.firstLine += c;
        CloseHandle(readEnd);
        WaitForSingleObject(pi.hProcess, 120000);
        DWORD code = DWORD(-1);
        GetExitCodeProcess(pi.hProcess, &code);
        r.exitCode = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        CloseHandle(readEnd);
    }
#else
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fds[1], 1);
        dup2(e, 2);
        close(fds[0]);
        close(fds[1]);
        // As a shell starts a pipeline: SIGPIPE at its default.
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kKophost));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        r.firstLine += c;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
#endif
    std::ifstream in(errFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(hostlib::utf8OfPath(it->path().filename()));
    return names;
}

} // namespace

// The name Windows opens as a device, in any folder and with any
// extension; the same answer on both builds.
TEST(WindowsDeviceNames, AreKnownInEveryFolderAndWithAnyExtension) {
    const struct {
        const char* path;
        const char* device;
    } rows[] = {
        {"aux.xml", "AUX"},
        {"AUX", "AUX"},
        {"out/Aux.tar.gz", "AUX"},
        {"C:\\reports\\com1", "COM1"},
        {"com9.json", "COM9"},
        {"COM0", "COM0"},
        {"lpt1.html", "LPT1"},
        {"nul", "NUL"},
        {"NUL .jsonl", "NUL"},
        {"con:", "CON"},
        {"prn.txt", "PRN"},
        {"conin$", "CONIN$"},
        {"CONOUT$.log", "CONOUT$"},
        {"COM\xC2\xB9.xml", "COM\xC2\xB9"},
        {"lpt\xC2\xB3", "LPT\xC2\xB3"},
        // Ordinary names.
        {"auxiliary.xml", ""},
        {"com10", ""},
        {"com", ""},
        {"lpt", ""},
        {"aux/report.xml", ""},
        {"my.aux", ""},
        {"connect.kop", ""},
        {"", ""},
        {"nul/", ""},
    };
    int row = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(hostlib::windowsDeviceName(r.path), r.device) << "row " << row << ": " << r.path;
        row++;
    }
}

// A temporary folder that is missing, not a folder or cannot be written is
// kophost's own error (exit 71, the variable named, what to do), before
// any check, life or module call: never ten CRASH results blamed on the
// module.
TEST_F(Command, AnUnusableTemporaryFolderIsRefusedAsKophostsOwnError) {
    const std::string module = testpaths::module("fake_component");
    const std::string aFile = file("plain.txt", "not a folder");
    struct Place {
        const char* what;
        std::string folder;
        const char* phrase;
    };
    std::vector<Place> places = {
        {"missing", path("no-such-folder"), "no such folder"},
        {"a file", aFile, "not a folder"},
    };
#if !defined(_WIN32)
    // Not writable, even for root.
    places.push_back({"not writable", "/proc", "cannot be written"});
#endif
    const std::vector<std::vector<std::string>> commands = {
        {"validate", module},
        {"validate", module, "--check", "exports", "--json", path("r.json")},
        {"explore", module, "--runs", "2", "--out", path("out")},
        {"run", module, "--no-store", "--html", path("p.html")},
        {"run", module, "--no-store", "--judge"},
    };
    for (const Place& p : places) {
        const ScopedEnvironment env = temporaryFolder(p.folder);
        for (const auto& args : commands) {
            const std::string label = std::string(p.what) + ": " + args[0] + " " + args.back();
            const ChildResult c = kophost(args);
            EXPECT_EQ(c.exitCode, kExitNoScratch) << label << "\n" << c.out << c.err;
            EXPECT_TRUE(has(c.err, kTempVariable)) << label << ": " << c.err;
            EXPECT_TRUE(has(c.err, p.phrase)) << label << ": " << c.err;
            EXPECT_TRUE(has(c.err, "scratch folder")) << label << ": " << c.err;
            EXPECT_FALSE(has(c.err, "filesystem error")) << label << ": " << c.err;
            for (const char* ran : {"CRASH", "PASS", "summary", "host -> ", "explored"})
                EXPECT_FALSE(has(c.out + c.err, ran)) << label << ": something ran:\n" << c.out;
        }
        EXPECT_FALSE(fs::exists(path("r.json")));
        EXPECT_FALSE(fs::exists(path("p.html")));
    }
    // A command that keeps nothing there runs as usual.
    const ScopedEnvironment env = temporaryFolder(path("no-such-folder"));
    EXPECT_EQ(kophost({"run", module, "--no-store", "--quiet"}).exitCode, kExitOk);
}

// `kophost validate M | head -1`: the reader leaves after one line. The
// command ends quietly with the write-error status (not killed by SIGPIPE,
// no message about it) and its scratch folder is gone.
TEST_F(Command, AReaderThatLeavesStandardOutputEndsTheCommandQuietlyAndCleanly) {
    const std::string module = testpaths::module("fake_component");
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    const ScopedEnvironment env = temporaryFolder(temp.string());
    // More than a pipe holds, so the reader is surely gone before the end.
    std::string many;
    for (int i = 0; i < 5000; i++)
        many += "send 100\n";
    const std::string script = file("many.kop", many);
    const struct {
        const char* what;
        std::vector<std::string> args;
    } rows[] = {
        // Its checks run in children, with their files in the scratch folder.
        {"validate", {"validate", module}},
        {"run", {"run", module, "--no-store", "--script", script}},
    };
    for (const auto& r : rows) {
        const PipeRun p = runIntoPipeReadingOneLine(r.args, dir / "err.txt");
        EXPECT_EQ(p.exitCode, kExitWriteFailed) << r.what << ": " << p.err;
        EXPECT_FALSE(p.firstLine.empty()) << r.what << ": nothing was read";
        EXPECT_FALSE(has(p.err, "standard output")) << r.what << ": not quiet: " << p.err;
        EXPECT_EQ(entriesOf(temp), std::vector<std::string>())
            << r.what << ": left in the temporary folder";
    }
}

// An output named in a folder that does not exist (or in a file taken for
// a folder) is refused with exit 4 before anything runs: the checks or
// lives would otherwise run to the end and find nowhere to put their
// report. The store is the exception: its folder is made.
TEST_F(Command, AnOutputInAFolderThatDoesNotExistIsRefusedBeforeAnythingRuns) {
    const std::string module = testpaths::module("fake_component");
    const std::string missing = path("missing");
    const std::string inMissing = (fs::path(missing) / "out.x").string();
    const std::string aFile = file("plain.txt", "a file");
    const std::string underFile = (fs::path(aFile) / "out.x").string();
    const std::string trace = path("t.jsonl");
    ASSERT_EQ(kophost({"run", module, "--no-store", "--quiet", "--trace", trace}).exitCode, 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* phrase;
    } rows[] = {
        {"validate --json", {"validate", module, "--json", inMissing}, "does not exist"},
        {"validate --junit", {"validate", module, "--junit", inMissing}, "does not exist"},
        {"validate --html", {"validate", module, "--html", inMissing}, "does not exist"},
        {"validate --trace",
         {"validate", module, "--check", "exports", "--trace", inMissing},
         "does not exist"},
        {"validate --json under a file",
         {"validate", module, "--json", underFile},
         "is a file, not a folder"},
        {"run --trace", {"run", module, "--no-store", "--trace", inMissing}, "does not exist"},
        {"run --html", {"run", module, "--no-store", "--html", inMissing}, "does not exist"},
        {"replay --trace", {"replay", trace, module, "--trace", inMissing}, "does not exist"},
        {"explore --json",
         {"explore", module, "--runs", "2", "--out", path("o"), "--json", inMissing},
         "does not exist"},
        {"explore --html",
         {"explore", module, "--runs", "2", "--out", path("o"), "--html", inMissing},
         "does not exist"},
        {"compare --html", {"compare", trace, trace, "--html", inMissing}, "does not exist"},
        {"report --html", {"report", trace, "--html", inMissing}, "does not exist"},
    };
    for (const auto& r : rows) {
        const ChildResult c = kophost(r.args);
        EXPECT_EQ(c.exitCode, kExitStore) << r.what << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.what << ": " << c.err;
        EXPECT_TRUE(has(c.err, "nothing ran")) << r.what << ": " << c.err;
        for (const char* ran : {"summary", "host -> ", "PASS", "traces agree", "explored"})
            EXPECT_FALSE(has(c.out + c.err, ran)) << r.what << ": something ran:\n" << c.out;
    }
    EXPECT_FALSE(fs::exists(missing));
    // The store's folder is made, as the default store's is.
    const std::string store = (fs::path(missing) / "deeper" / "store.json").string();
    const ChildResult c = kophost({"run", module, "--config", store, "--quiet"});
    EXPECT_EQ(c.exitCode, kExitOk) << c.err;
}

// Windows opens AUX, COM1, NUL.json... as devices in every folder: such an
// output is refused with exit 4 and nothing is written to the device.
TEST_F(Command, ADeviceNameAsAnOutputIsRefusedOnWindows) {
#if !defined(_WIN32)
    GTEST_SKIP() << "ordinary file names outside Windows";
#else
    const std::string module = testpaths::module("fake_component");
    const std::string script = file("life.kop", "send 100\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
    } rows[] = {
        {"--junit aux.xml", {"validate", module, "--junit", "aux.xml"}},
        {"--json COM1", {"validate", module, "--json", "COM1"}},
        {"--html in a folder", {"validate", module, "--html", path("lpt1.html")}},
        {"--trace nul.jsonl", {"run", module, "--no-store", "--trace", "nul.jsonl"}},
        {"--config con.json", {"run", module, "--config", path("Con.json"), "--script", script}},
        {"explore --json prn", {"explore", module, "--runs", "2", "--json", "prn.json"}},
    };
    for (const auto& r : rows) {
        const ChildResult c = kophost(r.args);
        EXPECT_EQ(c.exitCode, kExitStore) << r.what << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, "is a device name on Windows")) << r.what << ": " << c.err;
        for (const char* ran : {"summary", "host -> ", "PASS", "explored"})
            EXPECT_FALSE(has(c.out + c.err, ran)) << r.what << ": something ran:\n" << c.out;
    }
#endif
}

// A device read as a script or a trace is said to be one (under wine it
// was "no such file"); natively also a FIFO (both builds refuse it by
// name: it can be read only once, and wine reads it as empty when its
// writer comes later) and a loop of symbolic links, as every input.
// Under wine the FIFO and the loop are tried by unix_files_under_wine.sh.
TEST_F(Command, AnInputThatIsNotARegularFileSaysWhatItIs) {
    const std::string module = testpaths::module("fake_component");
#if defined(_WIN32)
    if (!hostlib::underWine())
        GTEST_SKIP() << "no Unix devices here";
#endif
    struct Row {
        std::string what;
        std::vector<std::string> args;
        std::string phrase;
    };
    std::vector<Row> rows = {
        {"a device as --script",
         {"run", module, "--no-store", "--script", "/dev/null"},
         "/dev/null: is a device, not a regular file: it cannot be read as a script"},
        {"a device as a trace", {"script", "/dev/null"}, "/dev/null: is a device, not a regular"},
    };
#if !defined(_WIN32)
    const std::string loop = path("loop-a");
    fs::create_symlink("loop-b", loop);
    fs::create_symlink("loop-a", dir / "loop-b");
    const std::string fifo = path("fifo.kop");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string isLoop = loop + ": is a loop of symbolic links";
    std::string isFifo = fifo;
    isFifo += ": is a FIFO (a named pipe), not a regular file: it cannot be read as a script by "
              "name (give it as standard input: - < ";
    isFifo += fifo;
    isFifo += ")";
    for (Row r : std::vector<Row>{
             {"a loop as --script", {"run", module, "--no-store", "--script", loop}, isLoop},
             {"a loop as MODULE", {"run", loop, "--no-store"}, isLoop},
             {"a loop as validate's MODULE", {"validate", loop}, isLoop},
             {"a loop as replay's TRACE", {"replay", loop, module}, isLoop},
             {"a loop as script's TRACE", {"script", loop}, isLoop},
             {"a loop as compare's A", {"compare", loop, loop}, isLoop},
             {"a loop as coverage's TRACE", {"coverage", loop}, isLoop},
             {"a FIFO as --script", {"run", module, "--no-store", "--script", fifo}, isFifo},
         })
        rows.push_back(std::move(r));
#endif
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args, 30);
        EXPECT_EQ(c.exitCode, kExitCannotUse) << r.what << "\n" << c.out << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.what << ": " << c.err;
        EXPECT_FALSE(has(c.err, "no such file")) << r.what << ": " << c.err;
        EXPECT_FALSE(has(c.out, "host -> ")) << r.what << ": something ran:\n" << c.out;
    }
}
