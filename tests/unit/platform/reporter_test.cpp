// The assertion reporter seen through ReportCapture: texts, the order of the
// operations it asks for, the box answers, re-entry and the marker atom.
#include "bfc/assert.h"
#include "platform/platform.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Each row sends one report and expects the same text twice, as debug output and in the box. A
// null expression prints as an empty one, and the message form puts the quoted message on a line
// of its own before the expression.
TEST(Reporter, WritesExactTextsOfBothForms) {
    struct Row {
        const char* name;
        void (*report)();
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"plain form", [] { reportAssertion("size > 0", "bfc/std", 50); },
         "Expression: size > 0\nFile: bfc/std\nLine: 50\n"},
        {"message form",
         [] {
             reportAssertionMessage("String.printf overflow", "real_len <= length",
                                    "bfc/string/StringW", 278);
         },
         "\"String.printf overflow\"\nExpression: real_len <= length\nFile: bfc/string/StringW\n"
         "Line: 278\n"},
        {"message form, null expression",
         [] {
             reportAssertionMessage("undefined format passed to stringprintf!", nullptr,
                                    "bfc/string/StringW", 263);
         },
         "\"undefined format passed to stringprintf!\"\nExpression: \nFile: bfc/string/StringW\n"
         "Line: 263\n"},
        {"negative line", [] { reportAssertion("0", "bfc/ptrlist", -7); },
         "Expression: 0\nFile: bfc/ptrlist\nLine: -7\n"},
        {"largest line", [] { reportAssertion("item != NULL", "api/kop/x", 2147483647); },
         "Expression: item != NULL\nFile: api/kop/x\nLine: 2147483647\n"},
        {"empty texts", [] { reportAssertionMessage("", "", "", 0); },
         "\"\"\nExpression: \nFile: \nLine: 0\n"},
    };
    for (const Row& row : rows) {
        ReportCapture cap;
        row.report();
        EXPECT_EQ(cap.texts, std::vector<std::string>{row.expected}) << row.name;
        EXPECT_EQ(cap.lastBoxText, row.expected) << row.name;
        EXPECT_EQ(cap.lastBoxCaption, "Assertion failed") << row.name;
        EXPECT_EQ(cap.lastBoxFlags, 0x2001u) << row.name;
    }
}

