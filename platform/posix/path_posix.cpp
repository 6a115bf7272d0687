// platform/posix paths: joining a directory and a component with backslashes.
#include "platform/platform.h"

namespace platform {

int32_t pathCombine(char16_t* out, const char16_t* dir, const char16_t* file) {
    if (out == nullptr)
        return 0;
    out[0] = u'\0';
    char16_t joined[kMaxPath * 2 + 2];
    size_t len = 0;
    auto put = [&](const char16_t* s) {
        for (; s != nullptr && *s != u'\0'; ++s) {
            if (len >= sizeof joined / sizeof joined[0] - 1)
                return false;
            joined[len++] = *s;
        }
        return true;
    };
    if (!put(dir))
        return 0;
    if (len > 0 && joined[len - 1] != u'\\' && file != nullptr && file[0] != u'\0' && !put(u"\\"))
        return 0;
    if (!put(file))
        return 0;
    if (len >= size_t(kMaxPath))
        return 0;
    for (size_t i = 0; i < len; ++i)
        out[i] = joined[i];
    out[len] = u'\0';
    return 1;
}

} // namespace platform
