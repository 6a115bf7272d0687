// bench/support/ref_item: the standard-library reference for lookups by
// name, shared by the native figures and the in-process ones.
//
// Attributes kept as a vector of pointers, found with a case-insensitive
// compare (A-Z folded, as the module compares) that checks the length
// first; each message's own small work is done on standard strings, and no
// service is called. Names are "theme.NNNN"; the one asked for is the last
// attribute's in upper case, so a search visits every attribute and folds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace hbench {

inline const char16_t* const kStoredValue = u"Midnight blue";
inline const char16_t* const kNewValue = u"Sunset";
inline const char16_t* const kDefault = u"Default";

inline std::u16string attributeName(int i) {
    char narrow[32];
    std::snprintf(narrow, sizeof narrow, "theme.%04d", i);
    return std::u16string(narrow, narrow + std::char_traits<char>::length(narrow));
}

inline std::u16string upper(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    }
    return s;
}

struct RefAttribute {
    std::u16string name;
    std::u16string value;
    std::u16string defaultValue;
    int32_t type;
};

inline char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

class RefItem {
public:
    explicit RefItem(int n) {
        for (int i = 0; i < n; i++)
            add(attributeName(i).c_str(), kDefault);
        wanted = upper(attributeName(n - 1));
    }
    ~RefItem() {
        for (RefAttribute* a : attributes)
            delete a;
    }
    RefItem(const RefItem&) = delete;
    RefItem& operator=(const RefItem&) = delete;

    RefAttribute* find(const char16_t* name) {
        const std::u16string_view key(name);
        const auto it = std::find_if(attributes.begin(), attributes.end(), [&](RefAttribute* a) {
            return a->name.size() == key.size() &&
                   std::equal(key.begin(), key.end(), a->name.begin(),
                              [](char16_t x, char16_t y) { return fold(x) == fold(y); });
        });
        return it != attributes.end() ? *it : nullptr;
    }
    int32_t add(const char16_t* name, const char16_t* def) {
        if (find(name) != nullptr)
            return 0;
        attributes.push_back(new RefAttribute{name, kStoredValue, def, 0x737472});
        return 1;
    }
    int32_t remove(const char16_t* name) {
        RefAttribute* a = find(name);
        if (a == nullptr)
            return 0;
        attributes.erase(std::find(attributes.begin(), attributes.end(), a));
        delete a;
        return 1;
    }

    std::vector<RefAttribute*> attributes;
    std::u16string wanted;
};

} // namespace hbench
