// tools/kophost/common/file_roles: pairwise comparison of a command's files.
#include "tools/kophost/common/file_roles.h"

#include "tools/hostlib/file_identity.h"
#include "tools/hostlib/file_path.h"

namespace kophost {

std::string outputClash(const std::vector<FileRole>& roles) {
    auto takesPart = [](const FileRole& r) {
        if (r.path.empty() || r.path == "-")
            return false;
        const hostlib::FileKind kind = hostlib::fileFacts(hostlib::pathFromUtf8(r.path)).kind;
        return kind == hostlib::FileKind::Regular || kind == hostlib::FileKind::Missing;
    };
    for (size_t i = 0; i < roles.size(); i++) {
        if (!takesPart(roles[i]))
            continue;
        for (size_t j = i + 1; j < roles.size(); j++) {
            if (!(roles[i].output || roles[j].output) || !takesPart(roles[j]))
                continue;
            if (!hostlib::sameFile(hostlib::pathFromUtf8(roles[i].path),
                                   hostlib::pathFromUtf8(roles[j].path)))
                continue;
            const FileRole& out = roles[j].output ? roles[j] : roles[i];
            const FileRole& other = &out == &roles[j] ? roles[i] : roles[j];
            return out.name + " " + out.path + " names the same file as " + other.name + " " +
                   other.path + "; writing it would destroy " +
                   (other.output ? "the other output" : "the input") + " (nothing ran)";
        }
    }
    return "";
}

} // namespace kophost
