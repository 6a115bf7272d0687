// The platform's diagnostic operations on the running process: atoms, the
// debugger test and break, debug output, the box, and narrow formatting.
#include "debug_monitor.h"
#include "platform/platform.h"
#ifndef _WIN32
#include "platform/posix/status_probe.h"
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Atoms, CountReferencesAndIgnoreCase) {
    const uint16_t a = platform::addAtom("HueAtomTest.Counted");
    ASSERT_GE(a, 0xC000);
    EXPECT_EQ(platform::addAtom("hueatomtest.COUNTED"), a);
    EXPECT_EQ(platform::findAtom("HUEATOMTEST.counted"), a);
    const uint16_t b = platform::addAtom("HueAtomTest.Other");
    EXPECT_GE(b, 0xC000);
    EXPECT_NE(b, a);
    platform::deleteAtom(a); // two references, one left
    EXPECT_EQ(platform::findAtom("HueAtomTest.Counted"), a);
    platform::deleteAtom(a);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Counted"), 0);
    platform::deleteAtom(a); // already gone: no effect on others
    EXPECT_EQ(platform::findAtom("HueAtomTest.Other"), b);
    platform::deleteAtom(b);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Other"), 0);
}

// No name: no atom made or found, and the table is left as it was.
TEST(Atoms, NoNameIsNoAtom) {
    const uint16_t a = platform::addAtom("HueAtomTest.Kept");
    ASSERT_NE(a, 0);
    EXPECT_EQ(platform::addAtom(nullptr), 0);
    EXPECT_EQ(platform::findAtom(nullptr), 0);
    platform::deleteAtom(0);
    platform::deleteAtom(0xFFFE); // never handed out
    EXPECT_EQ(platform::findAtom("HueAtomTest.Kept"), a);
    platform::deleteAtom(a);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Kept"), 0);
}

TEST(Atoms, FreedValueIsTakenAgain) {
    const uint16_t a = platform::addAtom("HueAtomTest.First");
    const uint16_t b = platform::addAtom("HueAtomTest.Second");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    platform::deleteAtom(a);
    const uint16_t c = platform::addAtom("HueAtomTest.Third");
    EXPECT_EQ(c, a);
    EXPECT_EQ(platform::findAtom("HueAtomTest.First"), 0);
    platform::deleteAtom(b);
    platform::deleteAtom(c);
}

TEST(Atoms, NamesAndIntegerAtoms) {
    struct Row {
        const char* name;
        std::string atomName;
        int32_t expected; // -1: an ordinary atom (0xC000 and up)
    };
    const std::vector<Row> rows = {
        {"integer atom", "#123", 123},
        {"largest integer atom", "#49151", 0xBFFF},
        {"integer atom with leading zeros", "#0042", 42},
        {"#0 is no atom", "#0", 0},
        {"#49152 is out of range", "#49152", 0},
        {"#65536 is out of range", "#65536", 0},
        {"# and letters is a name", "#12a", -1},
        {"# alone is a name", "#", -1},
        {"# digits and a space is a name", "#12 ", -1},
        {"#-1 is a name", "#-1", -1},
        {"many digits are out of range", "#1234567", 0},
        {"empty name", "", 0},
        {"255 bytes", std::string(255, 'n'), -1},
        {"256 bytes", std::string(256, 'n'), 0},
    };
    for (const Row& row : rows) {
        const uint16_t atom = platform::addAtom(row.atomName.c_str());
        if (row.expected >= 0) {
            EXPECT_EQ(atom, row.expected) << row.name;
            EXPECT_EQ(platform::findAtom(row.atomName.c_str()), row.expected) << row.name;
        } else {
            EXPECT_GE(atom, 0xC000) << row.name;
            EXPECT_EQ(platform::findAtom(row.atomName.c_str()), atom) << row.name;
        }
        platform::deleteAtom(atom);
        if (row.expected < 0) {
            EXPECT_EQ(platform::findAtom(row.atomName.c_str()), 0) << row.name;
        }
    }
    EXPECT_EQ(platform::findAtom("HueAtomTest.NeverAdded"), 0);
}

