// api/kop/kopclient: the component's connection, lifecycle and resources, and
// the loading of skin files (see kopclient.h and resource.h).
#include "api/kop/kopclient.h"
#include "api/kop/kopclient_impl.h"

#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

#include <cstring>

namespace {
constexpr const char* kSource = "api/kop/kopclient";
} // namespace

template class ComponentClientT<Component>;

// ---------------------------------------------------------------- skin files

namespace {

// Length of text within its first max characters (the service may leave the
// buffer without a terminator).
int32_t boundedLength(const char16_t* text, int32_t max) {
    int32_t n = 0;
    while (n < max && text[n] != 0)
        n++;
    return n;
}

// The theme folder's name as the configuration service stores it.
void queryThemeName(StringW& theme) {
    if (configService == nullptr)
        return;
    static_assert(sizeof(char16_t) == 2, "16-bit text");
    char16_t buffer[SkinFileResource::THEME_BUFFER_CHARS] = {};
    // The answer is not used; the result slot still starts at the default.
    kop::ArgSlot key(u"theme");
    kop::ArgSlot buf(static_cast<char16_t*>(buffer));
    kop::ArgSlot len(SkinFileResource::THEME_BUFFER_CHARS);
    kop::ArgSlot fallback(u"default");
    void* params[] = {key.bytes, buf.bytes, len.bytes, fallback.bytes};
    alignas(8) unsigned char result[16] = {};
    configService->dispatch(CONFIG_GET_PRIVATE_STRING, result, params, 4);
    theme.assignCount(buffer, boundedLength(buffer, SkinFileResource::THEME_BUFFER_CHARS));
}

// The application directory as the application service gives it, or null.
const char16_t* queryAppDir() {
    if (appService == nullptr)
        return nullptr;
    alignas(8) unsigned char result[16] = {};
    kop::writeResult(result, static_cast<const char16_t*>(nullptr));
    if (appService->dispatch(APP_GET_APP_DIR, result, nullptr, 0) == 0)
        return nullptr;
    return kop::readResult<const char16_t*>(result);
}

} // namespace

SkinFileResource::SkinFileResource(const char16_t* name, int32_t mode) : pathMode(mode) {
    filename.setValue(name);
}

void SkinFileResource::load() {
    if (filename.isempty() != 0)
        reportAssertion("!filename.isempty()", kSource, 172);
    StringW path(filename);
    // A path that could not be built whole (out of memory) names another
    // file, or none: nothing is loaded then. (A copy that has the name's
    // length is the name: equals only confirms it.)
    bool whole = path.getLength() == filename.getLength() && path.equals(filename.getValue());
    switch (pathMode) {
    case PATH_COMPONENT_RELATIVE: {
        const char16_t* base = theComponent->getComponentPath();
        path.prepend(base);
        const int32_t baseLen = base != nullptr ? wideLength(base) : 0;
        whole = whole && path.getLength() == baseLen + filename.getLength();
        break;
    }
    case PATH_THEME_RELATIVE: {
        // Each step below may be refused memory and keep what it had (the
        // theme's name, the folder, a join): the path would then name a
        // file in another folder. Any refusal on the way loads nothing.
        const int64_t refusedBefore = bfc::allocFailures();
        StringW theme;
        queryThemeName(theme);
        StringW dir(queryAppDir());
        dir.appendPath(u"themes");
        dir.appendPath(theme.getValue() != nullptr ? theme.getValue() : u"");
        StringW full(dir);
        full.appendPath(filename.getValue() != nullptr ? filename.getValue() : u"");
        path.setValue(full.getValue());
        whole = whole && bfc::allocFailures() == refusedBefore;
        break;
    }
    default:
        break;
    }
    // (A whole path is never null for a name that is not; the second test
    // only keeps a null path from reaching the service.)
    if (!whole || (path.getValue() == nullptr && filename.getValue() != nullptr))
        return;
    skinPartId = skinService != nullptr
                     ? callWithDefault(skinService, SKIN_LOAD_PART, 0, path.getValue())
                     : 0;
}

void SkinFileResource::unload() {
    if (skinPartId >= 0 && skinService != nullptr)
        callVoid(skinService, SKIN_UNLOAD_PART, skinPartId);
    skinPartId = -1;
}
