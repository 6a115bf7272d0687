// api/kop/kopclient: the component's connection, lifecycle and resources, and
// the loading of skin files (see kopclient.h and resource.h).
#include "api/kop/kopclient.h"

#include "api/kop/services.h"
#include "bfc/alloc.h"
#include "bfc/assert.h"
#include "bfc/std_string.h"

#include <cstring>

namespace {
constexpr const char* kSource = "api/kop/kopclient";
constexpr int32_t kGrowStep = 128;
} // namespace

// One walk over the resources: deletion that destroy defers waits for the
// outermost walk's end.
class ComponentClient::ResourceWalk {
public:
    explicit ResourceWalk(ComponentClient& owner) : client(owner) { client.resourceWalks++; }
    ~ResourceWalk() {
        if (--client.resourceWalks == 0)
            client.deleteDoomedResources();
    }
    ResourceWalk(const ResourceWalk&) = delete;
    ResourceWalk& operator=(const ResourceWalk&) = delete;

private:
    ComponentClient& client;
};

ComponentClient::ComponentClient(const char16_t* itemName) : CfgItemI(itemName, INVALID_GUID) {
}

ComponentClient::~ComponentClient() {
    componentPath.setValue(nullptr);
    // Deleting a resource sends nothing to the host, so nothing can change the
    // list meanwhile: it is walked directly, which needs no memory.
    for (int32_t i = 0; i < resources.getNumItems(); i++) {
        ComponentResource* res = resources.getItem(i);
        if (res->deleteOnDestroy() != 0)
            delete res;
    }
    resources.removeAll();
    resourceWalks = 0;
    deleteDoomedResources();
}

void ComponentClient::deleteDoomedResources() {
    while (doomedResources.getNumItems() > 0) {
        ComponentResource* res = doomedResources.getItem(0);
        doomedResources.removeByPos(0);
        delete res;
    }
    doomedResources.removeAll();
}

void ComponentClient::connectServices(DispatchObject* registry) {
    kop::connectServiceRows(registry);
    if (CfgItemI::getName() == nullptr) {
        CfgItemI::setName(callWithDefault(static_cast<Component*>(this), Component::MSG_GET_NAME,
                                          static_cast<const char16_t*>(nullptr)));
    }
    {
        const ResourceWalk walk(*this);
        ListSnapshot<ComponentResource> snap(resources);
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next())
            res->onServicesConnected();
    }
    setGuid(getGuid());
    if (guidEquals(getParentGuid(), INVALID_GUID))
        setParentGuid(DEFAULT_PARENT_GUID);
    if (configService != nullptr)
        callVoid(configService, CONFIG_REGISTER_ITEM,
                 static_cast<DispatchObject*>(static_cast<CfgItem*>(this)));
    onServicesConnected();
}

void ComponentClient::disconnectServices() {
    {
        const ResourceWalk walk(*this);
        ListSnapshot<ComponentResource> snap(resources);
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next())
            res->unload();
    }
    if (configService != nullptr)
        callVoid(configService, CONFIG_DEREGISTER_ITEM,
                 static_cast<DispatchObject*>(static_cast<CfgItem*>(this)));
}

void ComponentClient::destroy() {
    onDestroy();
    {
        const ResourceWalk walk(*this);
        ListSnapshot<ComponentResource> snap(resources);
        // Without memory for the copy, the list itself is walked: deleting a
        // resource calls nothing that could change it.
        const bool copied = snap.getCount() == resources.getNumItems();
        for (int32_t i = 0; !copied && i < resources.getNumItems(); i++) {
            ComponentResource* res = resources.getItem(i);
            if (res->deleteOnDestroy() == 0)
                continue;
            if (resourceWalks == 1)
                delete res;
            else if (!doomedResources.haveItem(res))
                doomedResources.addItem(res, -1, kGrowStep);
        }
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next()) {
            if (res->deleteOnDestroy() == 0)
                continue;
            if (resourceWalks == 1)
                delete res; // no other walk holds it
            else if (!doomedResources.haveItem(res))
                // When even this add fails, the resource is kept rather than
                // freed under a walk that still uses it.
                doomedResources.addItem(res, -1, kGrowStep);
        }
    }
    resources.removeAll();
}

int32_t ComponentClient::notify(int32_t msg, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    if (msg == NOTIFY_LOAD_RESOURCES) {
        const ResourceWalk walk(*this);
        ListSnapshot<ComponentResource> snap(resources);
        for (ComponentResource* res = snap.current(); !snap.done(); res = snap.next())
            res->load();
    } else if (msg == NOTIFY_E305) {
        onNotifyE305();
    }
    return onNotify(msg, p1, p2, p3, p4);
}

CfgItem* ComponentClient::getCfgItem(int32_t index) {
    return index == 0 ? static_cast<CfgItem*>(this) : nullptr;
}

bool ComponentClient::registerResource(ComponentResource* res) {
    if (res == nullptr)
        return false;
    if (resources.haveItem(res)) {
        reportAssertion("!resources.haveItem(res)", kSource, 331);
        return false;
    }
    return resources.addItem(res, -1, kGrowStep) != nullptr;
}

void ComponentClient::registerSkinFile(const char16_t* filename, int32_t pathMode) {
    SkinFileResource* res = bfc::newObject<SkinFileResource>(filename, pathMode);
    if (res == nullptr)
        return;
    // Out of memory may have left the name uncopied: such a resource would
    // load another file than the one asked for.
    const char16_t* copied = res->getFilename();
    if (wideCompare(copied != nullptr ? copied : u"", filename != nullptr ? filename : u"") != 0 ||
        !registerResource(res))
        delete res;
}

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
    // file, or none: nothing is loaded then.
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
        StringW theme;
        queryThemeName(theme);
        StringW dir(queryAppDir());
        dir.appendPath(u"themes");
        dir.appendPath(theme.getValue() != nullptr ? theme.getValue() : u"");
        StringW full(dir);
        full.appendPath(filename.getValue() != nullptr ? filename.getValue() : u"");
        path.setValue(full.getValue());
        break;
    }
    default:
        break;
    }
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