// A name is found only whole: neither a stored name that begins the asked
// one nor one that the asked name begins is the same atom (the reporter's
// marker atom is looked up by its whole name).
TEST(Atoms, ANameIsFoundOnlyWhole) {
    const uint16_t shortAtom = platform::addAtom("HueAtomTest.Mark");
    ASSERT_GE(shortAtom, 0xC000);
    struct Row {
        const char* asked;
        bool found;
    };
    const Row rows[] = {
        {"HueAtomTest.Mark", true},   {"hueatomtest.MARK", true},   {"HueAtomTest.Marker", false},
        {"HueAtomTest.Mar", false},   {"HueAtomTest.Mark ", false}, {"HueAtomTest.", false},
        {"XHueAtomTest.Mark", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::findAtom(row.asked), row.found ? shortAtom : 0) << row.asked;

    // Adding the longer name makes an atom of its own, which in turn is not
    // found by the shorter name.
    const uint16_t longAtom = platform::addAtom("HueAtomTest.Marker");
    ASSERT_GE(longAtom, 0xC000);
    EXPECT_NE(longAtom, shortAtom);
    platform::deleteAtom(shortAtom);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Mark"), 0);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Marker"), longAtom);
    EXPECT_EQ(platform::addAtom("HueAtomTest.Mark") == longAtom, false);
    platform::deleteAtom(platform::findAtom("HueAtomTest.Mark"));
    platform::deleteAtom(longAtom);
    EXPECT_EQ(platform::findAtom("HueAtomTest.Marker"), 0);
}

// Names of one length that differ only in their first character are two
// atoms (a case difference there is none).
TEST(Atoms, NamesDifferingOnlyInTheirFirstCharacterAreTwoAtoms) {
    const uint16_t a = platform::addAtom("AHueAtomTest.Lead");
    ASSERT_GE(a, 0xC000);
    struct Row {
        const char* asked;
        bool found;
    };
    const Row rows[] = {{"AHueAtomTest.Lead", true},
                        {"aHueAtomTest.Lead", true},
                        {"BHueAtomTest.Lead", false},
                        {"bHueAtomTest.Lead", false},
                        {"#HueAtomTest.Lead", false}};
    for (const Row& row : rows)
        EXPECT_EQ(platform::findAtom(row.asked), row.found ? a : 0) << row.asked;
    const uint16_t b = platform::addAtom("BHueAtomTest.Lead");
    ASSERT_GE(b, 0xC000);
    EXPECT_NE(b, a);
    EXPECT_EQ(platform::addAtom("aHUEATOMTEST.LEAD"), a) << "one more reference to A";
    platform::deleteAtom(a);
    platform::deleteAtom(a);
    EXPECT_EQ(platform::findAtom("AHueAtomTest.Lead"), 0);
    EXPECT_EQ(platform::findAtom("BHueAtomTest.Lead"), b);
    platform::deleteAtom(b);
    EXPECT_EQ(platform::findAtom("BHueAtomTest.Lead"), 0);
}

// Only the letters a-z fold: characters that lie 0x20 apart elsewhere
// ("{" and "[", "~" and "^") are different names.
TEST(Atoms, OnlyAsciiLettersFoldTheirCase) {
    const uint16_t a = platform::addAtom("HueAtomTest.{~}");
    ASSERT_GE(a, 0xC000);
    EXPECT_EQ(platform::findAtom("HueAtomTest.[^]"), 0);
    EXPECT_EQ(platform::findAtom("HUEATOMTEST.{~}"), a);
    const uint16_t b = platform::addAtom("HueAtomTest.[^]");
    ASSERT_GE(b, 0xC000);
    EXPECT_NE(b, a);
    platform::deleteAtom(a);
    platform::deleteAtom(b);
    EXPECT_EQ(platform::findAtom("HueAtomTest.{~}"), 0);
    EXPECT_EQ(platform::findAtom("HueAtomTest.[^]"), 0);
}

