// platform/posix paths: the join is our own (platform/path_join.cpp).
#include "platform/path_join.h"
#include "platform/platform.h"

namespace platform {

int32_t pathCombine(char16_t* out, const char16_t* dir, const char16_t* file) {
    return joinPath(out, dir, file);
}

} // namespace platform
