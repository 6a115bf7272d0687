// pathCombine against one table of expected paths. The same rows run on the
// Win32 build against the real PathCombineW, so the table is what Windows
// does for these inputs, and the POSIX build is held to it.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char16_t kUntouched = 0xBEEF;

// Readable in a failure message; anything outside ASCII shows as '?'.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

struct Row {
    const char* name;
    const char16_t* dir;  // may be null
    const char16_t* file; // may be null
    int32_t result;
    std::u16string expected;
};

void check(const Row& row) {
    char16_t out[platform::kMaxPath + 8];
    std::fill(std::begin(out), std::end(out), kUntouched);
    const int32_t result = platform::pathCombine(out, row.dir, row.file);
    EXPECT_EQ(result, row.result) << row.name;
    const std::u16string got(out, std::find(out, out + platform::kMaxPath, u'\0'));
    EXPECT_EQ(narrow(got), narrow(row.expected)) << row.name;
    // Nothing beyond the kMaxPath characters that out is said to hold.
    for (size_t i = platform::kMaxPath; i < std::size(out); ++i)
        EXPECT_EQ(out[i], kUntouched) << row.name << ": wrote at " << i;
}

TEST(PathCombine, JoinsAndResolvesLikeWindows) {
    const std::vector<Row> rows = {
        // directory with and without its trailing backslash
        {"dir + file", u"C:\\dir", u"file", 1, u"C:\\dir\\file"},
        {"dir\\ + file", u"C:\\dir\\", u"file", 1, u"C:\\dir\\file"},
        {"dir + sub path", u"C:\\Program Files\\App", u"themes\\Dark\\skin.xml", 1,
         u"C:\\Program Files\\App\\themes\\Dark\\skin.xml"},
        {"relative dir", u"dir", u"file", 1, u"dir\\file"},
        {"bare drive", u"C:", u"file", 1, u"C:\\file"},
        {"server share", u"\\\\server\\share", u"file", 1, u"\\\\server\\share\\file"},
        {"slashes are plain characters", u"C:/dir", u"a/b", 1, u"C:/dir\\a/b"},
        {"doubled backslash stays", u"C:\\dir\\\\", u"file", 1, u"C:\\dir\\\\file"},
        {"trailing backslash of file stays", u"C:\\dir", u"sub\\", 1, u"C:\\dir\\sub\\"},
        {"spaces stay", u"C:\\dir ", u" file ", 1, u"C:\\dir \\ file "},
        // "." segments
        {".\\ dropped", u"C:\\dir", u".\\file", 1, u"C:\\dir\\file"},
        {".\\ in dir dropped", u"C:\\dir\\.\\x", u"file", 1, u"C:\\dir\\x\\file"},
        {"several .\\", u"C:\\dir", u".\\.\\file", 1, u"C:\\dir\\file"},
        {"trailing . stays", u"C:\\dir", u".", 1, u"C:\\dir\\."},
        {"leading .\\ of relative dir", u".\\dir", u"file", 1, u"dir\\file"},
        {"dir .", u".", u"file", 1, u"file"},
        {"dots in names stay", u"C:\\dir", u"a.\\.a\\file..", 1, u"C:\\dir\\a.\\.a\\file.."},
        // ".." segments
        {"..\\ climbs", u"C:\\dir", u"..\\file", 1, u"C:\\file"},
        {"..\\ from the app folder", u"C:\\Program Files\\App", u"..\\shared\\file", 1,
         u"C:\\Program Files\\shared\\file"},
        {"..\\.. climbs twice", u"C:\\dir\\sub", u"..\\..\\file", 1, u"C:\\file"},
        {"never above the drive root", u"C:\\dir", u"..\\..\\..\\file", 1, u"C:\\file"},
        {"trailing ..", u"C:\\a\\b\\c", u"..\\..", 1, u"C:\\a"},
        {"trailing ..\\", u"C:\\a\\b\\c", u"..\\..\\", 1, u"C:\\a\\"},
        {".. to the root", u"C:\\dir", u"..", 1, u"C:\\"},
        {".. inside file", u"C:\\dir", u"a\\..\\b", 1, u"C:\\dir\\b"},
        {".. in dir", u"C:\\dir\\x\\..", u"file", 1, u"C:\\dir\\file"},
        {".. over an empty segment", u"C:\\dir", u"a\\\\..\\b", 1, u"C:\\dir\\a\\b"},
        {"relative dir climbs to root-relative", u"dir", u"..\\file", 1, u"\\file"},
        {"relative dir keeps its first part", u"dir\\sub", u"..\\file", 1, u"dir\\file"},
        {"leading .. of relative dir stays", u"..", u"file", 1, u"..\\file"},
        {"server name is kept", u"\\\\server\\share", u"..\\..\\x", 1, u"\\\\server\\x"},
        // A bare ".." over a relative or rooted directory climbs to the root
        // (wine's call leaves bytes of its own buffer after the "\\").
        {"bare .. over a relative dir", u"dir", u"..", 1, u"\\"},
        {"bare .. over a rooted dir", u"\\dir", u"..", 1, u"\\"},
        {"bare .. over the root", u"\\", u"..", 1, u"\\"},
        {".. twice over one segment", u"dir", u"..\\..", 1, u"\\"},
        // Segments that only start with two dots are names (wine's call
        // takes them for a climb: "C:\\dir" + "a\\...\\b" gives "C:\\dir.\\b").
        {"... is a name", u"C:\\dir", u"a\\...\\b", 1, u"C:\\dir\\a\\...\\b"},
        {"... alone is a name", u"C:\\dir", u"...", 1, u"C:\\dir\\..."},
        {".... in dir is a name", u"C:\\....", u"f", 1, u"C:\\....\\f"},
        {"..a is a name", u"C:\\dir", u"..a", 1, u"C:\\dir\\..a"},
        {"share below server", u"\\\\server\\share\\dir", u"..\\file", 1,
         u"\\\\server\\share\\file"},
        // A "\\" whose server name is missing or only dots keeps only the
        // "\\": ".." climbs over the rest.
        {"no server name", u"\\\\\\x", u"..\\y", 1, u"\\\\\\y"},
        {"server named .", u"\\\\.\\x", u"..", 1, u"\\\\"},
        {"server named ..", u"C:\\dir", u"\\\\..", 1, u"\\\\"},
        {"server named .., then a name", u"\\\\..\\x\\y", u"..", 1, u"\\\\x"},
        {"\\file under a server without share", u"\\\\server", u"\\x\\..\\file", 1,
         u"\\\\server\\file"},
        // a component that starts with a backslash: root of dir's drive
        {"\\file under drive root", u"C:\\dir\\sub", u"\\file", 1, u"C:\\file"},
        {"\\file under bare drive", u"C:", u"\\file", 1, u"C:\\file"},
        {"\\file under share", u"\\\\server\\share\\dir", u"\\file", 1, u"\\\\server\\share\\file"},
        {"\\file under root-relative dir", u"\\dir", u"\\file", 1, u"\\file"},
        {"\\file resolves dots", u"C:\\dir", u"\\x\\..\\..\\y", 1, u"C:\\y"},
        {"\\ alone", u"C:\\dir\\", u"\\", 1, u"C:\\"},
        // a component with a drive or a server replaces dir
        {"file with drive", u"C:\\dir", u"D:\\a\\..\\b", 1, u"D:\\b"},
        {"file with drive, relative", u"C:\\dir", u"D:other", 1, u"D:other"},
        {"file on a share", u"C:\\dir", u"\\\\server\\share", 1, u"\\\\server\\share"},
        // empty or null sides
        {"empty file", u"C:\\dir", u"", 1, u"C:\\dir"},
        {"null file", u"C:\\dir", nullptr, 1, u"C:\\dir"},
        {"null file, dir resolved", u"C:\\a\\..\\b", nullptr, 1, u"C:\\b"},
        {"null file, bare drive", u"C:", nullptr, 1, u"C:\\"},
        {"empty dir", u"", u"file", 1, u"file"},
        {"null dir", nullptr, u"file", 1, u"file"},
        {"null dir, root-relative file", nullptr, u"\\file", 1, u"\\file"},
        {"null dir, file resolved", nullptr, u".\\file", 1, u"file"},
        {"both empty", u"", u"", 1, u"\\"},
        {"null and empty", nullptr, u"", 1, u"\\"},
        {"both null", nullptr, nullptr, 0, u""},
    };
    for (const Row& row : rows)
        check(row);
    EXPECT_EQ(platform::pathCombine(nullptr, u"C:\\dir", u"file"), 0) << "no buffer";
}

