// Loading modules by path: each kind of failure has its own status and a
// message naming the file; a good module's debug output and box are caught,
// and the handle given to KOP_init is the one the component keeps.
#include "tests/kophost/test_paths.h"
#include "tools/hostlib/debug_capture.h"
#include "tools/hostlib/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

using namespace hostlib;

namespace {

std::string writeFile(std::string_view name, const std::string& bytes) {
    const auto p = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before its path is handed to the loader. Binary mode keeps newline
    // bytes from being translated.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

// A PE header with the given machine, enough for the header check.
std::string peImage(uint16_t machine, bool library) {
    // The two values differ in the bit 0x2000, the PE flag that marks a DLL.
    const uint16_t characteristics = library ? 0x2102 : 0x0102;
    std::string img(512, '\0');
    img[0] = 'M';
    img[1] = 'Z';
    // The 32-bit field at 0x3C holds the offset of the PE signature. It is little-endian and the
    // image starts zeroed, so writing the low byte is enough for 0x80.
    img[0x3C] = char(0x80);
    // The explicit length keeps the two zero bytes of the signature; built from the literal alone,
    // the string would stop after "PE".
    img.replace(0x80, 4, std::string("PE\0\0", 4));
    // The file header starts right after the 4-byte signature, at 0x84, with the machine as its
    // first field, low byte first: 0x8664 becomes 0x64, 0x86.
    img[0x84] = char(machine & 0xFF);
    img[0x85] = char(machine >> 8);
    // The characteristics lie 0x12 bytes into the file header, 0x84 + 0x12 = 0x96, again low byte
    // first.
    img[0x96] = char(characteristics & 0xFF);
    img[0x97] = char(characteristics >> 8);
    return img;
}

TEST(ModuleLoader, FailuresSayWhatIsWrong) {
    struct Row {
        const char* name;
        std::string path;
        LoadStatus status;
        const char* phrase;
    };
    // Files of this test are named per process, so two runs at once never
    // share one, and removed at the end.
    std::vector<std::string> written;
    const auto scratch = [&written](const std::string& stem, const char* suffix,
                                    const std::string& bytes) {
        written.push_back(writeFile(testpaths::scratchName(stem) + suffix, bytes));
        return written.back();
    };
    const std::vector<Row> rows = {
        {"missing file", "no-such-module.bin", LoadStatus::MissingFile, "no such file"},
        {"text file", scratch("kophost-text", ".bin", "hello, not a library"),
         LoadStatus::NotAModule, "header"},
#if defined(_WIN32)
        {"64-bit DLL", scratch("kophost-x64", ".dll", peImage(0x8664, true)),
         LoadStatus::NotAModule, "not a 32-bit Windows DLL (machine 0x8664"},
        {"executable", scratch("kophost-exe", ".dll", peImage(0x14C, false)),
         LoadStatus::NotAModule, "an executable"},
#else
        {"Windows DLL", scratch("kophost-win", ".dll", peImage(0x14C, true)),
         LoadStatus::NotAModule, "a Windows DLL"},
#endif
        {"missing export", testpaths::module("fake_component_noinit"), LoadStatus::MissingExport,
         "does not export KOP_init"},
        {"other version", testpaths::module("fake_component_v7"), LoadStatus::WrongVersion,
         "answers version 7; this host speaks version 8"},
    };
    for (const Row& r : rows) {
        LoadError err;
        err.status = LoadStatus::Ok;
        auto m = LoadedModule::load(r.path, err);
        EXPECT_EQ(m, nullptr) << r.name;
        EXPECT_EQ(err.status, r.status) << r.name << ": " << err.message;
        EXPECT_NE(err.message.find(r.phrase), std::string::npos) << r.name << ": " << err.message;
        EXPECT_NE(err.message.find(r.path), std::string::npos) << r.name << ": " << err.message;
    }
    for (const std::string& p : written)
        std::filesystem::remove(p);
}

std::string slurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A module file cut short anywhere (a copy that stopped early) is refused
// before the system's loader maps it: natively the loader's touch of a page
// past the file's end was a bus error in the host, taken for the module's
// crash. The whole copy still loads.
TEST(ModuleLoader, AModuleFileCutShortIsRefusedBeforeItIsMapped) {
    const std::string whole = slurpFile(testpaths::module("fake_component"));
    ASSERT_GT(whole.size(), 4096u);
    const size_t cuts[] = {
        10, 40, 63, 64, 200, 1000, 4096, whole.size() / 2, whole.size() - 4096, whole.size() - 1};
    for (size_t cut : cuts) {
        const std::string path = writeFile(
            testpaths::scratchName("kophost-cut-" + std::to_string(cut)) + testpaths::kModuleSuffix,
            whole.substr(0, cut));
        LoadError err;
        auto m = LoadedModule::load(path, err);
        EXPECT_EQ(m, nullptr) << "cut at " << cut;
        EXPECT_EQ(err.status, LoadStatus::LoadFailed) << "cut at " << cut << ": " << err.message;
        const std::string says = path + ": cannot be loaded (the file is cut short: its ";
        const std::string ends = ", but the file has " + std::to_string(cut) + " bytes)";
        EXPECT_EQ(err.message.rfind(says, 0), 0u) << "cut at " << cut << ": " << err.message;
        EXPECT_TRUE(err.message.size() > ends.size() &&
                    err.message.compare(err.message.size() - ends.size(), ends.size(), ends) == 0)
            << "cut at " << cut << ": " << err.message;
        std::filesystem::remove(path);
    }
#if !defined(_WIN32)
    // A section header table placed where its end would wrap past 2^64.
    std::string wrapping = whole;
    wrapping.replace(40, 8, std::string(8, '\xFF'));
    const std::string far =
        writeFile(testpaths::scratchName("kophost-far") + testpaths::kModuleSuffix, wrapping);
    LoadError farErr;
    EXPECT_EQ(LoadedModule::load(far, farErr), nullptr);
    EXPECT_NE(farErr.message.find("its section header table ends past any file's end"),
              std::string::npos)
        << farErr.message;
    std::filesystem::remove(far);
#endif
    const std::string copy =
        writeFile(testpaths::scratchName("kophost-whole") + testpaths::kModuleSuffix, whole);
    LoadError err;
    EXPECT_NE(LoadedModule::load(copy, err), nullptr) << err.message;
    std::filesystem::remove(copy);
}

TEST(ModuleLoader, GoodModuleGetsItsHandleAndItsReportsAreCaught) {
    Host h;
    LoadError err;
    ASSERT_TRUE(h.load(testpaths::module("fake_component"), err)) << err.message;
    EXPECT_EQ(h.module()->version(), 8);
    ASSERT_NE(h.component(), nullptr);
    EXPECT_EQ(h.log.labelOf(h.component()), "component");
    // The fake component answers message 910 with the handle it kept from KOP_init, which the next
    // line compares with the one the loader holds.
    const CallOutcome handle = h.caller.call(h.component(), 910, ResultKind::Ptr);
    EXPECT_EQ(handle.asPtr(), h.module()->handle());
#if defined(_WIN32)
    // OutputDebugStringA, the six box entry points and GetProcAddress.
    EXPECT_EQ(h.module()->importsPatched(), 8);
#endif
    // Drops whatever was captured while the module loaded, so the count of one below belongs to
    // message 4243.
    clearCaptured();
    const CallOutcome report = h.caller.call(h.component(), 4243, ResultKind::Int);
    EXPECT_EQ(report.asInt(), 2) << "the box answers Cancel";
    ASSERT_EQ(capturedDebugOutput().size(), 1u);
    EXPECT_EQ(capturedDebugOutput()[0], "fake report\n");
    // Debug output and box stand inside the call that caused them.
    const std::vector<Event>& ev = h.log.events();
    // Finds the position of the call in the log; with several matches the last one wins. The two
    // entries after it must be the output and then the box.
    size_t callAt = 0;
    for (size_t i = 0; i < ev.size(); i++)
        if (ev[i].dir == Dir::HostToModule && ev[i].msg == 4243)
            callAt = i;
    // Stops the test before the reads at callAt + 1 and callAt + 2 could run past the end of the
    // log.
    ASSERT_LT(callAt + 2, ev.size());
    EXPECT_EQ(ev[callAt + 1].dir, Dir::DebugOutput);
    // The call itself is at depth 0, so what it causes is logged one level deeper.
    EXPECT_EQ(ev[callAt + 1].depth, 1);
    EXPECT_EQ(ev[callAt + 2].dir, Dir::Box);
    // Two separate counters: one kept by the loaded module object, the other by the caller used
    // for messages to the component.
    EXPECT_EQ(h.module()->espMismatches(), 0);
    EXPECT_EQ(h.caller.espMismatches(), 0);
    EXPECT_TRUE(h.unload());
}

} // namespace
