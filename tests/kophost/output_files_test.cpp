// kophost and the user's files: an output that names an input is refused
// before anything runs, every write is checked (a full disk is an error of
// its own), "-" is a standard stream wherever an output or input allows it,
// explore never overwrites another run's files, a special file is never a
// store. Runs the real executable, natively and under wine.
#include "tests/kophost/command_fixture.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"
#include "tools/kophost/common/exit_codes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kophost;
using namespace kophosttest;
namespace fs = std::filesystem;

namespace {

// Under wine, /dev/full is the Unix device (drive Z:); Windows proper has
// none.
bool haveDevFull() {
#if defined(_WIN32)
    return hostlib::underWine();
#else
    return true;
#endif
}

#if defined(_WIN32)
std::wstring wide(const std::string& s) {
    const fs::path p = hostlib::pathFromUtf8(s);
    return p.wstring();
}
#endif

// Runs kophost with standard output going to outPath (a file or a device)
// and standard input from inPath (when given); answers the exit status,
// with standard error in err.
int runWithStdout(const std::vector<std::string>& args, const std::string& outPath,
                  std::string& err, const std::string& inPath = "") {
    const fs::path errFile = fs::temp_directory_path() / testpaths::scratchName("kophost-out-err");
#if defined(_WIN32)
    std::wstring cmd = L"kophost.exe";
    // The arguments as typed (kophost itself maps Unix paths); none ends in
    // a backslash, so plain quotes hold them.
    for (const std::string& a : args) {
        const std::u16string w = hostlib::fromUtf8(a);
        cmd += L" \"" + std::wstring(w.begin(), w.end()) + L"\"";
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out =
        CreateFileW(wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE errH = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = inPath.empty() ? GetStdHandle(STD_INPUT_HANDLE)
                               : CreateFileW(wide(inPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = errH;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    DWORD code = DWORD(-1);
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, 120000);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(errH);
    if (!inPath.empty())
        CloseHandle(in);
    const int rc = int(code);
#else
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!inPath.empty()) {
            const int i = ::open(inPath.c_str(), O_RDONLY);
            dup2(i, 0);
        }
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kKophost));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    std::ifstream e(errFile, std::ios::binary);
    std::stringstream s;
    s << e.rdbuf();
    err = s.str();
    std::error_code ec;
    fs::remove(errFile, ec);
    return rc;
}

// Every output that fails to take its bytes (here /dev/full: no space left)
// ends the command with exit 74 and a message that names it, whatever
// the command found otherwise.
TEST_F(Command, AWriteThatFailsIsAnErrorOfItsOwn) {
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full here";
    const std::string module = testpaths::module("fake_component");
    const std::string trace = path("life.jsonl");
    ASSERT_EQ(kophost({"run", module, "--no-store", "--quiet", "--trace", trace}).exitCode, 0);
    const std::string sink = "/dev/null";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string stdoutTo;
        const char* phrase;
    } rows[] = {
        {"run > /dev/full", {"run", module, "--no-store"}, "/dev/full", "standard output"},
        {"run --trace /dev/full",
         {"run", module, "--no-store", "--quiet", "--trace", "/dev/full"},
         sink,
         "/dev/full: writing the trace failed"},
        {"run --trace - > /dev/full",
         {"run", module, "--no-store", "--quiet", "--trace", "-"},
         "/dev/full",
         "standard output"},
        {"validate --json /dev/full",
         {"validate", module, "--check", "exports", "--json", "/dev/full"},
         sink,
         "/dev/full: writing the report failed"},
        {"validate --json - > /dev/full",
         {"validate", module, "--check", "exports", "--json", "-"},
         "/dev/full",
         "standard output"},
        {"validate --trace /dev/full",
         {"validate", module, "--check", "exports", "--trace", "/dev/full"},
         sink,
         "/dev/full: writing the trace failed"},
        {"script > /dev/full", {"script", trace}, "/dev/full", "standard output"},
        {"coverage > /dev/full", {"coverage", trace}, "/dev/full", "standard output"},
        {"compare > /dev/full", {"compare", trace, trace}, "/dev/full", "standard output"},
    };
    for (const Row& r : rows) {
        std::string err;
        const int rc = runWithStdout(r.args, r.stdoutTo, err);
        EXPECT_EQ(rc, kExitWriteFailed) << r.what << ": " << err;
        EXPECT_TRUE(has(err, r.phrase)) << r.what << ": " << err;
    }
    // The same commands with somewhere to write succeed.
    std::string err;
    EXPECT_EQ(runWithStdout({"run", module, "--no-store", "--trace", "-"}, path("out.txt"), err), 0)
        << err;
}

