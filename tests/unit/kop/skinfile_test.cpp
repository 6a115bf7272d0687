// Skin-file resources: how the path is made in each path mode, and what
// load and unload send to the skin service.
#include "api/kop/resource.h"

#include "api/kop/component.h"
#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "tests/support/fake_host.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fakehost::FakeServices;
using fakehost::HostLog;
using Lines = std::vector<std::string>;

namespace {

// Loads and unloads SkinFileResource objects and reads from the log what reaches the skin service:
// 200 with the finished path, 210 with the id of the part to unload. In the theme-relative mode
// load first asks the configuration service for the theme and then the application service for its
// directory, so tests vary the path by changing those answers or by setting a service pointer to
// null. The service pointers and the path held by theComponent outlast a test, which is why
// TearDown clears them.
struct SkinFileTest : ::testing::Test {
    void SetUp() override {
        kop::resetServices();
        services.install();
    }
    void TearDown() override {
        theComponent->setComponentPath(nullptr);
        kop::resetServices();
    }
    // The configuration service fills the theme buffer with its default.
    void themeServiceAnswersDefault() { themeServiceAnswers(nullptr); }
    // ... or with a stored theme name (null: the default it is given).
    void themeServiceAnswers(const char16_t* stored) {
        // Arguments of 110 are the key, the buffer, its length and the default text, hence the
        // indexes 1 and 3. The lambda keeps only the pointer to stored, so the text must live as
        // long as the fake may answer; the callers pass literals.
        services.config.answerWith(110, [stored](int32_t, void* retval, void** params) {
            char16_t* buf = kop::argPtr<char16_t>(params, 1);
            const char16_t* text =
                stored != nullptr ? stored : kop::argPtr<const char16_t>(params, 3);
            int32_t n = 0;
            for (; text[n] != 0; n++)
                buf[n] = text[n];
            buf[n] = 0;
            kop::storeInt(retval, n);
            return 1;
        });
    }

