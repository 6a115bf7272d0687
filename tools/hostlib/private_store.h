// tools/hostlib/private_store: the configuration service's private strings,
// optionally kept in a JSON file.
//
// Without a file the store lives in memory only. With one, open() reads it
// and every change is written back at once, atomically: the new content goes
// to a temporary file beside the store, which then replaces the store by
// rename, so a run that dies mid-write leaves the previous store intact.
// A missing file is an empty store; a file that is not a store (broken JSON,
// another shape) is reported by message and treated as empty, and is moved
// aside to FILE.broken before the first write instead of being overwritten.
//
// File form: {"format": "kophost-store", "version": 1, "strings": {key: value}}
// with keys and values as UTF-8.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hostlib {

class PrivateStore {
public:
    PrivateStore() = default;

    // Binds the store to a file and loads it. Answers a message for the
    // trace: "" when the file was read, otherwise why the store starts empty.
    std::string open(const std::filesystem::path& file);
    const std::filesystem::path& file() const { return file_; }
    bool persistent() const { return !file_.empty(); }

    std::optional<std::u16string> get(const std::u16string& key) const;
    // Stores and, when bound to a file, saves; answers false (with error)
    // when the save failed; the value is kept in memory all the same.
    bool set(const std::u16string& key, const std::u16string& value, std::string* error = nullptr);
    bool erase(const std::u16string& key, std::string* error = nullptr);
    const std::map<std::u16string, std::u16string>& entries() const { return strings_; }

    // Writes the whole store to its file (temporary file, then rename).
    bool save(std::string* error = nullptr);

    static std::filesystem::path tempPathFor(const std::filesystem::path& file);

private:
    std::filesystem::path file_;
    std::map<std::u16string, std::u16string> strings_;
    bool moveAsideFirst_ = false;
};

} // namespace hostlib