// "-" is standard output for --trace (run, replay, validate) and standard
// input for the traces script, compare, coverage and replay read; it is
// never a file named "-". Outputs that cannot be a stream refuse it.
TEST_F(Command, ADashIsAStandardStreamNeverAFile) {
    const std::string module = testpaths::module("fake_component");
    const std::string script = file("life.kop", "send 100\nsend 1200\n");
    const std::string trace = path("life.jsonl");
    ASSERT_EQ(
        kophost({"run", module, "--no-store", "--quiet", "--script", script, "--trace", trace})
            .exitCode,
        0);

    // run --trace -: the JSON trace on standard output, the readable one on
    // standard error.
    std::string err;
    const std::string out = path("stdout.jsonl");
    ASSERT_EQ(
        runWithStdout({"run", module, "--no-store", "--script", script, "--trace", "-"}, out, err),
        0)
        << err;
    const std::string streamed = slurp(out);
    int lines = 0;
    std::istringstream in(streamed);
    for (std::string l; std::getline(in, l); lines++)
        EXPECT_FALSE(nlohmann::json::parse(l, nullptr, false).is_discarded()) << l;
    EXPECT_GT(lines, 5) << streamed;
    EXPECT_TRUE(has(err, "host -> component 100 getName()")) << err;
    EXPECT_FALSE(fs::exists("-")) << "a file named - was written";

    // validate --trace -: the check's trace on standard output.
    ASSERT_EQ(runWithStdout({"validate", module, "--check", "exports", "--trace", "-"}, out, err),
              0)
        << err;
    EXPECT_TRUE(has(slurp(out), "\"KOP_getVersion\"")) << slurp(out);
    EXPECT_TRUE(has(err, "PASS  exports")) << err;
    EXPECT_FALSE(fs::exists("-"));

    // Readers of standard input.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* phrase;
    } rows[] = {
        {"script -", {"script", "-"}, "send 100\nsend 1200\n"},
        {"coverage -", {"coverage", "-"}, "host>module component: 100 1200"},
        {"compare - FILE", {"compare", "-", trace}, "the traces agree"},
        {"compare FILE -", {"compare", trace, "-"}, "the traces agree"},
        {"replay -", {"replay", "-", module, "--quiet", "--trace", path("again.jsonl")}, ""},
    };
    for (const Row& r : rows) {
        const int rc = runWithStdout(r.args, out, err, trace);
        EXPECT_EQ(rc, 0) << r.what << ": " << err;
        EXPECT_TRUE(has(slurp(out), r.phrase)) << r.what << ": " << slurp(out) << err;
    }
    EXPECT_TRUE(has(slurp(path("again.jsonl")), "\"getName\"")) << "replay - led the life";

    // Where a stream makes no sense.
    struct Bad {
        const char* what;
        std::vector<std::string> args;
        const char* phrase;
    } bad[] = {
        {"--config -", {"run", module, "--config", "-"}, "--config takes a file"},
        {"compare - -", {"compare", "-", "-"}, "standard input for one trace only"},
        {"--trace - --json -",
         {"validate", module, "--check", "exports", "--trace", "-", "--json", "-"},
         "cannot both write to standard output"},
        {"explore --out -", {"explore", module, "--out", "-"}, "--out takes a folder"},
    };
    for (const Bad& b : bad) {
        const ChildResult c = kophost(b.args);
        EXPECT_EQ(c.exitCode, kExitUsage) << b.what << ": " << c.err;
        EXPECT_TRUE(has(c.err, b.phrase)) << b.what << ": " << c.err;
    }
    EXPECT_FALSE(fs::exists("-"));
}