    ReportCapture reports;
    HostLog log;
    FakeServices services{log};
};

TEST_F(SkinFileTest, PathByMode) {
    struct Row {
        const char* name;
        int32_t mode;
        const char16_t* componentPath;
        const char16_t* appDir; // null: the application service does not answer
        Lines expected;
    };
    // Component-relative paths are plainly joined, with no separator added: "C:\hw\" brings its
    // own backslash. Without a component path, or in a mode with no meaning of its own such as 7,
    // the name goes out unchanged.
    const Row rows[] = {
        {"component relative",
         PATH_COMPONENT_RELATIVE,
         u"C:\\hw\\",
         nullptr,
         {"skin.200(\"C:\\hw\\xml/hueworkshop.xml\")"}},
        {"component relative without a path",
         PATH_COMPONENT_RELATIVE,
         nullptr,
         nullptr,
         {"skin.200(\"xml/hueworkshop.xml\")"}},
        {"as given", PATH_AS_GIVEN, u"C:\\hw\\", nullptr, {"skin.200(\"xml/hueworkshop.xml\")"}},
        {"unknown mode is as given",
         7,
         u"C:\\hw\\",
         nullptr,
         {"skin.200(\"xml/hueworkshop.xml\")"}},
    };
    for (const Row& row : rows) {
        log.clear();
        theComponent->setComponentPath(row.componentPath);
        SkinFileResource res(u"xml/hueworkshop.xml", row.mode);
        res.load();
        EXPECT_EQ(log.lines, row.expected) << row.name;
    }
}

// The host's configuration stores path modes by number: the names must keep
// the numbers, and each number must pick its path.
TEST_F(SkinFileTest, PathModeNumbers) {
    struct Row {
        const char* name;
        int32_t named;
        int32_t number;
        const char* path;
    };
    const Row rows[] = {
        {"PATH_AS_GIVEN", PATH_AS_GIVEN, 0, "skin.200(\"skin.xml\")"},
        {"PATH_COMPONENT_RELATIVE", PATH_COMPONENT_RELATIVE, 1, "skin.200(\"C:\\hw\\skin.xml\")"},
        {"PATH_THEME_RELATIVE", PATH_THEME_RELATIVE, 2,
         "skin.200(\"C:\\App\\themes\\default\\skin.xml\")"},
        {"3, no name: as given", 3, 3, "skin.200(\"skin.xml\")"},
    };
    themeServiceAnswersDefault();
    services.app.answerPtr(110, u"C:\\App");
    theComponent->setComponentPath(u"C:\\hw\\");
    for (const Row& row : rows) {
        EXPECT_EQ(row.named, row.number) << row.name;
        log.clear();
        // Built from the number, not the name, so the path check does not depend on the constant
        // compared above.
        SkinFileResource res(u"skin.xml", row.number);
        res.load();
        ASSERT_FALSE(log.lines.empty()) << row.name;
        EXPECT_EQ(log.lines.back(), row.path) << row.name;
    }
}

// Every allocation of the theme-relative road fails in turn (once, then from
// there on): the skin service gets the whole path or nothing, never a path
// that lost the theme's folder or the file's.
TEST_F(SkinFileTest, ThemeRelativeSendsTheWholePathOrNothingWhenMemoryRunsShort) {
    themeServiceAnswers(u"mytheme");
    services.app.answerPtr(110, u"C:\\app");
    const std::string whole = "skin.200(\"C:\\app\\themes\\mytheme\\skin.xml\")";
    for (const bool every : {false, true}) {
        // n is how many allocations succeed before one fails. If a load needs five, n from 0 to 4
        // hits a failure, and at 5 the count no longer exceeds n: that clean run ends the loop.
        for (int64_t n = 0;; n++) {
            SCOPED_TRACE(std::string(every ? "every allocation" : "one allocation") +
                         " failing after " + std::to_string(n));
            // Built before the failure is armed, so only allocations made from load() on can fail.
            SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
            log.clear();
            bfc::allocCountReset();
            bfc::allocFailAfter(n, every);
            res.load();
            const bool hit = bfc::allocCount() > n;
            bfc::allocFailAfter(-1);
            int sent = 0;
            for (const std::string& line : log.lines) {
                if (line.rfind("skin.200(", 0) == 0) {
                    sent++;
                    EXPECT_EQ(line, whole);
                }
            }
            // A path that was sent goes unanswered by the fake, which gives id 0; if nothing was
            // sent the id stays at -1.
            EXPECT_EQ(res.getSkinPartId(), sent == 1 ? 0 : -1) << "nothing sent, nothing loaded";
            if (!hit) {
                EXPECT_EQ(sent, 1);
                break;
            }
            ASSERT_LT(n, 100);
        }
    }
}

// The application directory comes without a trailing backslash, and the join adds one: "C:\App",
// "themes", "default" and "skin.xml" become C:\App\themes\default\skin.xml.
TEST_F(SkinFileTest, ThemeRelativeJoinsApplicationDirectoryThemesAndTheme) {
    themeServiceAnswersDefault();
    services.app.answerPtr(110, u"C:\\App");
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load();
    EXPECT_EQ(log.lines, (Lines{"config.110(\"theme\", buf, 8192, \"default\")", "app.110()",
                                "skin.200(\"C:\\App\\themes\\default\\skin.xml\")"}));
}

TEST_F(SkinFileTest, ThemeRelativeWithoutApplicationDirectoryStartsWithThemes) {
    themeServiceAnswersDefault();
    // With no directory there must be no leading separator either: the path begins with themes,
    // not with a backslash.
    appService = nullptr;
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load();
    EXPECT_EQ(log.lines, (Lines{"config.110(\"theme\", buf, 8192, \"default\")",
                                "skin.200(\"themes\\default\\skin.xml\")"}));
}

TEST_F(SkinFileTest, ApplicationServiceHandlingWithoutStoringGivesNoDirectory) {
    themeServiceAnswersDefault();
    // Claims to have handled the message but writes nothing, so the caller reads back its own
    // default, which must then count as no directory.
    services.app.answerWith(110, [](int32_t, void*, void**) { return 1; });
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load();
    EXPECT_EQ(log.lines.back(), "skin.200(\"themes\\default\\skin.xml\")");
}

TEST_F(SkinFileTest, ApplicationServiceThatDoesNotAnswerGivesNoDirectory) {
    themeServiceAnswersDefault();
    services.app.answerWith(110, [](int32_t, void*, void**) { return 0; });
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load();
    EXPECT_EQ(log.lines, (Lines{"config.110(\"theme\", buf, 8192, \"default\")", "app.110()",
                                "skin.200(\"themes\\default\\skin.xml\")"}));
}

// Without a configuration service no theme is known: the file is looked for
// in the themes folder itself.
TEST_F(SkinFileTest, ThemeRelativeWithoutConfigurationServiceHasNoThemeFolder) {
    configService = nullptr;
    services.app.answerPtr(110, u"C:\\App");
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load();
    // The missing theme takes its separator with it, so only one backslash stands between themes
    // and skin.xml.
    EXPECT_EQ(log.lines, (Lines{"app.110()", "skin.200(\"C:\\App\\themes\\skin.xml\")"}));
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(SkinFileTest, ThemeBufferIsReadOnlyWithinItsLengthWhenLeftUnterminated) {
    services.config.answerWith(110, [](int32_t, void*, void** params) {
        char16_t* buf = kop::argPtr<char16_t>(params, 1);
        const int32_t n = kop::argInt(params, 2);
        for (int32_t i = 0; i < n; i++)
            buf[i] = u'a'; // fills every character, no terminator
        return 1;
    });
    services.app.answerPtr(110, u"C:\\App");
    SkinFileResource res(u"skin.xml", PATH_THEME_RELATIVE);
    res.load(); // under ASan: no read past the buffer
    ASSERT_EQ(log.lines.size(), 3u);
    // Only the start of the line is checked; the length of the path made from a full buffer is
    // left open.
    EXPECT_EQ(log.lines[2].rfind("skin.200(", 0), 0u);
}

TEST_F(SkinFileTest, LoadAndUnloadSequences) {
    SkinFileResource res(u"a.xml", PATH_AS_GIVEN);
    EXPECT_EQ(res.getSkinPartId(), -1);
    res.unload(); // nothing loaded: nothing sent
    EXPECT_TRUE(log.lines.empty());

    res.load(); // unanswered: id 0, which is unloaded like any other
    // 0 is a valid id and -1 alone means not loaded, so unload must not treat 0 as empty. The
    // first unload sets -1, which makes the second send nothing.
    EXPECT_EQ(res.getSkinPartId(), 0);
    res.unload();
    res.unload();
    EXPECT_EQ(log.lines, (Lines{"skin.200(\"a.xml\")", "skin.210(0)"}));

    log.clear();
    services.skin.answerInt(200, 11);
    res.load();
    services.skin.answerInt(200, 12);
    // A second load replaces id 11 with 12 without unloading 11, so the one unload that follows
    // names 12.
    res.load();
    res.unload();
    EXPECT_EQ(log.lines, (Lines{"skin.200(\"a.xml\")", "skin.200(\"a.xml\")", "skin.210(12)"}));
    EXPECT_EQ(res.getSkinPartId(), -1);
}

TEST_F(SkinFileTest, DestroyingALoadedResourceSendsNothing) {
    services.skin.answerInt(200, 4);
    {
        SkinFileResource res(u"a.xml", PATH_AS_GIVEN);
        res.load();
        log.clear();
    }
    // The block has ended, so the destructor has run; the load's own line was cleared inside it.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SkinFileTest, WithoutSkinServiceLoadGivesZeroAndUnloadSendsNothing) {
    skinService = nullptr;
    SkinFileResource res(u"a.xml", PATH_AS_GIVEN);
    res.load();
    // A missing service counts like one that does not answer: the id becomes 0, and unload still
    // resets it to -1 though nothing can be sent.
    EXPECT_EQ(res.getSkinPartId(), 0);
    res.unload();
    EXPECT_EQ(res.getSkinPartId(), -1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SkinFileTest, EmptyFileNameIsReportedAndLoadedAllTheSame) {
    SkinFileResource res(nullptr, PATH_AS_GIVEN);
    res.load();
    EXPECT_EQ(reports.texts, (std::vector<std::string>{ReportCapture::text(
                                 "!filename.isempty()", "api/kop/kopclient", 172)}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("skin.200(", 0), 0u);

    // Theme-relative, the theme's folder itself is what is loaded.
    reports.clear();
    log.clear();
    themeServiceAnswersDefault();
    services.app.answerPtr(110, u"C:\\App");
    SkinFileResource themed(nullptr, PATH_THEME_RELATIVE);
    themed.load();
    EXPECT_EQ(reports.count(), 1u);
    // With an empty name the join leaves no trailing backslash after the theme's folder.
    EXPECT_EQ(log.lines.back(), "skin.200(\"C:\\App\\themes\\default\")");
}

} // namespace
