// tests/kophost/command_fixture: running the real kophost executable from a
// test, in a scratch folder of the test's own, on the small test modules.
#pragma once

#include "tests/kophost/test_paths.h"
#include "tools/kophost/common/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kophosttest {

#if defined(_WIN32)
inline const char* kKophost = "kophost.exe";
#else
inline const char* kKophost = "./kophost";
#endif

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              testpaths::scratchName("kophost-cmd-" + std::string(info->test_suite_name()) + "-" +
                                     info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Output with Windows line ends turned into plain ones. stdinPath, when
    // given, is what the command reads as standard input.
    kophost::ChildResult kophost(std::vector<std::string> args, double timeout = 120,
                                 const std::string& stdinPath = "") {
        args.insert(args.begin(), kKophost);
        kophost::ChildResult r = kophost::runChild(args, timeout, stdinPath);
        for (std::string* s : {&r.out, &r.err})
            s->erase(std::remove(s->begin(), s->end(), '\r'), s->end());
        return r;
    }
    // Output exactly as written.
    kophost::ChildResult kophostRaw(std::vector<std::string> args, double timeout = 120) {
        args.insert(args.begin(), kKophost);
        return kophost::runChild(args, timeout);
    }
    std::string file(std::string_view name, const std::string& text) {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

inline bool has(const std::string& text, const std::string& phrase) {
    return text.find(phrase) != std::string::npos;
}

// text parsed as JSON; a discarded value (is_discarded()) when it is not.
inline nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace kophosttest