// An output that is an input, however it is spelt (the same path, "./",
// another folder's "..", a hard link; natively also a symbolic link), is
// refused before anything runs, and the input is left byte for byte.
TEST_F(Command, AnOutputThatIsAnInputIsRefusedBeforeAnythingRuns) {
    const std::string moduleName = testpaths::module("fake_component");
    const std::string module = path("m" + std::string(testpaths::kModuleSuffix));
    fs::copy_file(moduleName, module);
    const std::string moduleBytes = slurp(module);
    const std::string script = file("life.kop", "send 100\n");
    const std::string store = file("store.json", "{\"format\": \"kophost-store\", \"version\": 1, "
                                                 "\"strings\": {}}");
    fs::create_directories(dir / "sub");
    const std::string viaParent = (dir / "sub" / ".." / "life.kop").string();
    const std::string hardLink = path("hard.kop");
    fs::create_hard_link(script, hardLink);
    struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* phrase;
    } rows[] = {
        {"validate --trace MODULE",
         {"validate", module, "--check", "exports", "--trace", module},
         "--trace"},
        {"validate --json MODULE", {"validate", module, "--json", module}, "--json"},
        {"run --trace SCRIPT (./)",
         {"run", module, "--no-store", "--script", script, "--trace",
          (dir / "." / "life.kop").string()},
         "--script"},
        {"run --trace SCRIPT (..)",
         {"run", module, "--no-store", "--script", script, "--trace", viaParent},
         "--script"},
        {"run --trace a hard link of SCRIPT",
         {"run", module, "--no-store", "--script", script, "--trace", hardLink},
         "--script"},
        {"run --config SCRIPT",
         {"run", module, "--config", script, "--script", script},
         "--config"},
        {"run --trace STORE", {"run", module, "--config", store, "--trace", store}, "--config"},
        {"replay TRACE --trace TRACE",
         {"replay", script, module, "--trace", script},
         "the same file"},
        {"explore --json MODULE", {"explore", module, "--json", module}, "--json"},
    };
    for (const Row& r : rows) {
        const ChildResult c = kophost(r.args);
        EXPECT_EQ(c.exitCode, kExitUsage) << r.what << ": " << c.err;
        EXPECT_TRUE(has(c.err, "names the same file as")) << r.what << ": " << c.err;
        EXPECT_TRUE(has(c.err, r.phrase)) << r.what << ": " << c.err;
        EXPECT_FALSE(has(c.out, "host -> ")) << r.what << ": something ran";
    }
    EXPECT_EQ(slurp(module), moduleBytes) << "the module was changed";
    EXPECT_EQ(slurp(script), "send 100\n") << "the script was changed";
    EXPECT_FALSE(fs::exists(script + ".broken"));
    // Two distinct files are fine.
    EXPECT_EQ(kophost({"run", module, "--no-store", "--quiet", "--script", script, "--trace",
                       path("t.jsonl")})
                  .exitCode,
              0);
}

#if !defined(_WIN32)
TEST_F(Command, AnOutputThroughASymbolicLinkToAnInputIsRefused) {
    const std::string script = file("life.kop", "send 100\n");
    fs::create_symlink("life.kop", dir / "link.jsonl");
    const ChildResult c = kophost({"run", testpaths::module("fake_component"), "--no-store",
                                   "--script", script, "--trace", path("link.jsonl")});
    EXPECT_EQ(c.exitCode, kExitUsage) << c.err;
    EXPECT_EQ(slurp(script), "send 100\n");
}
#endif

// A device named as the store is refused with exit 4 (and under wine is not
// taken for a file that does not exist yet); nothing runs.
TEST_F(Command, ADeviceAsTheStoreIsRefused) {
    if (!haveDevFull())
        GTEST_SKIP() << "no Unix devices here";
    const ChildResult c =
        kophost({"run", testpaths::module("fake_component"), "--config", "/dev/null"});
    EXPECT_EQ(c.exitCode, kExitStore) << c.err;
    EXPECT_TRUE(has(c.err, "a device")) << c.err;
    EXPECT_FALSE(has(c.out, "does not exist yet")) << c.out;
    EXPECT_FALSE(has(c.out, "host -> ")) << c.out;
}

