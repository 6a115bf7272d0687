// api/kop/resource: what a component owns and loads with its connection to
// the host, and the one kind the module has: a skin file.
//
// Implemented by the module; the component (ComponentClient) keeps the
// resources, calls them, and deletes those whose deleteOnDestroy answers
// non-zero. A SkinFileResource owns its file name; it does not unload what
// it loaded when it is destroyed (the host's skin service keeps the part).
#pragma once

#include "bfc/string/StringW.h"

#include <cstdint>

class ComponentResource {
public:
    ComponentResource() = default;
    ComponentResource(const ComponentResource&) = delete;
    ComponentResource& operator=(const ComponentResource&) = delete;
    virtual ~ComponentResource() = default;
    virtual int32_t deleteOnDestroy() { return 1; }
    virtual void onServicesConnected() {}
    virtual void unload() {}
    virtual void load() {}
};

// How a skin file's name becomes the path sent to the skin service.
enum : int32_t {
    PATH_AS_GIVEN = 0,           // the name itself (also every unknown value)
    PATH_COMPONENT_RELATIVE = 1, // the component path directly followed by the name
    PATH_THEME_RELATIVE = 2,     // application directory\themes\<theme>\<name>
};

// Loads one skin XML file through the skin service (message 200) and unloads
// the part it produced (message 210). skinPartId is -1 while nothing is
// loaded, otherwise the service's answer to the last load (0 when it gave
// none, or when no skin service is connected).
class SkinFileResource : public ComponentResource {
public:
    // Characters in the buffer the configuration service fills with the theme name.
    static constexpr int32_t THEME_BUFFER_CHARS = 8192;

    // filename is copied (null gives an empty name); pathMode is kept unchecked.
    SkinFileResource(const char16_t* filename, int32_t pathMode);
    ~SkinFileResource() override = default;
    // Reports an empty file name and loads all the same. A second load
    // replaces skinPartId without unloading the first part.
    void load() override;
    // Sends 210 only for a part loaded (id 0 or more); then id -1.
    void unload() override;

    const char16_t* getFilename() const { return filename.getValue(); }
    int32_t getSkinPartId() const { return skinPartId; }
    int32_t getPathMode() const { return pathMode; }

private:
    StringW filename;
    int32_t skinPartId = -1;
    int32_t pathMode;
};