// With several values free, a new name takes the lowest of them.
TEST(Atoms, ANewNameTakesTheLowestFreeValue) {
    const uint16_t a = platform::addAtom("HueAtomTest.Low1");
    const uint16_t b = platform::addAtom("HueAtomTest.Low2");
    const uint16_t c = platform::addAtom("HueAtomTest.Low3");
    ASSERT_GE(a, 0xC000);
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    platform::deleteAtom(b);
    platform::deleteAtom(a);
    const uint16_t d = platform::addAtom("HueAtomTest.Low4");
    EXPECT_EQ(d, a);
    const uint16_t e = platform::addAtom("HueAtomTest.Low5");
    EXPECT_EQ(e, b);
    for (uint16_t atom : {c, d, e})
        platform::deleteAtom(atom);
}

#ifndef _WIN32
// The table holds the 0x4000 values from 0xC000 up: once every one is taken
// a new name gets no atom (and a known one is still counted), and a value
// freed is handed out again.
TEST(Atoms, AFullTableRefusesNewNames) {
    // Names that differ from their first character on, so that filling the
    // table (each add compares with every name held) stays quick.
    auto fillName = [](int i) {
        std::string name;
        for (int k = 0; k < 3; k++, i /= 64)
            name += char('!' + i % 64); // no lower-case letter: none fold together
        return name + ".HueAtomTest.Fill";
    };
    std::vector<uint16_t> taken;
    for (int i = 0; i < 0x4001; i++) {
        const uint16_t atom = platform::addAtom(fillName(i).c_str());
        if (atom == 0)
            break;
        taken.push_back(atom);
    }
    ASSERT_FALSE(taken.empty());
    ASSERT_LT(taken.size(), 0x4001u) << "more names than the table has values";
    EXPECT_EQ(platform::addAtom("HueAtomTest.OneTooMany"), 0);
    EXPECT_EQ(platform::findAtom("HueAtomTest.OneTooMany"), 0);
    EXPECT_EQ(platform::addAtom(fillName(0).c_str()), taken[0]) << "a known name is counted";
    platform::deleteAtom(taken[0]);
    platform::deleteAtom(taken.back());
    EXPECT_EQ(platform::addAtom("HueAtomTest.OneTooMany"), taken.back());
    EXPECT_EQ(platform::findAtom(fillName(0).c_str()), taken[0]) << "one reference left";
    platform::deleteAtom(taken.back());
    for (uint16_t atom : taken)
        platform::deleteAtom(atom);
    EXPECT_EQ(platform::findAtom(fillName(0).c_str()), 0);
    EXPECT_EQ(platform::findAtom(fillName(1).c_str()), 0);
}
#endif

#ifndef _WIN32
// The debugger test reads the status text into a buffer of 4096 bytes: at
// most 4095 are read, whatever the file's length, so the terminator always
// fits (under ASan a byte written past the buffer ends the test). A TracerPid
// line that lies beyond what was read, or is cut by the end of it, counts as
// no debugger.
TEST(Debugger, StatusTextOfAnyLengthIsReadWithinItsBuffer) {
    struct Row {
        const char* name;
        size_t fillBefore; // bytes of other lines before the TracerPid line
        const char* tracer;
        size_t fillAfter;
        int32_t expected;
    };
    const Row rows[] = {
        {"short, traced", 100, "\nTracerPid:\t4242\n", 100, 1},
        {"short, not traced", 100, "\nTracerPid:\t0\n", 100, 0},
        {"4095 bytes, traced", 100, "\nTracerPid:\t7\n", 4095 - 100 - 15, 1},
        {"4096 bytes, traced", 100, "\nTracerPid:\t7\n", 4096 - 100 - 15, 1},
        {"10000 bytes, traced", 200, "\nTracerPid:\t7\n", 10000, 1},
        {"the line beyond 4095 bytes", 4200, "\nTracerPid:\t7\n", 10, 0},
        {"the number cut off", 4095 - 12, "\nTracerPid:\t7\n", 100, 0},
        {"empty", 0, "", 0, 0},
    };
    for (const Row& row : rows) {
        const std::string text =
            std::string(row.fillBefore, 'x') + row.tracer + std::string(row.fillAfter, 'y');
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size())) << row.name;
        close(fds[1]);
        EXPECT_EQ(platform::tracedByStatus(fds[0]), row.expected) << row.name;
        close(fds[0]);
    }
}
#endif