// Explorations into one --out folder, one after the other and two at once:
// each failure keeps its own script and trace; none is overwritten.
TEST_F(Command, ExplorationsIntoOneFolderNeverOverwriteEachOther) {
    const std::string module = testpaths::module("fault_crash_sequence");
    const std::string out = path("out");
    auto explore = [&] {
        return kophost({"explore", module, "--seed", "1", "--runs", "2000", "--out", out}, 300);
    };
    const ChildResult first = explore();
    ASSERT_EQ(first.exitCode, 1) << first.out << first.err;
    const std::string firstScript = slurp((fs::path(out) / "explore-1.kop").string());
    ASSERT_TRUE(has(firstScript, "destroy")) << firstScript;
    ChildResult both[2];
    std::thread t([&] { both[0] = explore(); });
    both[1] = explore();
    t.join();
    for (const ChildResult& c : both)
        EXPECT_EQ(c.exitCode, 1) << c.out << c.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    const std::set<std::string> expected = {"explore-1.kop",   "explore-1.jsonl",
                                            "explore-1-2.kop", "explore-1-2.jsonl",
                                            "explore-1-3.kop", "explore-1-3.jsonl"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(slurp((fs::path(out) / "explore-1.kop").string()), firstScript)
        << "the first run's script was overwritten";
    for (const char* name : {"explore-1-2", "explore-1-3"}) {
        EXPECT_TRUE(has(slurp((fs::path(out) / (std::string(name) + ".kop")).string()), "destroy"))
            << name;
        EXPECT_TRUE(
            has(slurp((fs::path(out) / (std::string(name) + ".jsonl")).string()), "\"destroy\""))
            << name;
    }
    // Each run names its own files.
    EXPECT_TRUE(has(both[0].out, "explore-1-2.kop") != has(both[1].out, "explore-1-2.kop"))
        << both[0].out << both[1].out;
}

// Readable output never carries a script's control bytes to the terminal
// (a NUL, an escape sequence): they show as \xHH in the trace and in error
// messages, while the JSON trace keeps the bytes.
TEST_F(Command, ControlBytesOfAScriptAreShownEscaped) {
    const std::string module = testpaths::module("fake_component");
    const std::string nasty = std::string("a") + '\0' + "b\x1b[31m";
    const std::string script = file("odd.kop", "skin " + nasty + "\nsend 100\n");
    const std::string trace = path("odd.jsonl");
    const ChildResult c =
        kophostRaw({"run", module, "--no-store", "--script", script, "--trace", trace});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "== skin a\\x00b\\x1b[31m")) << c.out;
    EXPECT_EQ(c.out.find('\0'), std::string::npos);
    EXPECT_EQ(c.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(kophost({"script", trace}).out, "skin " + nasty + "\nsend 100\n")
        << "the trace keeps the bytes";

    const std::string bad = file("bad.kop", std::string("send 1") + '\0' + "\x1b[2J\n");
    const ChildResult e = kophostRaw({"run", module, "--no-store", "--script", bad});
    EXPECT_EQ(e.exitCode, kExitCannotUse) << e.err;
    EXPECT_TRUE(has(e.err, "'1\\x00\\x1b[2J'")) << e.err;
    EXPECT_EQ(e.err.find('\0'), std::string::npos);
    EXPECT_EQ(e.err.find('\x1b'), std::string::npos);
}

// compare shows a long value cut, with its length; the traces keep it.
TEST_F(Command, CompareCutsLongValues) {
    const std::string module = testpaths::module("fake_component");
    const std::string a = path("a.jsonl"), b = path("b.jsonl");
    const std::string longA(200000, 'a'), longB(200000, 'b');
    for (const auto& [trace, name] : {std::pair{a, longA}, std::pair{b, longB}}) {
        const std::string script = file("s.kop", "skin " + name + "\nsend 100\n");
        ASSERT_EQ(
            kophost({"run", module, "--no-store", "--quiet", "--script", script, "--trace", trace})
                .exitCode,
            0);
    }
    const ChildResult c = kophost({"compare", a, b});
    EXPECT_EQ(c.exitCode, kExitNegative) << c.err;
    EXPECT_LT(c.out.size(), 4000u) << "the whole value was printed";
    EXPECT_TRUE(has(c.out, "200005 bytes)")) << c.out.substr(0, 2000);
    EXPECT_TRUE(has(slurp(a), longA)) << "the trace keeps the whole value";
}

} // namespace
