// The configuration store: persistence across runs, the atomic write, and
// what a missing or broken store file gives.
#include "tests/kophost/test_paths.h"
#include "tools/hostlib/file_identity.h"
#include "tools/hostlib/file_lock.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/private_store.h"
#include "tools/hostlib/utf.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace hostlib;
namespace fs = std::filesystem;

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              testpaths::scratchName(
                  "kophost-store-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "state" / "store.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path dir, file;
};

TEST_F(StoreTest, ValuesSurviveIntoTheNextRun) {
    {
        PrivateStore s;
        EXPECT_NE(s.open(file).find("does not exist yet"), std::string::npos);
        EXPECT_TRUE(s.set(u"accent", u"#3d8fd1"));
        EXPECT_TRUE(s.set(u"name \u00e9\u4e2d", u"v\u00e9"));
        EXPECT_TRUE(s.set(u"gone", u"x"));
        EXPECT_TRUE(s.erase(u"gone"));
    }
    PrivateStore again;
    EXPECT_EQ(again.open(file), "");
    EXPECT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.get(u"accent").value_or(u"?"), u"#3d8fd1");
    EXPECT_EQ(again.get(u"name \u00e9\u4e2d").value_or(u"?"), u"v\u00e9");
    EXPECT_FALSE(again.get(u"gone").has_value());
    EXPECT_FALSE(fs::exists(PrivateStore::tempPathFor(file))) << "the temporary file stayed";
}

TEST_F(StoreTest, AWriteThatDiedHalfwayLeavesTheStoreIntact) {
    {
        PrivateStore s;
        s.open(file);
        s.set(u"accent", u"red");
    }
    // A run that died while writing leaves a partial temporary file.
    write(PrivateStore::tempPathFor(file), "{\"format\": \"kophost-st");
    PrivateStore s;
    EXPECT_EQ(s.open(file), "");
    EXPECT_EQ(s.get(u"accent").value_or(u"?"), u"red");
    EXPECT_TRUE(s.set(u"accent", u"blue"));
    PrivateStore after;
    after.open(file);
    EXPECT_EQ(after.get(u"accent").value_or(u"?"), u"blue");
}

TEST_F(StoreTest, AFailedWriteKeepsThePreviousStoreAndSaysSo) {
    PrivateStore s;
    s.open(file);
    ASSERT_TRUE(s.set(u"accent", u"red"));
    const std::string before = read(file);
    // The temporary file cannot be created: a folder stands in its place.
    fs::create_directories(PrivateStore::tempPathFor(file));
    std::string error;
    EXPECT_FALSE(s.set(u"accent", u"blue", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(read(file), before);
    EXPECT_EQ(s.get(u"accent").value_or(u"?"), u"blue") << "kept in memory all the same";
}

TEST_F(StoreTest, BrokenOrMissingStoresStartEmptyWithAMessage) {
    struct Row {
        const char* name;
        const char* content; // null: no file
        const char* phrase;
    } rows[] = {
        {"missing", nullptr, "does not exist yet"},
        {"not JSON", "{\"strings\": {\"a\": ", "is not valid JSON"},
        {"empty file", "", "is not valid JSON"},
        {"no strings", "{\"format\": \"kophost-store\"}", "has no \"strings\" object"},
        {"array", "[1, 2]", "has no \"strings\" object"},
        {"number value", "{\"strings\": {\"a\": 5}}", "not a string"},
    };
    for (const Row& r : rows) {
        fs::remove_all(file.parent_path());
        if (r.content != nullptr)
            write(file, r.content);
        PrivateStore s;
        const std::string msg = s.open(file);
        EXPECT_NE(msg.find(r.phrase), std::string::npos) << r.name << ": " << msg;
        EXPECT_TRUE(s.entries().empty()) << r.name;
    }
}

TEST_F(StoreTest, ABrokenStoreIsMovedAsideBeforeTheFirstWrite) {
    write(file, "not json at all");
    PrivateStore s;
    EXPECT_NE(s.open(file).find(".broken"), std::string::npos);
    EXPECT_TRUE(s.set(u"accent", u"red"));
    fs::path aside = file;
    aside += ".broken";
    EXPECT_EQ(read(aside), "not json at all");
    PrivateStore again;
    EXPECT_EQ(again.open(file), "");
    EXPECT_EQ(again.get(u"accent").value_or(u"?"), u"red");
}

// Two runs on one store: each reads the file again before it writes, so
// what the other stored meanwhile stays, and the last change to a key wins.
TEST_F(StoreTest, AValueAnotherRunStoredMeanwhileIsKept) {
    PrivateStore a, b;
    a.open(file);
    b.open(file);
    ASSERT_TRUE(b.set(u"fromB", u"1"));
    ASSERT_TRUE(a.set(u"fromA", u"2"));
    EXPECT_EQ(a.get(u"fromB").value_or(u"?"), u"1") << "the store holds the merged content";
    ASSERT_TRUE(b.set(u"fromA", u"3"));
    ASSERT_TRUE(a.erase(u"fromB"));
    PrivateStore after;
    EXPECT_EQ(after.open(file), "");
    EXPECT_EQ(after.get(u"fromA").value_or(u"?"), u"3");
    EXPECT_FALSE(after.get(u"fromB").has_value());
}

// Two stores writing at once, as two runs do: every value either reported
// as stored is in the file afterwards, and no temporary file is left.
TEST_F(StoreTest, ConcurrentWritersLoseNoValue) {
    constexpr int kEach = 200;
    auto writer = [this](char16_t prefix, int* stored, std::string* why) {
        PrivateStore s;
        *why = s.open(file);
        for (int i = 0; i < kEach; i++) {
            std::u16string key(1, prefix);
            for (char c : std::to_string(i))
                key += char16_t(c);
            std::string error;
            const bool ok = s.set(key, u"v", &error);
            *stored += ok ? 1 : 0;
            if (!ok)
                *why += "; " + error;
        }
    };
    int storedA = 0, storedB = 0;
    std::string whyA, whyB;
    std::thread ta(writer, u'a', &storedA, &whyA), tb(writer, u'b', &storedB, &whyB);
    ta.join();
    tb.join();
    EXPECT_EQ(storedA, kEach) << whyA;
    EXPECT_EQ(storedB, kEach) << whyB;
    PrivateStore after;
    EXPECT_EQ(after.open(file), "");
    EXPECT_EQ(after.entries().size(), size_t(2 * kEach));
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "store.json" || name == "store.json.lock") << name << " was left";
    }
}

