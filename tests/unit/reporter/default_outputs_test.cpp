// The reporter in a process that offers no debug-output monitor and no box
// (this executable exports nothing the platform layer could find): the text
// goes to standard error, no box can be shown, and so the process ends with
// exit code 0 before the checking code resumes. Forked, so the test survives.
// The Windows build reaches the real OutputDebugStringA and MessageBoxA
// instead; its child-process tests live beside the platform tests.
#include "bfc/assert.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

TEST(ReporterDefaults, TextToStandardErrorThenTheProcessEnds) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build has no standard-error fallback";
#else
    struct Row {
        const char* name;
        void (*report)();
        std::string text;
    };
    const Row rows[] = {
        {"expression form", [] { reportAssertion("size > 0", "bfc/std", 50); },
         "Expression: size > 0\nFile: bfc/std\nLine: 50\n"},
        {"message form, null expression",
         [] {
             reportAssertionMessage("can't set data before api", nullptr,
                                    "api/config/items/attribute", 88);
         },
         "\"can't set data before api\"\nExpression: \nFile: api/config/items/attribute\n"
         "Line: 88\n"},
    };
    for (const Row& row : rows) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], STDERR_FILENO);
            bfc::setReporterOps(nullptr);
            row.report();
            _exit(3); // only a report that returns gets here
        }
        close(fds[1]);
        std::string got;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, size_t(n));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << row.name;
        EXPECT_EQ(got, row.text) << row.name;
        ASSERT_TRUE(WIFEXITED(status)) << row.name;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << row.name << ": no box means OK, which ends the process";
    }
#endif
}

} // namespace
