// tools/hostlib/private_store: JSON persistence with locking, merging and
// atomic replacement.
#include "tools/hostlib/private_store.h"

#include "tools/hostlib/file_identity.h"
#include "tools/hostlib/file_lock.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hostlib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads are answered from the in-memory map strings_, while each change to a bound store is also
// queued in pending_, so that a save can lay it over whatever the file holds at that moment.
// open() binds the file and fills the map. set() and erase() change map and queue first, then call
// save(), which takes the lock, rereads the file through readFile(), applies the queue and passes
// the result to write(). The queue is emptied only after the replacing rename has succeeded, so a
// change whose save failed goes out with the next one.
constexpr int kStoreVersion = 1;
// A writer holds the lock for one read and one write of a small file.
constexpr double kLockWaitSeconds = 30;

unsigned long processId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Appends to the whole file name without a separator, so the result stays in the same folder:
// "a.json" with ".lock" gives "a.json.lock".
fs::path withSuffix(const fs::path& file, const std::string& suffix) {
    fs::path p = file;
    p += suffix;
    return p;
}

// Why the store must not touch what the path names ("" when it may): only a
// regular file, or nothing, can be a store. Read and replaced, a device
// would be swapped for a file, and a FIFO would wait for a writer for ever.
std::string refusalOf(const FileFacts& facts) {
    switch (facts.kind) {
    case FileKind::Missing:
    case FileKind::Regular:
        return "";
    case FileKind::Directory:
        return " is a folder, not a store file; it is left as it is";
    case FileKind::Other:
        return " is " + facts.what + ", not a store file; it is left as it is";
    case FileKind::Dangling:
        return " is " + facts.what +
               "; it is left as it is (point the link at a file, or name the store itself)";
    }
    return " cannot be used";
}

} // namespace

fs::path PrivateStore::tempPathFor(const fs::path& file) {
    return withSuffix(file, ".tmp-" + std::to_string(processId()));
}

fs::path PrivateStore::lockPathFor(const fs::path& file) {
    return withSuffix(file, ".lock");
}

PrivateStore::FileState PrivateStore::readFile(Strings& out, nlohmann::json& extras,
                                               std::string& why) const {
    out.clear();
    extras = json::object();
    const std::string name = "store " + utf8OfPath(file_);
    // The name as given first: a link to nothing is refused, not written
    // through (a loop or an unreadable link would leave nothing to follow
    // under wine).
    for (const fs::path* p : {&file_, &target_})
        if (const std::string refusal = refusalOf(fileFacts(*p)); !refusal.empty()) {
            why = name + refusal;
            return FileState::Refused;
        }
    std::error_code ec;
    const fs::file_status st = fs::status(target_, ec);
    if (!fs::exists(st))
        return FileState::Missing;
    if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) {
        why = name + " is read-only; it is left as it is (make it writable, or use --no-store)";
        return FileState::Refused;
    }
    std::ifstream in(target_, std::ios::binary);
    if (!in) {
        why = name + " cannot be read; it is left as it is";
        return FileState::Refused;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    const json doc = json::parse(buf.str(), nullptr, false);
    if (doc.is_object()) {
        const auto format = doc.find("format");
        if (format != doc.end() && *format != "kophost-store") {
            why = name + " is a file of another format (\"format\": " +
                  format->dump(-1, ' ', false, json::error_handler_t::replace) +
                  "), not a kophost store; it is left as it is";
            return FileState::Refused;
        }
        const auto version = doc.find("version");
        if (version != doc.end() &&
            (!version->is_number_integer() || version->get<int64_t>() < 1)) {
            why = name + " has a \"version\" that is not a positive integer; it is left as it is";
            return FileState::Refused;
        }
        if (version != doc.end() && version->get<int64_t>() > kStoreVersion) {
            why = name + " is a store of version " + std::to_string(version->get<int64_t>()) +
                  "; this kophost reads version " + std::to_string(kStoreVersion) +
                  " and would lose what it does not know; it is left as it is";
            return FileState::Refused;
        }
    }
    const char* problem = nullptr;
    if (doc.is_discarded())
        problem = "is not valid JSON";
    else if (!doc.is_object() || !doc.contains("strings") || !doc["strings"].is_object())
        problem = "has no \"strings\" object";
    else
        for (const auto& item : doc["strings"].items())
            if (!item.value().is_string())
                problem = "holds a value that is not a string";
    if (problem != nullptr) {
        why = name + " " + problem;
        return FileState::Broken;
    }
    for (const auto& item : doc["strings"].items())
        out[fromUtf8(item.key())] = fromUtf8(item.value().get<std::string>());
    // Fields a later kophost (or the user) added are written back as they
    // were.
    for (const auto& item : doc.items())
        if (item.key() != "format" && item.key() != "version" && item.key() != "strings")
            extras[item.key()] = item.value();
    return FileState::Store;
}

bool PrivateStore::resolve(std::string& why) {
    // Through a symbolic link the store is the file the link names: that
    // file is locked, read and replaced (beside it), and the link stays.
    const std::optional<fs::path> target = linkTarget(file_);
    if (!target) {
        why = "store " + utf8OfPath(file_) + " is a loop of symbolic links; it is left as it is";
        return false;
    }
    target_ = *target;
    return true;
}