TEST(PathCombine, FailsWhenTheJoinedTextReachesTheLimit) {
    // "C:\" and n more characters: a text of n + 3.
    auto dirOf = [](size_t n) { return u"C:\\" + std::u16string(n, u'd'); };
    const std::u16string f8(8, u'f'), f9(9, u'f');
    const std::u16string d247 = dirOf(247), d256 = dirOf(256), d257 = dirOf(257);
    const std::u16string d253 = dirOf(253), d254 = dirOf(254);
    const std::u16string f259(259, u'f'), f260(260, u'f');
    const std::u16string rootRel256 = u"\\" + std::u16string(256, u'f');
    const std::u16string rootRel257 = u"\\" + std::u16string(257, u'f');
    const std::u16string abs259 = u"D:\\" + std::u16string(256, u'f');
    const std::u16string abs260 = u"D:\\" + std::u16string(257, u'f');
    // "\\server\share" of n characters in all.
    auto shareOf = [](size_t n) { return u"\\\\" + std::u16string(n - 8, u's') + u"\\share"; };
    const std::u16string share263 = shareOf(263) + u"\\dir";
    const std::u16string share259 = shareOf(259), share253 = shareOf(253);
    const std::vector<Row> rows = {
        {"250 + \\ + 8 = 259 fits", d247.c_str(), f8.c_str(), 1, d247 + u"\\" + f8},
        {"250 + \\ + 9 = 260 fails", d247.c_str(), f9.c_str(), 0, u""},
        {"dir of 259 alone fits", d256.c_str(), u"", 1, d256},
        {"dir of 260 alone fails", d257.c_str(), u"", 0, u""},
        {"dir of 260, null file, fails", d257.c_str(), nullptr, 0, u""},
        {"file of 259 alone fits", nullptr, f259.c_str(), 1, f259},
        {"file of 260 alone fails", u"", f260.c_str(), 0, u""},
        {"file with drive of 259 fits", u"C:\\x", abs259.c_str(), 1, abs259},
        {"file with drive of 260 fails", u"C:\\x", abs260.c_str(), 0, u""},
        {"root-relative to 259 fits", u"C:\\x", rootRel256.c_str(), 1,
         u"C:\\" + rootRel256.substr(1)},
        {"root-relative to 260 fails", u"C:\\x", rootRel257.c_str(), 0, u""},
        {"joined 259 then resolved", d253.c_str(), u"..", 1, u"C:\\"},
        {"joined 260 fails though .. would shorten it", d254.c_str(), u"..", 0, u""},
        // A file starting with a backslash goes under the share's root, which
        // alone may be too long.
        {"share root of 263 fails", share263.c_str(), u"\\..\\f", 0, u""},
        {"share root of 259 and its separator fail", share259.c_str(), u"\\..\\f", 0, u""},
        {"share root of 253 fits, and .. climbs to its server", share253.c_str(), u"\\..\\f", 1,
         u"\\\\" + std::u16string(245, u's') + u"\\f"},
    };
    for (const Row& row : rows)
        check(row);
}

} // namespace
