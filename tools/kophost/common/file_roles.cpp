// tools/kophost/common/file_roles: pairwise comparison of a command's files,
// and where each output would go.
#include "tools/kophost/common/file_roles.h"

#include "tools/kophost/common/exit_codes.h"

#include "tools/hostlib/file_identity.h"
#include "tools/hostlib/file_path.h"

namespace kophost {

// Checks a command's files against each other and against the place each output would go, using
// what the file system says as well as the path text. Each check answers with an empty string or a
// finished message, and checkFileRoles() stops at the first message and gives it an exit status.
// Clashes are sought over unordered pairs: three roles give (0,1), (0,2) and (1,2).
std::string outputClash(const std::vector<FileRole>& roles) {
    auto takesPart = [](const FileRole& r) {
        if (r.path.empty() || r.path == "-")
            return false;
        // Missing files take part because two outputs can name one file that does not exist yet.
        const hostlib::FileKind kind = hostlib::fileFacts(hostlib::pathFromUtf8(r.path)).kind;
        return kind == hostlib::FileKind::Regular || kind == hostlib::FileKind::Missing;
    };
    for (size_t i = 0; i < roles.size(); i++) {
        if (!takesPart(roles[i]))
            continue;
        for (size_t j = i + 1; j < roles.size(); j++) {
            // Two inputs may share a file, since neither is written; a pair matters once one of
            // them is an output.
            if (!(roles[i].output || roles[j].output) || !takesPart(roles[j]))
                continue;
            if (!hostlib::sameFile(hostlib::pathFromUtf8(roles[i].path),
                                   hostlib::pathFromUtf8(roles[j].path)))
                continue;
            // The later role is preferred when both are outputs, so out is an output in either
            // case, and other.output then decides which loss the message names.
            const FileRole& out = roles[j].output ? roles[j] : roles[i];
            const FileRole& other = &out == &roles[j] ? roles[i] : roles[j];
            return out.name + " " + out.path + " names the same file as " + other.name + " " +
                   other.path + "; writing it would destroy " +
                   (other.output ? "the other output" : "the input") + " (nothing ran)";
        }
    }
    return "";
}

std::string outputPlaceProblem(const FileRole& role) {
    if (!role.output || role.path.empty() || role.path == "-")
        return "";
#if defined(_WIN32)
    if (const std::string device = hostlib::windowsDeviceName(role.path); !device.empty())
        return role.name + " " + role.path + ": " + device +
               " is a device name on Windows (in any folder, with any extension): the output "
               "would go to the device; name another file (nothing ran)";
#endif
    // Comes after the device name check, so a role whose folder the command makes is still refused
    // a device name.
    if (role.makesFolder)
        return "";
        // The folder as the user wrote it, for the message.
#if defined(_WIN32)
    const size_t cut = role.path.find_last_of("/\\");
#else
    const size_t cut = role.path.rfind('/');
#endif
    if (cut == std::string::npos)
        return ""; // the current folder
    // For "/t.json" the cut is 0, and the separator itself is kept so that the folder is "/" and
    // not an empty path; "out/t.json" gives "out".
    const std::string folder = cut == 0 ? role.path.substr(0, 1) : role.path.substr(0, cut);
    const hostlib::FileFacts facts = hostlib::fileFacts(hostlib::pathFromUtf8(folder));
    std::string why;
    switch (facts.kind) {
    case hostlib::FileKind::Directory:
        return "";
    case hostlib::FileKind::Missing:
        why = "the folder " + folder + " does not exist: make it first, or name a file in a " +
              "folder that does";
        break;
    case hostlib::FileKind::Dangling:
        why = folder + " is " + facts.what + ", not a folder";
        break;
    case hostlib::FileKind::Regular:
        why = folder + " is a file, not a folder";
        break;
    case hostlib::FileKind::Other:
        why = folder + " is " + facts.what + ", not a folder";
        break;
    }
    return role.name + " " + role.path + ": " + why + " (nothing ran)";
}

std::string inputLinkProblem(const FileRole& role) {
    if (role.output || role.path.empty() || role.path == "-")
        return "";
    const hostlib::FileFacts facts = hostlib::fileFacts(hostlib::pathFromUtf8(role.path));
    // Only a dangling link is reported here; a missing input or a folder passes this check.
    return facts.kind == hostlib::FileKind::Dangling ? role.path + ": is " + facts.what : "";
}

// Each step assigns message, so it ends up empty whenever kExitOk is returned, whatever the caller
// had in it.
int checkFileRoles(const std::vector<FileRole>& roles, std::string& message) {
    for (const FileRole& r : roles)
        if (message = inputLinkProblem(r); !message.empty())
            return kExitCannotUse;
    if (message = outputClash(roles); !message.empty())
        return kExitUsage;
    for (const FileRole& r : roles)
        if (message = outputPlaceProblem(r); !message.empty())
            return kExitStore;
    return kExitOk;
}

} // namespace kophost
