// Which texts the Win32 build joins itself instead of asking PathCombineW:
// those with a segment starting with two dots, which the real call resolves
// wrongly. A text routed to the real call by mistake gets the wrong path, so
// every spelling of such a segment must be caught, and plain names must not
// be (they keep the real call's behaviour). The rule runs in both builds.
#include "platform/path_join.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DotDotRouting, EverySegmentStartingWithTwoDotsIsCaught) {
    struct Row {
        const char16_t* path;
        bool routed;
    };
    const Row rows[] = {
        {nullptr, false},
        {u"", false},
        {u"..", true},
        {u"..\\", true},
        {u"...", true},
        {u"..a", true},
        {u"a\\..", true},
        {u"C:\\dir\\..\\file", true},
        {u"C:\\dir\\...\\file", true},
        {u"\\\\server\\..\\share", true},
        {u"\\..", true},
        {u"a\\\\..", true},
        {u".", false},
        {u".\\file", false},
        {u"a.", false},
        {u"a..", false},
        {u"a..b\\c", false},
        {u".a.\\b", false},
        {u"C:\\dir\\.\\file", false},
        {u"C:/dir/../file", false}, // slashes are not separators here
        {u"C:\\dir\\file.ext", false},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const char16_t* p = row.path; p != nullptr && *p != 0; p++)
            shown += char(*p);
        EXPECT_EQ(platform::hasDotDotSegment(row.path), row.routed)
            << (row.path == nullptr ? "(null)" : shown);
    }
}

} // namespace