TEST(Debugger, NoneInATestRunAndABreakDoesNothing) {
    ASSERT_EQ(platform::debuggerPresent(), 0);
    platform::debugBreak(); // would stop or end the process if it trapped
    SUCCEED();
}

TEST(DebugOutput, ReachesTheMonitor) {
    DebugMonitor monitor;
    platform::debugOutput("Expression: a\nFile: b\nLine: 1\n");
    platform::debugOutput("");
    platform::debugOutput(nullptr); // no text: nothing reaches the output
    EXPECT_EQ(monitor.texts, (std::vector<std::string>{"Expression: a\nFile: b\nLine: 1\n", ""}));
}

#ifndef _WIN32
// Natively the box is the host's; its answer comes back unchanged.
TEST(MessageBox, AsksTheHostAndAnswersWhatItSaid) {
    for (int32_t answer : {0, 1, 2, -1}) {
        HostBox& box = hostBox();
        box = HostBox{};
        box.answer = answer;
        EXPECT_EQ(platform::messageBox("text", "Assertion failed", 0x2001), answer);
        EXPECT_EQ(box.calls, 1);
        EXPECT_EQ(box.text, "text");
        EXPECT_EQ(box.caption, "Assertion failed");
        EXPECT_EQ(box.flags, 0x2001u);
    }
    hostBox() = HostBox{};
}
#endif

TEST(FormatNarrow, NeverWritesPastNOr1024Bytes) {
    const std::string big(1500, 'x');
    struct Row {
        const char* name;
        size_t n;
        const char* arg;
        std::string expected; // "-" : nothing written
    };
    const std::vector<Row> rows = {
        {"n 0 writes nothing", 0, "abc", "-"},
        {"n 1 gives empty text", 1, "abc", ""},
        {"n cuts", 4, "abcdef", "abc"},
        {"n exact", 7, "abcdef", "abcdef"},
        {"n one past", 8, "abcdef", "abcdef"},
        {"1023 bytes fit", 2000, big.c_str() + 477, std::string(1023, 'x')},
        {"1024 and more cut to 1023", 2000, big.c_str(), std::string(1023, 'x')},
        {"smaller n than the limit cuts there", 600, big.c_str(), std::string(599, 'x')},
    };
    for (const Row& row : rows) {
        std::vector<char> buf(2100, '#');
        const int32_t written = platform::formatNarrow(buf.data(), row.n, "%s", row.arg);
        if (row.expected == "-") {
            EXPECT_EQ(buf[0], '#') << row.name;
            EXPECT_EQ(written, 0) << row.name;
            continue;
        }
        EXPECT_EQ(std::string(buf.data()), row.expected) << row.name;
        EXPECT_EQ(written, int32_t(row.expected.size())) << row.name;
        for (size_t i = row.expected.size() + 1; i < buf.size(); ++i) {
            if (buf[i] != '#') {
                ADD_FAILURE() << row.name << ": wrote at " << i;
                break;
            }
        }
    }
}

TEST(FormatNarrow, NoBufferOrNoFormatGivesNothing) {
    EXPECT_EQ(platform::formatNarrow(nullptr, 8, "abc"), 0);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(platform::formatNarrow(buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(buf[0], '\0') << "a null format leaves empty text";
    EXPECT_EQ(buf[1], '#');
#ifndef _WIN32
    // A format the C library refuses (a precision past its range) leaves
    // empty text too, not what it may have begun to write.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(platform::formatNarrow(buf, sizeof buf, "ab%.2147483648d", 1), 0);
    EXPECT_EQ(buf[0], '\0');
#endif
}

TEST(FormatNarrow, PrintsTheReportConversions) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(platform::formatNarrow(buf, sizeof buf, "%s|%d|%d|%s", "a", -5, 2147483647,
                                     static_cast<const char*>(nullptr)),
              22);
    EXPECT_STREQ(buf, "a|-5|2147483647|(null)");
}

} // namespace