// The debugger answer is asked first, and the box comes up only when it is 0. Of the box answers
// tried, 2 breaks and returns, while 1, 0, -1 and 7 ask for exit 0. The marker atom is added
// before either choice and deleted last.
TEST(Reporter, FollowsTheDebuggerAndTheBoxAnswer) {
    struct Row {
        const char* name;
        int32_t debugger;
        int32_t boxAnswer;
        uint16_t atomValue;
        Events expected;
    };
    const Events head = {"output", "addAtom BYPASS_DEACTIVATE_MGR", "debuggerPresent"};
    auto with = [&](Events tail) {
        Events all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The captured exit only records and returns, which is why deleteAtom follows exit 0 in these
    // lists.
    const std::vector<Row> rows = {
        {"debugger attached: break, no box", 1, 1, 0xC001, with({"break", "deleteAtom 0xC001"})},
        {"any non-zero debugger answer", -1, 1, 0xC001, with({"break", "deleteAtom 0xC001"})},
        {"Cancel breaks and returns", 0, 2, 0xC001, with({"box", "break", "deleteAtom 0xC001"})},
        {"OK ends with code 0", 0, 1, 0xC001, with({"box", "exit 0", "deleteAtom 0xC001"})},
        {"failed box (0) ends with code 0", 0, 0, 0xC001,
         with({"box", "exit 0", "deleteAtom 0xC001"})},
        {"failed box (-1) ends with code 0", 0, -1, 0xC001,
         with({"box", "exit 0", "deleteAtom 0xC001"})},
        {"unknown answer ends with code 0", 0, 7, 0xC001,
         with({"box", "exit 0", "deleteAtom 0xC001"})},
        {"failed atom is deleted as it came", 0, 2, 0, with({"box", "break", "deleteAtom 0x0000"})},
        {"the atom value handed out is the one deleted", 0, 2, 0xC7A5,
         with({"box", "break", "deleteAtom 0xC7A5"})},
    };
    for (const Row& row : rows) {
        ReportCapture cap;
        cap.debugger = row.debugger;
        cap.boxAnswer = row.boxAnswer;
        cap.atomValue = row.atomValue;
        reportAssertion("size > 0", "bfc/std", 50);
        EXPECT_EQ(cap.events, row.expected) << row.name;
        EXPECT_EQ(reportInProgress, 0) << row.name;
        if (cap.exits > 0) {
            EXPECT_EQ(cap.lastExitCode, 0) << row.name;
        }
    }
}

TEST(Reporter, FlagIsUpOnlyWhileAReportRuns) {
    ReportCapture cap;
    std::vector<int32_t> seen;
    // Samples the flag from inside the box call; the single 1 expected below also shows that the
    // box came up once.
    cap.whileBoxUp = [&] { seen.push_back(reportInProgress); };
    EXPECT_EQ(reportInProgress, 0);
    reportAssertion("a", "f", 1);
    EXPECT_EQ(reportInProgress, 0);
    EXPECT_EQ(seen, std::vector<int32_t>{1});
}

// With the capture's defaults the box answers as Cancel does, so both reports here break and
// return. The inner one finds the flag up and breaks right after its output, before adding its
// atom. That makes three breaks: inner entry, inner Cancel, outer Cancel.
TEST(Reporter, NestedReportBreaksFirstAndClearsTheFlag) {
    ReportCapture cap;
    int depth = 0;
    // Starts at -1 so that the 0 expected below can only come from the callback.
    int32_t flagAfterInner = -1;
    cap.whileBoxUp = [&] {
        // The inner report's box runs this callback too; without the depth check it would nest
        // without end.
        if (++depth == 1) {
            reportAssertionMessage("inner", "x", "bfc/depend", 9);
            flagAfterInner = reportInProgress;
        }
    };
    reportAssertion("outer", "bfc/std", 1);
    const Events expected = {"output", "addAtom BYPASS_DEACTIVATE_MGR", "debuggerPresent", "box",
                             // the inner report, started while the outer box is up
                             "output", "break", "addAtom BYPASS_DEACTIVATE_MGR", "debuggerPresent",
                             "box", "break", "deleteAtom 0xC001",
                             // back in the outer report
                             "break", "deleteAtom 0xC001"};
    EXPECT_EQ(cap.events, expected);
    EXPECT_EQ(cap.texts,
              (std::vector<std::string>{ReportCapture::text("outer", "bfc/std", 1),
                                        ReportCapture::text("inner", "x", "bfc/depend", 9)}));
    EXPECT_EQ(flagAfterInner, 0);
    EXPECT_EQ(reportInProgress, 0);
}

// Each report formats into a buffer of its own: a report made while another
// one's box is up leaves the outer text as it was, under the very pointer
// the outer box shows. And a report's flag stays up until its marker atom is
// deleted; a nested report then clears it on its way out, so the outer one
// finds it down when it deletes its own atom.
TEST(Reporter, ANestedReportLeavesTheOuterTextAndTheFlagStaysUpUntilTheAtomGoes) {
    {
        ReportCapture single;
        reportAssertion("alone", "bfc/std", 1);
        EXPECT_EQ(single.flagAtDeleteAtom, std::vector<int32_t>{1});
    }
    ReportCapture cap;
    int depth = 0;
    std::string outerAfterInner;
    cap.whileBoxUp = [&] {
        if (++depth != 1)
            return;
        const char* outer = cap.liveBoxText;
        // The same form, so that even a buffer kept per entry form would be
        // overwritten.
        reportAssertion("inner text that is longer than the outer one", "bfc/depend", 9);
        // Copied while the outer box is still up, because the pointer is only good as long as the
        // outer report's buffer lives.
        outerAfterInner = outer;
    };
    reportAssertion("outer", "bfc/std", 1);
    EXPECT_EQ(outerAfterInner, ReportCapture::text("outer", "bfc/std", 1));
    EXPECT_EQ(cap.flagAtDeleteAtom, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(reportInProgress, 0);
}

TEST(Reporter, MarkerAtomLivesInTheAtomTableWhileABoxIsUp) {
    // A reference left behind earlier would keep the atom alive past both deletes and spoil the
    // last lookup.
    ASSERT_EQ(platform::findAtom("BYPASS_DEACTIVATE_MGR"), 0);
    ReportCapture cap;
    // Passes the atom calls on to the platform's table, where findAtom can see them.
    cap.realAtoms = true;
    int depth = 0;
    std::vector<uint16_t> found;
    cap.whileBoxUp = [&] {
        // The lower-case spelling has to find the same atom, as atom names match without regard to
        // case.
        found.push_back(platform::findAtom("bypass_deactivate_mgr"));
        if (++depth == 1) {
            reportAssertion("inner", "f", 2);
            // the inner report dropped its reference; the outer one still holds
            found.push_back(platform::findAtom("BYPASS_DEACTIVATE_MGR"));
        }
    };
    reportAssertion("outer", "f", 1);
    // In order: outer box, inner box, then after the inner report returned. The ASSERT guards the
    // indexing below.
    ASSERT_EQ(found.size(), 3u);
    // String atoms start at 0xC000; a lookup that fails gives 0.
    EXPECT_GE(found[0], 0xC000);
    EXPECT_EQ(found[1], found[0]);
    EXPECT_EQ(found[2], found[0]);
    EXPECT_EQ(platform::findAtom("BYPASS_DEACTIVATE_MGR"), 0);
    // Builds the event as the capture spells it, e.g. deleteAtom 0xC001; the six characters of the
    // number and a terminator fit in 8.
    const std::string deleted = "deleteAtom " + [&] {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04X", unsigned(found[0]));
        return std::string(buf);
    }();
    // Both reports got the same atom, so the table counts two references and needs two deletes
    // before the name is gone.
    EXPECT_EQ(std::count(cap.events.begin(), cap.events.end(), deleted), 2);
}

TEST(Reporter, CutsTextLongerThanTheFormatterWrites) {
    // The narrow formatter writes at most 1024 bytes with the terminator.
    const std::string message(5000, 'm');
    ReportCapture cap;
    reportAssertionMessage(message.c_str(), "e", "f", 3);
    ASSERT_EQ(cap.texts.size(), 1u);
    const std::string full = ReportCapture::text(message.c_str(), "e", "f", 3);
    // 1024 less the terminator leaves 1023: the opening quote and 1022 of the 5000 letters. The
    // closing quote and the expression, file and line are cut off.
    EXPECT_EQ(cap.texts[0], full.substr(0, 1023));
    EXPECT_EQ(cap.lastBoxText, cap.texts[0]);
}

// Captures nest: the inner one takes the reports made while it lives, and its end hands them back
// to the outer one, which therefore records the second report and nothing of the first.
TEST(Reporter, EndingCaptureBringsBackTheOneBefore) {
    ReportCapture outer;
    {
        ReportCapture inner;
        reportAssertion("a", "f", 1);
        EXPECT_EQ(inner.count(), 1u);
    }
    reportAssertion("b", "f", 2);
    EXPECT_EQ(outer.texts, std::vector<std::string>{ReportCapture::text("b", "f", 2)});
}

} // namespace