// Files the store must not overwrite or rename: refused on opening, never
// written, content and permissions as they were, no .broken copy.
TEST_F(StoreTest, FilesItMustNotTouchAreRefusedAndLeftAsTheyAre) {
    struct Row {
        const char* name;
        const char* content; // null: a folder
        bool readOnly;
        const char* phrase;
    } rows[] = {
        {"another format", "{\"format\": \"something-else\", \"strings\": {\"a\": \"b\"}}", false,
         "another format"},
        {"newer version", "{\"format\": \"kophost-store\", \"version\": 2, \"strings\": {}}", false,
         "version 2"},
        {"odd version", "{\"format\": \"kophost-store\", \"version\": \"1\", \"strings\": {}}",
         false, "not a positive integer"},
        {"a folder", nullptr, false, "is a folder"},
        {"read-only", "{\"format\": \"kophost-store\", \"version\": 1, \"strings\": {}}", true,
         "read-only"},
    };
    for (const Row& r : rows) {
        fs::remove_all(file.parent_path());
        if (r.content != nullptr)
            write(file, r.content);
        else
            fs::create_directories(file / "inside");
        if (r.readOnly)
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        const fs::perms before = fs::status(file).permissions();
        PrivateStore s;
        const std::string msg = s.open(file);
        EXPECT_TRUE(s.refused()) << r.name << ": " << msg;
        EXPECT_NE(msg.find(r.phrase), std::string::npos) << r.name << ": " << msg;
        std::string error;
        EXPECT_FALSE(s.set(u"accent", u"red", &error)) << r.name;
        EXPECT_EQ(s.saveFailures(), 1) << r.name;
        if (r.content != nullptr)
            EXPECT_EQ(read(file), r.content) << r.name;
        else
            EXPECT_TRUE(fs::is_directory(file / "inside")) << r.name;
        EXPECT_EQ(fs::status(file).permissions(), before) << r.name;
        fs::path aside = file;
        aside += ".broken";
        EXPECT_FALSE(fs::exists(aside)) << r.name;
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A lock file that cannot be made (here a folder stands in its place, as
// a folder the user may not write would do) still lets the store be read;
// writing it fails and says so, and the file stays as it was.
TEST_F(StoreTest, WithoutALockFileTheStoreIsReadButNotWritten) {
    {
        PrivateStore s;
        s.open(file);
        ASSERT_TRUE(s.set(u"accent", u"red"));
    }
    const std::string before = read(file);
    fs::remove(PrivateStore::lockPathFor(file));
    fs::create_directories(PrivateStore::lockPathFor(file));
    PrivateStore s;
    EXPECT_EQ(s.open(file), "");
    EXPECT_FALSE(s.refused());
    EXPECT_EQ(s.get(u"accent").value_or(u"?"), u"red");
    std::string error;
    EXPECT_FALSE(s.set(u"accent", u"blue", &error));
    EXPECT_NE(error.find("lock"), std::string::npos) << error;
    EXPECT_EQ(s.saveFailures(), 1);
    EXPECT_EQ(read(file), before);
}

#if !defined(_WIN32)
TEST_F(StoreTest, ARewrittenStoreKeepsItsPermissions) {
    // A store, and a broken one that is moved aside before the new one is
    // written in its place.
    for (const char* content :
         {"{\"format\": \"kophost-store\", \"version\": 1, \"strings\": {}}", "not json"})
        for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
            fs::remove_all(file.parent_path());
            write(file, content);
            fs::permissions(file, mode);
            PrivateStore s;
            s.open(file);
            ASSERT_TRUE(s.set(u"accent", u"red"));
            EXPECT_EQ(fs::status(file).permissions(), mode)
                << content << " " << std::oct << unsigned(mode);
        }
}
#endif

// Fields the store does not know (a later kophost's, the user's) survive
// every write, and the values next to them are written as usual.
TEST_F(StoreTest, UnknownTopLevelFieldsAreKept) {
    write(file, "{\"format\": \"kophost-store\", \"version\": 1, \"comment\": \"mine\", "
                "\"later\": {\"n\": [1, 2]}, \"strings\": {\"a\": \"b\"}}");
    PrivateStore s;
    EXPECT_EQ(s.open(file), "");
    ASSERT_TRUE(s.set(u"accent", u"red"));
    ASSERT_TRUE(s.erase(u"a"));
    const nlohmann::json doc = nlohmann::json::parse(read(file), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << read(file);
    EXPECT_EQ(doc.value("comment", ""), "mine") << read(file);
    EXPECT_EQ(doc.value("later", nlohmann::json()), nlohmann::json::parse("{\"n\": [1, 2]}"))
        << read(file);
    EXPECT_EQ(doc["strings"], nlohmann::json::parse("{\"accent\": \"red\"}")) << read(file);
    EXPECT_EQ(doc.value("format", ""), "kophost-store");
    EXPECT_EQ(doc.value("version", 0), 1);
}

// A device is never read as a store, replaced or moved aside; under wine
// it is not taken for a missing file either. (The test uses /dev/null only
// for reading: a store that would replace it is what this guards against.)
TEST_F(StoreTest, ADeviceIsRefusedAndLeftAlone) {
    const fs::path device = pathFromUtf8("/dev/null");
    if (!underWine() && fs::path::preferred_separator == '\\')
        GTEST_SKIP() << "Windows proper has no /dev/null";
    ASSERT_EQ(fileFacts(device).kind, FileKind::Other);
    PrivateStore s;
    const std::string msg = s.open(device);
    EXPECT_TRUE(s.refused()) << msg;
    EXPECT_NE(msg.find("a device"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("does not exist"), std::string::npos) << msg;
    EXPECT_EQ(fileFacts(device).kind, FileKind::Other);
}

#if !defined(_WIN32)
// Special files and links natively (the same under wine is in the
// command-level script, which can make FIFOs and links): a FIFO, a link to
// nothing and a loop are refused without being opened or replaced; a
// link to a store is written through, and stays a link.
TEST_F(StoreTest, FifosAndBrokenLinksAreRefusedUntouched) {
    fs::create_directories(dir);
    const fs::path fifo = dir / "fifo.json", dangling = dir / "dangling.json",
                   loop = dir / "loop.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("nothing-there.json", dangling);
    fs::create_symlink("loop.json", loop);
    struct Row {
        const char* name;
        fs::path path;
        const char* phrase;
    } rows[] = {
        {"fifo", fifo, "a FIFO"},
        {"dangling link", dangling, "a symbolic link to nothing"},
        {"loop", loop, "loop of symbolic links"},
    };
    for (const Row& r : rows) {
        PrivateStore s;
        const std::string msg = s.open(r.path);
        EXPECT_TRUE(s.refused()) << r.name << ": " << msg;
        EXPECT_NE(msg.find(r.phrase), std::string::npos) << r.name << ": " << msg;
        EXPECT_FALSE(s.set(u"accent", u"red")) << r.name;
        fs::path aside = r.path;
        aside += ".broken";
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << r.name;
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_FALSE(fs::exists(dir / "nothing-there.json"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
}

TEST_F(StoreTest, AStoreBehindALinkIsWrittenThroughAndTheLinkStays) {
    const fs::path real = dir / "real" / "store.json";
    write(real, "{\"format\": \"kophost-store\", \"version\": 1, \"strings\": {\"old\": \"1\"}}");
    fs::create_directories(dir / "links");
    const fs::path link = dir / "links" / "store.json", link2 = dir / "links" / "again.json";
    fs::create_symlink("../real/store.json", link);
    fs::create_symlink("store.json", link2); // a link to the link
    for (const fs::path& via : {link, link2}) {
        PrivateStore s;
        EXPECT_EQ(s.open(via), "") << via;
        EXPECT_EQ(s.get(u"old").value_or(u"?"), u"1");
        ASSERT_TRUE(s.set(u"accent", via == link ? u"red" : u"blue"));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(via))) << via << " was replaced";
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    PrivateStore direct;
    EXPECT_EQ(direct.open(real), "");
    EXPECT_EQ(direct.get(u"accent").value_or(u"?"), u"blue");
    EXPECT_EQ(direct.get(u"old").value_or(u"?"), u"1");
    // The lock is the target's, shared with runs that name it directly.
    EXPECT_TRUE(fs::exists(dir / "real" / "store.json.lock"));
    EXPECT_FALSE(fs::exists(dir / "links" / "store.json.lock"));
}

// The store's lock must hold against kophost under wine, whose LockFileEx
// becomes a POSIX record lock on byte 0 held by wine's server. A child
// process stands in for that server here, with a plain fcntl lock.
TEST_F(StoreTest, TheLockExcludesAPosixRecordLockBothWays) {
    fs::create_directories(dir);
    const fs::path lockFile = dir / "store.json.lock";
    auto childTakesRecordLock = [&](int holdMs) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = 0;
            range.l_len = 1;
            const int got = fcntl(fd, F_SETLK, &range);
            if (got == 0 && holdMs > 0)
                usleep(useconds_t(holdMs) * 1000);
            _exit(got == 0 ? 0 : 1);
        }
        return pid;
    };
    auto exitOf = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        FileLock held;
        std::string why;
        ASSERT_TRUE(held.acquire(lockFile, 1, why)) << why;
        EXPECT_EQ(exitOf(childTakesRecordLock(0)), 1) << "a record lock was granted beside ours";
    }
    EXPECT_EQ(exitOf(childTakesRecordLock(0)), 0) << "released with its holder";
    const pid_t holder = childTakesRecordLock(1500);
    usleep(300 * 1000);
    FileLock waiting;
    std::string why;
    bool busy = false;
    EXPECT_FALSE(waiting.acquire(lockFile, 0.2, why, &busy)) << "granted beside a record lock";
    EXPECT_TRUE(busy) << why;
    EXPECT_EQ(exitOf(holder), 0);
    EXPECT_TRUE(waiting.acquire(lockFile, 1, why)) << why;
}
#else
// Under wine the lock must be the POSIX record lock a native kophost meets:
// the kernel's list of locks shows it on the lock file's inode.
TEST_F(StoreTest, TheLockIsARecordLockTheKernelSees) {
    if (!underWine())
        GTEST_SKIP() << "Windows proper has no kernel lock list to look at";
    fs::create_directories(dir);
    const fs::path lockFile = dir / "store.json.lock";
    FileLock held;
    std::string why;
    ASSERT_TRUE(held.acquire(lockFile, 1, why)) << why;
    const std::optional<FileId> id = fileIdentity(lockFile);
    ASSERT_TRUE(id.has_value());
    const std::string locks = read(pathFromUtf8("/proc/locks"));
    const std::string inode = ":" + std::to_string(id->index) + " ";
    bool found = false;
    std::istringstream lines(locks);
    for (std::string line; std::getline(lines, line);)
        found = found ||
                (line.find("POSIX") != std::string::npos &&
                 line.find("WRITE") != std::string::npos && line.find(inode) != std::string::npos &&
                 line.find(inode + "0 0") != std::string::npos);
    EXPECT_TRUE(found) << "no POSIX write lock on byte 0 of inode " << id->index << ":\n" << locks;
}
#endif

TEST(StoreMemory, WithoutAFileNothingIsWritten) {
    PrivateStore s;
    EXPECT_FALSE(s.persistent());
    EXPECT_TRUE(s.set(u"k", u"v"));
    EXPECT_EQ(s.get(u"k").value_or(u"?"), u"v");
}

} // namespace
