// tools/hostlib/private_store: JSON persistence with locking, merging and
// atomic replacement.
#include "tools/hostlib/private_store.h"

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

} // namespace

fs::path PrivateStore::tempPathFor(const fs::path& file) {
    return withSuffix(file, ".tmp-" + std::to_string(processId()));
}

fs::path PrivateStore::lockPathFor(const fs::path& file) {
    return withSuffix(file, ".lock");
}

// Sorts the file into one of four states, and callers act on each differently: Broken content may
// be moved aside, Refused content may not be touched. out is filled only for Store; the other
// states leave it empty.
PrivateStore::FileState PrivateStore::readFile(Strings& out, std::string& why) const {
    out.clear();
    const std::string name = "store " + utf8OfPath(file_);
    std::error_code ec;
    const fs::file_status st = fs::status(file_, ec);
    if (!fs::exists(st))
        return FileState::Missing;
    if (fs::is_directory(st)) {
        why = name + " is a folder, not a store file; it is left as it is";
        return FileState::Refused;
    }
    if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) {
        why = name + " is read-only; it is left as it is (make it writable, or use --no-store)";
        return FileState::Refused;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        why = name + " cannot be read; it is left as it is";
        return FileState::Refused;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    // With exceptions turned off, bad JSON comes back as a discarded value. That is not an object,
    // so it skips the header checks and ends as Broken.
    const json doc = json::parse(buf.str(), nullptr, false);
    if (doc.is_object()) {
        const auto format = doc.find("format");
        // A file without "format" passes, so a bare {"strings": {}} still counts as a store. A
        // "format" of any other type, such as a number, compares unequal and is refused.
        if (format != doc.end() && *format != "kophost-store") {
            why = name + " is a file of another format (\"format\": " +
                  format->dump(-1, ' ', false, json::error_handler_t::replace) +
                  "), not a kophost store; it is left as it is";
            return FileState::Refused;
        }
        const auto version = doc.find("version");
        // The type is tested before the value is fetched. 0, -1, 1.5 and "1" are all refused here,
        // while an absent "version" is accepted.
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
    // The shape is judged only after the header, so a newer store that no longer has "strings" is
    // refused above instead of being moved aside as broken.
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
    // Every value is known to be a string by now, so the conversion cannot throw on a type and no
    // half-filled map is handed out.
    for (const auto& item : doc["strings"].items())
        out[fromUtf8(item.key())] = fromUtf8(item.value().get<std::string>());
    return FileState::Store;
}

std::string PrivateStore::open(const fs::path& file) {
    // The file is bound before it is examined, so persistent() is true even for a missing or
    // refused file. Opening again drops the queued changes and the failure count of the previous
    // binding.
    file_ = file;
    strings_.clear();
    pending_.clear();
    refused_ = false;
    saveFailures_ = 0;
    lastSaveError_.clear();
    const std::string name = "store " + utf8OfPath(file);
    std::error_code ec;
    // Folders and missing files are answered before the lock is taken, so looking at them leaves
    // no lock file behind.
    if (fs::is_directory(file, ec)) {
        refused_ = true;
        return name + " is a folder, not a store file; it is left as it is";
    }
    if (!fs::exists(file, ec))
        return name + " does not exist yet; starting with an empty store";
    // Read under the lock: a writer replaces the file by rename, which
    // Windows refuses while the file is open.
    FileLock lock;
    std::string why;
    bool busy = false;
    // Only a lock still held by someone else after the wait refuses the store; other lock failures
    // go on to the read.
    if (!lock.acquire(lockPathFor(file), kLockWaitSeconds, why, &busy) && busy) {
        refused_ = true;
        return name + ": " + why;
    }
    // A lock file that cannot be made (a folder the user may not write)
    // still lets the store be read; its first write then fails, and says
    // so.
    why.clear();
    // Missing is possible here although the file existed a moment ago, because another process can
    // remove it before the lock is obtained.
    switch (readFile(strings_, why)) {
    case FileState::Missing:
        return name + " does not exist yet; starting with an empty store";
    case FileState::Store:
        return "";
    // Nothing is moved yet: refused_ stays false, and save() reads the file again and does the
    // renaming.
    case FileState::Broken:
        return why + "; starting with an empty store (the file is moved to " + utf8OfPath(file) +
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

// Rewrites the file even when nothing is queued. A failing return leaves pending_ and strings_ as
// they were.
bool PrivateStore::save(std::string* error) {
    if (!persistent())
        return true;
    if (refused_)
        return fail("the store " + utf8OfPath(file_) + " was refused; nothing is written to it",
                    error);
    std::error_code ec;
    // The lock file lies in the same folder as the store, so the folder must exist before the lock
    // is tried. A bare file name has no parent path and skips this.
    if (file_.has_parent_path()) {
        fs::create_directories(file_.parent_path(), ec);
        if (ec)
            return fail("cannot create the folder " + utf8OfPath(file_.parent_path()) + ": " +
                            ec.message(),
                        error);
    }
    FileLock lock;
    std::string why;
    if (!lock.acquire(lockPathFor(file_), kLockWaitSeconds, why))
        return fail(why, error);
    Strings content;
    // The permissions the user gave the store, which its replacement keeps.
    std::optional<fs::perms> mode;
    // Taken before readFile() is acted on, because the Broken case renames the file away and its
    // permissions could no longer be read under this name.
    if (const fs::file_status st = fs::status(file_, ec); !ec && fs::exists(st))
        mode = st.permissions();
    switch (readFile(content, why)) {
    case FileState::Missing:
    case FileState::Store:
        break;
    case FileState::Broken: {
        // Kept for the user to look at, never overwritten.
        fs::rename(file_, withSuffix(file_, ".broken"), ec);
        if (ec)
            return fail(why + ", and it cannot be moved aside: " + ec.message(), error);
        content.clear();
        break;
    }
    case FileState::Refused:
        // Another run (or the user) put something there that must not be
        // overwritten.
        return fail(why, error);
    }
    // Only keys changed by this run are touched. If the file holds a=1, b=2 and the queue holds b
    // removed, c=3, the result is a=1, c=3, even if this run never saw a.
    for (const auto& [key, value] : pending_) {
        if (value)
            content[key] = *value;
        else
            content.erase(key);
    }
    if (!write(content, mode, why))
        return fail(why, error);
    // Reached only once the file is replaced. Clearing earlier would lose the changes of a failed
    // write.
    pending_.clear();
    strings_ = std::move(content);
    return true;
}

bool PrivateStore::write(const Strings& content, std::optional<fs::perms> mode, std::string& why) {
    json doc = {
        {"format", "kophost-store"}, {"version", kStoreVersion}, {"strings", json::object()}};
    for (const auto& [k, v] : content)
        doc["strings"][toUtf8(k)] = toUtf8(v);
    const std::string text = doc.dump(2) + "\n";
    // Being in the store's own folder keeps the rename within one file system.
    const fs::path tmp = tempPathFor(file_);
    std::error_code ec;
    {
        // The inner scope closes the stream before the permissions are set and the file is
        // renamed; Windows can refuse to rename a file that is open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            why = "cannot write " + utf8OfPath(tmp);
            return false;
        }
        out.write(text.data(), std::streamsize(text.size()));
        // Buffered data may fail only when it reaches the system, so the stream is flushed before
        // its state is tested.
        out.flush();
        if (!out) {
            why = "writing " + utf8OfPath(tmp) + " failed";
            out.close();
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
    fs::rename(tmp, file_, ec);
    if (ec) {
        // The message is built first because the removal below overwrites ec.
        why = "cannot replace " + utf8OfPath(file_) + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace hostlib
