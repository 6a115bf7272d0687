// tests/kophost/test_paths: where the test modules and sample files are.
//
// Tests run in the build's bin folder (next to the modules); the source tree
// is named by a definition at build time.
#pragma once

#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testpaths {

#if defined(_WIN32)
inline const char* kModuleSuffix = ".dll";
#else
inline const char* kModuleSuffix = ".so";
#endif

inline std::string module(const std::string& name) {
    return name + kModuleSuffix;
}

// A scratch folder name of this test process's own: test runs of several
// build trees share one temporary folder and must not clear each other's.
inline std::string scratchName(const std::string& name) {
#if defined(_WIN32)
    return name + "-" + std::to_string(_getpid());
#else
    return name + "-" + std::to_string(getpid());
#endif
}

} // namespace testpaths
