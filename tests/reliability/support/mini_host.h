// tests/reliability/support/mini_host: a small host of our own for long
// runs, allocation sweeps and fuzzing.
//
// Implements, as DispatchObjects, the service registry, one factory per
// service and the five services a component uses (application, callbacks,
// configuration, windows, skins), with just enough behaviour to be checked:
// the configuration service keeps private strings in a map, the skin service
// hands out part identifiers and remembers which are loaded, the callback
// service keeps its callbacks and can deliver skin events to them. The other
// eight service GUIDs get no factory.
//
// Unlike the bench host (tools/hostlib) it keeps no log: only counters per
// service and message, the last path loaded and a bounded list of recent
// messages, so that a run of any length uses the same memory on its side.
// Hooks let a fuzzer re-enter the module from inside a service call.
//
// The host owns its services; none of them is deleted through the module.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace minihost {

enum class Svc { Registry, Factory, App, Callback, Config, Window, Skin, Viewer };
const char* svcName(Svc s);

// One message a service received (the recent ones are kept, see Host).
struct Received {
    Svc svc;
    int32_t msg;
    std::u16string text; // the first string argument, when the message has one
    intptr_t word = 0;   // the first word argument otherwise
};

class Host;

// A host-side object: a service, a factory or the registry.
class HostService : public DispatchObject {
public:
    HostService(Host& host, Svc svc) : host(host), svc(svc) {}
    HostService(const HostService&) = delete;
    HostService& operator=(const HostService&) = delete;
    virtual ~HostService() = default;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;

protected:
    // Answers a message; false when the service does not know it.
    virtual bool answer(int32_t msg, void* retval, void** params, int32_t nparams) = 0;
    Host& host;

public:
    const Svc svc;
};

// A viewer the host registers on a dependent: records the callbacks it gets.
class Viewer : public DispatchObject {
public:
    struct Call {
        DispatchObject* dependent;
        Guid classguid;
        int32_t kind, event, param;
        std::u16string text; // ptr as a wide string (empty for null)
        bool hasText;
    };
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    std::vector<Call> calls;
    size_t keep = 64; // calls kept (oldest dropped)
    long total = 0;
    // Runs inside each callback, after it was recorded.
    std::function<void(const Call&)> during;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What connectServices is handed.
    DispatchObject* registry();
    DispatchObject* service(Svc s);

    // Sends skin event `event` (dispatch 200) to every callback registered
    // with the callback service, in registration order; answers the sum of
    // the stored results.
    int32_t skinEvent(int32_t event, int32_t p1 = 0, void* p2 = nullptr);

    // ---- state the services keep or answer with
    std::u16string appDir = u"C:\\Program Files\\Host";
    std::u16string skinName = u"Classic";
    bool answerSkinName = true;
    int32_t colorTheme = 3;
    std::map<std::u16string, std::u16string> store; // configuration private strings
    std::vector<DispatchObject*> callbacks;         // skin callbacks, in order
    std::vector<DispatchObject*> items;             // registered config items
    // Parts are only counted: a module may load parts it never unloads (the
    // data files of skin event 400), and a long run must not grow the host.
    long partsLoaded = 0, partsUnloaded = 0;
    int32_t nextPart = 1;
    int32_t lastUnloadedPart = 0;
    std::u16string lastLoadedPath;
    int32_t appliedTheme = 0;
    int windowGroups = 0;

    // ---- what happened
    long count(Svc s, int32_t msg) const;
    long total() const { return messages; }
    std::deque<Received> recent; // the last `keepRecent` messages
    size_t keepRecent = 64;
    void resetCounts();

    // Runs at the start of every service message (before it is answered).
    std::function<void(Svc, int32_t msg)> onMessage;

    void note(Svc s, int32_t msg, const char16_t* text, intptr_t word);

private:
    std::map<std::pair<int, int32_t>, long> counts;
    long messages = 0;
    std::vector<HostService*> objects;
    HostService* registryObject = nullptr;
    std::map<Svc, HostService*> services;
};

} // namespace minihost
