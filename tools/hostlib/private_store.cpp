// tools/hostlib/private_store: JSON persistence with atomic replacement.
#include "tools/hostlib/private_store.h"

#include "tools/hostlib/file_path.h"
#include "tools/hostlib/utf.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hostlib {

namespace fs = std::filesystem;
using nlohmann::json;

std::filesystem::path PrivateStore::tempPathFor(const fs::path& file) {
    fs::path t = file;
    t += ".tmp";
    return t;
}

std::string PrivateStore::open(const fs::path& file) {
    file_ = file;
    strings_.clear();
    moveAsideFirst_ = false;
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "store " + utf8OfPath(file) + " does not exist yet; starting with an empty store";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "store " + utf8OfPath(file) + " cannot be read; starting with an empty store";
    std::stringstream buf;
    buf << in.rdbuf();
    const json doc = json::parse(buf.str(), nullptr, false);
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
        moveAsideFirst_ = true;
        return "store " + utf8OfPath(file) + " " + problem +
               "; starting with an empty store (the file is moved to " + utf8OfPath(file) +
               ".broken before the first write)";
    }
    for (const auto& item : doc["strings"].items())
        strings_[fromUtf8(item.key())] = fromUtf8(item.value().get<std::string>());
    return "";
}

std::optional<std::u16string> PrivateStore::get(const std::u16string& key) const {
    auto it = strings_.find(key);
    if (it == strings_.end())
        return std::nullopt;
    return it->second;
}

bool PrivateStore::set(const std::u16string& key, const std::u16string& value, std::string* error) {
    strings_[key] = value;
    return persistent() ? save(error) : true;
}

bool PrivateStore::erase(const std::u16string& key, std::string* error) {
    strings_.erase(key);
    return persistent() ? save(error) : true;
}

bool PrivateStore::save(std::string* error) {
    if (!persistent())
        return true;
    std::error_code ec;
    if (file_.has_parent_path())
        fs::create_directories(file_.parent_path(), ec);
    if (moveAsideFirst_) {
        fs::path aside = file_;
        aside += ".broken";
        fs::rename(file_, aside, ec);
        moveAsideFirst_ = false;
    }
    json doc = {{"format", "kophost-store"}, {"version", 1}, {"strings", json::object()}};
    for (const auto& [k, v] : strings_)
        doc["strings"][toUtf8(k)] = toUtf8(v);
    const std::string text = doc.dump(2) + "\n";
    const fs::path tmp = tempPathFor(file_);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            if (error != nullptr)
                *error = "cannot write " + utf8OfPath(tmp);
            return false;
        }
        out.write(text.data(), std::streamsize(text.size()));
        out.flush();
        if (!out) {
            if (error != nullptr)
                *error = "writing " + utf8OfPath(tmp) + " failed";
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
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
        if (error != nullptr)
            *error = "cannot replace " + utf8OfPath(file_) + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace hostlib
