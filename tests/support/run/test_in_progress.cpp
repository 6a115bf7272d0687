// tests/support/run/test_in_progress: names the running test in the file that
// tells the test runner the process has not finished its run.
//
// GoogleTest creates the file named by TEST_PREMATURE_EXIT_FILE when the run
// starts and removes it when the run ends (cmake/gtest-run.sh sets the name
// and fails a run that leaves the file behind, whatever the exit code). This
// listener writes the name of each test into the file while the test runs,
// and "0" between tests, so the runner can say which test the process ended
// in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void writeMarker(const std::string& text) {
    const char* path = std::getenv("TEST_PREMATURE_EXIT_FILE");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

class TestInProgress : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        writeMarker(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { writeMarker("0"); }
};

// The listener is added when the run starts: by then GoogleTest has made the
// file, and the listener list exists.
class AddListener : public ::testing::Environment {
public:
    void SetUp() override {
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestInProgress);
    }
};

::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new AddListener);

} // namespace
