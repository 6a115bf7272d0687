// tools/hostlib/services: the host's services as dispatch objects, and the
// registry through which a component finds them by GUID.
//
// ServiceRegistry answers message 50 (a Guid by value) with the factory of
// that service, for all thirteen GUIDs; a factory answers message 300 with
// its service. Five services have behaviour (messages as a component sends
// them); the other eight are recording objects that handle nothing.
//
//   appService       110 -> application directory (a setting)
//   callbackService  20 (callback, flags) add, 10 (callback) remove; the host
//                    delivers events to the callbacks of an event type
//   configService    10/20 (item) register/deregister, 100 (key, value) store,
//                    110 (key, buffer, length, default) read, 120 (key) length
//   windowService    280 (group id, description, container, flags) record
//   skinService      40 -> skin name; 200 (path) -> part id; 210 (id) unload;
//                    180 -> colour-theme selection; 170 (selection) set it
//
// Choices of this host where the convention leaves them open: message 120
// answers the buffer size a value needs (characters plus the terminator),
// -1 when nothing is stored; message 110 copies at most length - 1
// characters and a terminator and answers the number of characters copied
// (0 and nothing written for a null buffer or a length below 1). Part ids
// count from 1; 0 answers a file that cannot be read. The service objects
// own no module objects; they keep the module's pointers they were given.
#pragma once

#include "tools/hostlib/host_object.h"
#include "tools/hostlib/module_call.h"
#include "tools/hostlib/private_store.h"
#include "tools/hostlib/viewer.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hostlib {

class AppService : public HostObject {
public:
    explicit AppService(EventLog& log);
    std::u16string appDir;
};

class CallbackService : public HostObject {
public:
    CallbackService(EventLog& log, ModuleCaller& caller);

    struct Entry {
        DispatchObject* callback;
        int32_t flags;
        std::string label;
    };
    const std::vector<Entry>& callbacks() const { return callbacks_; }
    bool has(const DispatchObject* cb) const;

    // Sends message 200 (event, p1, p2) to every registered callback whose
    // message 101 answers eventType, in registration order, over a copy of
    // the list (a callback may add or remove callbacks meanwhile). Answers
    // how many callbacks received the event.
    // The three after eventType are message 200's own arguments, in its order.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
    int deliver(int32_t eventType, int32_t event, int32_t p1, void* p2);

    int removalsOfUnknown = 0;
    // The module that registered them is gone: its callbacks are forgotten,
    // so no later delivery reaches its code.
    void forgetAll() { callbacks_.clear(); }

private:
    ModuleCaller& caller_;
    std::vector<Entry> callbacks_;
    int nextLabel_ = 1;
};

constexpr int32_t kSkinEventType = 0x736B696E; // 'skin'

class ConfigService : public HostObject {
public:
    using ViewerFactory = std::function<RecordingViewer&(const std::string& label)>;
    ConfigService(EventLog& log, ModuleCaller& caller, PrivateStore& store,
                  ViewerFactory newViewer);

    struct Item {
        DispatchObject* item = nullptr;
        DispatchObject* dependent = nullptr;
        std::string name;
        std::string label;
        int registrations = 0;
        int deregistrations = 0;
        bool registered = false;
        RecordingViewer* viewer = nullptr;
    };
    const std::deque<Item>& items() const { return items_; }
    const Item* find(const DispatchObject* item) const;
    // The registered items, in registration order.
    std::vector<DispatchObject*> registeredItems() const;

    // Register a viewer on each item's Dependent part when the item is
    // registered, and take it off again when the item is deregistered.
    bool attachViewers = true;
    bool removeViewerOnDeregister = true;
    // The module is gone: its items count as deregistered and their parts
    // are no longer called (the records stay for audits).
    void forgetItems();

private:
    void onRegister(HostCall& c);
    void onDeregister(HostCall& c);

    ModuleCaller& caller_;
    PrivateStore& store_;
    ViewerFactory newViewer_;
    std::deque<Item> items_;
};

class WindowService : public HostObject {
public:
    explicit WindowService(EventLog& log);
    struct Group {
        std::string id, description, container;
        int32_t flags;
    };
    std::vector<Group> groups;
};

class SkinService : public HostObject {
public:
    explicit SkinService(EventLog& log);

    std::u16string skinName = u"Default";
    int32_t themeSelection = 0;
    // Resolve each path against the file system and read the file; when off,
    // every path gets a part (for tests that have no files).
    bool checkFiles = true;

    struct Part {
        std::string path;
        size_t bytes = 0;
    };
    const std::map<int32_t, Part>& loadedParts() const { return parts_; }
    int unknownUnloads = 0;

private:
    std::map<int32_t, Part> parts_;
    int32_t nextPart_ = 1;
};

// A factory answers message 300 with its service.
class ServiceFactory : public HostObject {
public:
    ServiceFactory(EventLog& log, const std::string& serviceName, DispatchObject* service);
    DispatchObject* service;
};

class ServiceRegistry : public HostObject {
public:
    explicit ServiceRegistry(EventLog& log);
    // Row 1..13 of the lookup order; a null factory answers the lookup with null.
    void setFactory(int row, ServiceFactory* factory) { factories_[row - 1] = factory; }
    ServiceFactory* factory(int row) const { return factories_[row - 1]; }

private:
    ServiceFactory* factories_[13] = {};
};

// All services, their factories and the registry, wired together, plus the
// viewers the configuration service registers. Owns all of them.
class HostServices {
public:
    HostServices(EventLog& log, ModuleCaller& caller, PrivateStore& store);
    ~HostServices();

    ServiceRegistry registry;
    AppService app;
    CallbackService callbacks;
    ConfigService config;
    WindowService windows;
    SkinService skin;

    // Takes a service out of the registry (the lookup then answers null) or
    // puts it back.
    void setAvailable(int row, bool available);
    HostObject& service(int row);
    RecordingViewer& newViewer(const std::string& label);
    const std::deque<std::unique_ptr<RecordingViewer>>& viewers() const { return viewers_; }

private:
    EventLog& log_;
    std::vector<std::unique_ptr<HostObject>> unused_;
    std::vector<std::unique_ptr<ServiceFactory>> factories_;
    std::deque<std::unique_ptr<RecordingViewer>> viewers_;
};

} // namespace hostlib