std::string PrivateStore::open(const fs::path& file) {
    file_ = file;
    target_ = file;
    strings_.clear();
    pending_.clear();
    refused_ = false;
    saveFailures_ = 0;
    lastSaveError_.clear();
    const std::string name = "store " + utf8OfPath(file);
    std::string why;
    // A folder or a device is refused at once; whether a link leads
    // nowhere is asked again under the lock (under wine a store being
    // replaced by another run can look like one for a moment).
    const FileFacts facts = fileFacts(file);
    if (facts.kind != FileKind::Dangling) {
        if (const std::string refusal = refusalOf(facts); !refusal.empty()) {
            refused_ = true;
            return name + refusal;
        }
    }
    if (!resolve(why)) {
        refused_ = true;
        return why;
    }
    if (facts.kind == FileKind::Missing)
        return name + " does not exist yet; starting with an empty store";
    // Read under the lock: a writer replaces the file by rename, which
    // Windows refuses while the file is open.
    FileLock lock;
    bool busy = false;
    if (!lock.acquire(lockPathFor(target_), kLockWaitSeconds, why, &busy) && busy) {
        refused_ = true;
        return name + ": " + why;
    }
    // A lock file that cannot be made (a folder the user may not write)
    // still lets the store be read; its first write then fails, and says
    // so.
    why.clear();
    json extras;
    switch (readFile(strings_, extras, why)) {
    case FileState::Missing:
        return name + " does not exist yet; starting with an empty store";
    case FileState::Store:
        return "";
    case FileState::Broken:
        return why + "; starting with an empty store (the file is moved to " + utf8OfPath(target_) +
               ".broken before the first write)";
    case FileState::Refused:
        break;
    }
    refused_ = true;
    return why;
}

// Looks in memory only, so a value another run has stored appears here after this run's next
// successful save or a new open(). A stored empty text is a value, distinct from nullopt.
std::optional<std::u16string> PrivateStore::get(const std::u16string& key) const {
    auto it = strings_.find(key);
    if (it == strings_.end())
        return std::nullopt;
    return it->second;
}

bool PrivateStore::set(const std::u16string& key, const std::u16string& value, std::string* error) {
    strings_[key] = value;
    if (!persistent())
        return true;
    pending_[key] = value;
    return save(error);
}

bool PrivateStore::erase(const std::u16string& key, std::string* error) {
    strings_.erase(key);
    if (!persistent())
        return true;
    // The removal has to be queued, not just forgotten, because the key may still be in the file
    // and the merge would bring it back. It also replaces a queued value for the same key.
    pending_[key] = std::nullopt;
    return save(error);
}

// Returns false so that save() can count, record and report a failure in one return statement. A
// later successful save resets neither the count nor the reason.
bool PrivateStore::fail(const std::string& why, std::string* error) {
    saveFailures_++;
    lastSaveError_ = why;
    if (error != nullptr)
        *error = why;
    return false;
}

bool PrivateStore::save(std::string* error) {
    if (!persistent())
        return true;
    if (refused_)
        return fail("the store " + utf8OfPath(file_) + " was refused; nothing is written to it",
                    error);
    std::error_code ec;
    std::string why;
    // A link may have been made (or pointed elsewhere) since the store was
    // opened.
    if (!resolve(why))
        return fail(why, error);
    if (target_.has_parent_path()) {
        fs::create_directories(target_.parent_path(), ec);
        if (ec)
            return fail("cannot create the folder " + utf8OfPath(target_.parent_path()) + ": " +
                            ec.message(),
                        error);
    }
    FileLock lock;
    if (!lock.acquire(lockPathFor(target_), kLockWaitSeconds, why))
        return fail(why, error);
    Strings content;
    json extras;
    // The permissions the user gave the store, which its replacement keeps.
    std::optional<fs::perms> mode;
    if (const fs::file_status st = fs::status(target_, ec); !ec && fs::exists(st))
        mode = st.permissions();
    switch (readFile(content, extras, why)) {
    case FileState::Missing:
    case FileState::Store:
        break;
    case FileState::Broken: {
        // Kept for the user to look at, never overwritten.
        fs::rename(target_, withSuffix(target_, ".broken"), ec);
        if (ec)
            return fail(why + ", and it cannot be moved aside: " + ec.message(), error);
        content.clear();
        extras = json::object();
        break;
    }
    case FileState::Refused:
        // Another run (or the user) put something there that must not be
        // overwritten.
        return fail(why, error);
    }
    for (const auto& [key, value] : pending_) {
        if (value)
            content[key] = *value;
        else
            content.erase(key);
    }
    if (!write(content, extras, mode, why))
        return fail(why, error);
    pending_.clear();
    strings_ = std::move(content);
    return true;
}

bool PrivateStore::write(const Strings& content, const json& extras, std::optional<fs::perms> mode,
                         std::string& why) {
    json doc = extras.is_object() ? extras : json::object();
    doc["format"] = "kophost-store";
    doc["version"] = kStoreVersion;
    doc["strings"] = json::object();
    for (const auto& [k, v] : content)
        doc["strings"][toUtf8(k)] = toUtf8(v);
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const fs::path tmp = tempPathFor(target_);
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            why = "cannot write " + utf8OfPath(tmp);
            return false;
        }
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out) {
            why = "writing " + utf8OfPath(tmp) + " failed";
            fs::remove(tmp, ec);
            return false;
        }
    }
    if (mode)
        fs::permissions(tmp, *mode, ec);
#if !defined(_WIN32)
    // The data must be on disk before the rename makes it the store.
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
    fs::rename(tmp, target_, ec);
#if defined(_WIN32)
    // Windows refuses to replace a file while anyone holds it open, even
    // only to ask what it is (another run does, briefly, before it takes
    // the lock): try again for a while.
    for (int attempt = 0; ec == std::errc::permission_denied && attempt < 200; attempt++) {
        Sleep(5);
        fs::rename(tmp, target_, ec);
    }
#endif
    if (ec) {
        why = "cannot replace " + utf8OfPath(target_) + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace hostlib
