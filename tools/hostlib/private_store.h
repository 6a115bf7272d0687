// tools/hostlib/private_store: the configuration service's private strings,
// optionally kept in a JSON file.
//
// Without a file the store lives in memory only. With one, open() reads it
// and every change is written back at once, atomically: the new content goes
// to a temporary file beside the store (named after this process, so two
// runs never share one), which then replaces the store by rename, so a run
// that dies mid-write leaves the previous store intact. The replacement
// keeps the store file's permissions.
//
// Several runs may share one store file, native ones and ones under wine
// alike. Every read and every write happens under an exclusive lock on
// FILE.lock (file_lock.h), and a write reads the
// file again and applies this run's own changes to what it finds there, so
// a value another run stored meanwhile is kept, and the last change to a key
// wins. After a write the store holds the merged content.
//
// Through a symbolic link the store is the file the link names: it is that
// file that is locked, read and replaced (the lock, temporary and .broken
// files lie beside it), and the link stays a link. Top-level fields other
// than the three below (a later kophost's, or the user's) are kept as they
// are on every write.
//
// A missing file is an empty store. A file that is not valid JSON, or has
// no "strings" object of strings, is reported by message and treated as
// empty, and is moved aside to FILE.broken before the first write instead of
// being overwritten. A file this store must not touch is refused (refused()
// is true, the message says why, nothing is ever written to it): a folder,
// a device, a FIFO or anything else that is not a regular file, a symbolic
// link to nothing, a read-only file, a JSON file of another format ("format" other than
// "kophost-store") or of a newer version. A write that fails is counted
// (saveFailures()) and the value is kept in memory all the same.
//
// File form: {"format": "kophost-store", "version": 1, "strings": {key: value}}
// with keys and values as UTF-8.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hostlib {

class PrivateStore {
public:
    PrivateStore() = default;

    // Binds the store to a file (as named: through its links) and loads it. Answers a message for
    // the trace: "" when the file was read, otherwise why the store starts empty or is refused.
    std::string open(const std::filesystem::path& file);
    const std::filesystem::path& file() const { return file_; }
    bool persistent() const { return !file_.empty(); }
    bool refused() const { return refused_; }

    std::optional<std::u16string> get(const std::u16string& key) const;
    // Stores and, when bound to a file, saves; answers false (with error)
    // when the save failed; the value is kept in memory all the same.
    bool set(const std::u16string& key, const std::u16string& value, std::string* error = nullptr);
    bool erase(const std::u16string& key, std::string* error = nullptr);
    const std::map<std::u16string, std::u16string>& entries() const { return strings_; }

    // Writes this run's changes to the file (lock, read, merge, temporary
    // file, rename).
    bool save(std::string* error = nullptr);
    // Writes that failed since open(), and the last one's reason.
    int saveFailures() const { return saveFailures_; }
    const std::string& lastSaveError() const { return lastSaveError_; }

    // This process's temporary file for a store file.
    static std::filesystem::path tempPathFor(const std::filesystem::path& file);
    static std::filesystem::path lockPathFor(const std::filesystem::path& file);

private:
    using Strings = std::map<std::u16string, std::u16string>;
    enum class FileState { Missing, Store, Broken, Refused };
    // Reads the file (under the lock); why holds the message when it is not
    // a readable store.
    FileState readFile(Strings& out, nlohmann::json& extras, std::string& why) const;
    // Follows file_'s links to target_; false (with why) for a loop.
    bool resolve(std::string& why);
    bool fail(const std::string& why, std::string* error);
    bool write(const Strings& content, const nlohmann::json& extras,
               std::optional<std::filesystem::perms> mode, std::string& why);

    std::filesystem::path file_;   // as the user named it (messages)
    std::filesystem::path target_; // the file it names, links followed (reads, writes)
    Strings strings_;
    // This run's changes not yet written: a value, or nullopt for a removal.
    std::map<std::u16string, std::optional<std::u16string>> pending_;
    bool refused_ = false;
    int saveFailures_ = 0;
    std::string lastSaveError_;
};

} // namespace hostlib
