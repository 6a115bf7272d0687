// tests/kophost/test_paths: where the test modules and sample files are.
//
// Tests run in the build's bin folder (next to the modules); the source tree
// is named by a definition at build time.
#pragma once

#include <string>

namespace testpaths {

#if defined(_WIN32)
inline const char* kModuleSuffix = ".dll";
#else
inline const char* kModuleSuffix = ".so";
#endif

inline std::string module(const std::string& name) {
    return name + kModuleSuffix;
}

} // namespace testpaths
