// tools/kophost/common/command_line: UTF-8 arguments, LF-only standard streams.
#include "tools/kophost/common/command_line.h"

#include "tools/hostlib/utf.h"

#if defined(_WIN32)
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>
#endif

namespace kophost {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
    int n = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        std::vector<std::string> out;
        out.reserve(size_t(n));
        for (int i = 0; i < n; i++) {
            const std::wstring w(wide[i]);
            out.push_back(hostlib::toUtf8(std::u16string(w.begin(), w.end())));
        }
        LocalFree(wide);
        return out;
    }
#endif
    return {argv, argv + argc};
}

void useBinaryStandardStreams() {
#if defined(_WIN32)
    // Scripts and traces read from standard input keep every byte too.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

} // namespace kophost
