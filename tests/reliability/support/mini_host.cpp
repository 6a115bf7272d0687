// tests/reliability/support/mini_host: the services and their behaviour.
#include "tests/reliability/support/mini_host.h"

#include <algorithm>
#include <cstring>

namespace minihost {
namespace {

// These five are the keys of the registry: the Host constructor pairs each with the factory of one
// service, and a lookup compares the whole Guid.
constexpr Guid kAppGuid = {
    0x23B96771, 0x09D7, 0x46D3, {0x9A, 0xE2, 0x20, 0xDC, 0xEA, 0x6C, 0x86, 0xEA}};
constexpr Guid kCallbackGuid = {
    0x57B7A1B6, 0x700E, 0x44FF, {0x9C, 0xB0, 0x70, 0xB9, 0x2B, 0xAF, 0x39, 0x59}};
constexpr Guid kConfigGuid = {
    0x470B890C, 0x4747, 0x4113, {0xAB, 0xA5, 0xA8, 0xF8, 0xF4, 0xF8, 0xAB, 0x7E}};
constexpr Guid kWindowGuid = {
    0x038A3567, 0x1530, 0x4062, {0xBA, 0x87, 0xCC, 0xB4, 0xF0, 0x1D, 0xA3, 0xE9}};
constexpr Guid kSkinGuid = {
    0xF2398F09, 0x63B0, 0x4442, {0x86, 0xC9, 0xF8, 0xBC, 0x47, 0x3F, 0x6D, 0xA7}};

// Null becomes empty text here, so a null key and an empty key mean the same entry in the store.
std::u16string textOf(const char16_t* s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}

// Fills buf (length characters) with at most length - 1 characters of text
// and a terminator; answers the characters copied.
int32_t fill(char16_t* buf, int32_t length, const std::u16string& text) {
    if (buf == nullptr || length <= 0)
        return 0;
    // One place is kept for the terminator: "blue" into a length of 4 copies 3 characters and
    // answers 3, and a length of 1 writes the terminator alone and answers 0.
    const int32_t n = std::min<int32_t>(int32_t(text.size()), length - 1);
    std::memcpy(buf, text.data(), size_t(n) * sizeof(char16_t));
    buf[n] = 0;
    return n;
}

// Hands out one fixed service for message 300. The target is not owned: the Host deletes factories
// and services alike from its objects list.
class Factory : public HostService {
public:
    Factory(Host& host, DispatchObject* target) : HostService(host, Svc::Factory), target(target) {}

protected:
    bool answer(int32_t msg, void* retval, void**, int32_t) override {
        if (msg != 300)
            return false;
        kop::storePtr(retval, target);
        return true;
    }

private:
    DispatchObject* target;
};

class Registry : public HostService {
public:
    explicit Registry(Host& host) : HostService(host, Svc::Registry) {}
    std::vector<std::pair<Guid, DispatchObject*>> factories;

protected:
    bool answer(int32_t msg, void* retval, void** params, int32_t nparams) override {
        if (msg != 50 || nparams < 1)
            return false;
        // params[0] is the address of the Guid itself. Copying the bytes puts no demand on its
        // alignment.
        Guid g;
        std::memcpy(&g, params[0], sizeof g);
        DispatchObject* found = nullptr;
        // The search runs to the end, so with a repeated Guid the last entry would win. An unknown
        // Guid still counts as handled and answers null.
        for (const auto& f : factories)
            if (guidEquals(f.first, g))
                found = f.second;
        kop::storePtr(retval, found);
        return true;
    }
};

class AppService : public HostService {
public:
    explicit AppService(Host& host) : HostService(host, Svc::App) {}

protected:
    bool answer(int32_t msg, void* retval, void**, int32_t) override {
        if (msg != 110)
            return false;
        host.note(svc, msg, nullptr, 0);
        // The answer points into the host's own string, so it holds as long as the host lives and
        // appDir is not changed.
        kop::storePtr(retval, host.appDir.c_str());
        return true;
    }
};

class CallbackService : public HostService {
public:
    explicit CallbackService(Host& host) : HostService(host, Svc::Callback) {}

protected:
    bool answer(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg != 20 && msg != 10)
            return false;
        auto* cb = kop::argPtr<DispatchObject>(params, 0);
        // The request is noted before the list is touched, so counts tell how often the module
        // asked while callbacks tells what is registered now. runLife checks both.
        host.note(svc, msg, nullptr, reinterpret_cast<intptr_t>(cb));
        auto& list = host.callbacks;
        auto at = std::find(list.begin(), list.end(), cb);
        // Adding a callback twice keeps one entry, and removing an unknown one changes nothing;
        // either way the answer is 1.
        if (msg == 20 && at == list.end())
            list.push_back(cb);
        else if (msg == 10 && at != list.end())
            list.erase(at);
        kop::storeInt(retval, 1);
        return true;
    }
};

class ConfigService : public HostService {
public:
    explicit ConfigService(Host& host) : HostService(host, Svc::Config) {}

protected:
    bool answer(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 10:
        case 20: {
            auto* item = kop::argPtr<DispatchObject>(params, 0);
            host.note(svc, msg, nullptr, reinterpret_cast<intptr_t>(item));
            auto& items = host.items;
            // The same rule as for callbacks: no duplicates, and removing an unknown item does
            // nothing. No answer value is stored here.
            auto at = std::find(items.begin(), items.end(), item);
            if (msg == 10 && at == items.end())
                items.push_back(item);
            else if (msg == 20 && at != items.end())
                items.erase(at);
            return true;
        }
        case 100: {
            const char16_t* key = kop::argPtr<const char16_t>(params, 0);
            const char16_t* value = kop::argPtr<const char16_t>(params, 1);
            host.note(svc, msg, key, 0);
            // A null value is stored as empty text, and the key then exists: a later read gives
            // the empty text and not the default, and the length is 0 rather than -1.
            host.store[textOf(key)] = textOf(value);
            return true;
        }
        case 110: {
            const char16_t* key = kop::argPtr<const char16_t>(params, 0);
            auto* buf = kop::argPtr<char16_t>(params, 1);
            const int32_t length = kop::argInt(params, 2);
            const char16_t* def = kop::argPtr<const char16_t>(params, 3);
            host.note(svc, msg, key, 0);
            auto at = host.store.find(textOf(key));
            // The default is used just when the key is absent. With nothing stored and the default
            // "red", a buffer of 64 gets "red" and the answer is 3; after "blue" is stored the
            // answer is 4.
            kop::storeInt(retval,
                          fill(buf, length, at != host.store.end() ? at->second : textOf(def)));
            return true;
        }
        case 120: {
            const char16_t* key = kop::argPtr<const char16_t>(params, 0);
            host.note(svc, msg, key, 0);
            auto at = host.store.find(textOf(key));
            // The length leaves out the terminator, and -1 sets a missing key apart from an empty
            // value.
            kop::storeInt(retval, at != host.store.end() ? int32_t(at->second.size()) : -1);
            return true;
        }
        default:
            return false;
        }
    }
};

class WindowService : public HostService {
public:
    explicit WindowService(Host& host) : HostService(host, Svc::Window) {}

protected:
    bool answer(int32_t msg, void* retval, void** params, int32_t) override {
        if (msg != 280)
            return false;
        host.note(svc, msg, kop::argPtr<const char16_t>(params, 0), 0);
        // resetCounts leaves this total alone, so it runs over the whole life of the host.
        host.windowGroups++;
        kop::storeInt(retval, 1);
        return true;
    }
};

class SkinService : public HostService {
public:
    explicit SkinService(Host& host) : HostService(host, Svc::Skin) {}

protected:
    bool answer(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 40:
            host.note(svc, msg, nullptr, 0);
            // With answerSkinName off, the message is still handled but gives null, which a caller
            // sees differently from a service that doesn't know the message.
            kop::storePtr(retval, host.answerSkinName ? host.skinName.c_str() : nullptr);
            return true;
        case 170:
            host.note(svc, msg, nullptr, kop::argInt(params, 0));
            host.appliedTheme = kop::argInt(params, 0);
            return true;
        case 180:
            host.note(svc, msg, nullptr, 0);
            kop::storeInt(retval, host.colorTheme);
            return true;
        case 200: {
            const char16_t* path = kop::argPtr<const char16_t>(params, 0);
            host.note(svc, msg, path, 0);
            host.lastLoadedPath = textOf(path);
            // Every load gets a new id, even for a path loaded before, so an unload can be matched
            // to one load. The path is only recorded; no file is opened.
            const int32_t id = host.nextPart++;
            host.partsLoaded++;
            kop::storeInt(retval, id);
            return true;
        }
        case 210:
            host.note(svc, msg, nullptr, kop::argInt(params, 0));
            // The id is recorded but not compared with those handed out. partsLoaded and
            // partsUnloaded are both kept across resetCounts, so a test can compare them over many
            // lives.
            host.partsUnloaded++;
            host.lastUnloadedPart = kop::argInt(params, 0);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

const char* svcName(Svc s) {
    switch (s) {
    case Svc::Registry:
        return "registry";
    case Svc::Factory:
        return "factory";
    case Svc::App:
        return "appService";
    case Svc::Callback:
        return "callbackService";
    case Svc::Config:
        return "configService";
    case Svc::Window:
        return "windowService";
    case Svc::Skin:
        return "skinService";
    case Svc::Viewer:
        return "viewer";
    }
    // Reached just for a value that is none of the enumerators.
    return "?";
}

// The hook runs before the service acts, and also for messages the service then refuses. Registry
// and factory lookups are left out, so a hook sees traffic with the real services alone. The
// result is 1 when answer handled the message and 0 when not.
int32_t HostService::dispatch(int32_t msg, void* retval, void** params, int32_t nparams) {
    if (host.onMessage && svc != Svc::Registry && svc != Svc::Factory)
        host.onMessage(svc, msg);
    return answer(msg, retval, params, nparams) ? 1 : 0;
}

int32_t Viewer::dispatch(int32_t msg, void* retval, void** params, int32_t nparams) {
    // Takes just the seven-parameter form of message 10; the last parameter must be there but is
    // not read.
    if (msg != 10 || nparams != 7 || params == nullptr)
        return 0;
    Call c;
    c.dependent = kop::argPtr<DispatchObject>(params, 0);
    const Guid* g = kop::argPtr<const Guid>(params, 1);
    c.classguid = g != nullptr ? *g : INVALID_GUID;
    c.kind = kop::argInt(params, 2);
    c.event = kop::argInt(params, 3);
    c.param = kop::argInt(params, 4);
    const char16_t* text = kop::argPtr<const char16_t>(params, 5);
    c.hasText = text != nullptr;
    c.text = textOf(text);
    // total goes on counting when old calls are dropped from the list, so it may exceed
    // calls.size().
    total++;
    if (calls.size() >= keep)
        calls.erase(calls.begin());
    calls.push_back(c);
    kop::storeInt(retval, 0);
    // The hook comes last, when the call is recorded and answered, and gets the local copy. It may
    // therefore cause further calls to this viewer, which change the list, without c going stale.
    if (during)
        during(c);
    return 1;
}

// Builds the chain a module follows to a service: the registry gives a factory for a Guid (message
// 50), and the factory gives the service (message 300). Each object also goes into objects, which
// the destructor deletes.
Host::Host() {
    auto* reg = new Registry(*this);
    registryObject = reg;
    objects.push_back(reg);
    const std::pair<Svc, Guid> rows[] = {{Svc::App, kAppGuid},
                                         {Svc::Callback, kCallbackGuid},
                                         {Svc::Config, kConfigGuid},
                                         {Svc::Window, kWindowGuid},
                                         {Svc::Skin, kSkinGuid}};
    for (const auto& [svc, guid] : rows) {
        HostService* s = nullptr;
        switch (svc) {
        case Svc::App:
            s = new AppService(*this);
            break;
        case Svc::Callback:
            s = new CallbackService(*this);
            break;
        case Svc::Config:
            s = new ConfigService(*this);
            break;
        case Svc::Window:
            s = new WindowService(*this);
            break;
        // Skin is the one row left for this branch. A new row without its own case would get a
        // SkinService under the wrong key.
        default:
            s = new SkinService(*this);
            break;
        }
        auto* f = new Factory(*this, s);
        objects.push_back(s);
        objects.push_back(f);
        services[svc] = s;
        reg->factories.emplace_back(guid, f);
    }
}

// Frees the registry, services and factories. The entries of callbacks and items belong to others
// and are not deleted.
Host::~Host() {
    for (HostService* o : objects)
        delete o;
}

DispatchObject* Host::registry() {
    return registryObject;
}

// Finds the five services of the constructor's table; Registry, Factory and Viewer give null.
DispatchObject* Host::service(Svc s) {
    auto at = services.find(s);
    return at != services.end() ? at->second : nullptr;
}

int32_t Host::skinEvent(int32_t event, int32_t p1, void* p2) {
    int32_t sum = 0;
    // A copy: a callback may be removed while it is told.
    const std::vector<DispatchObject*> targets = callbacks;
    for (DispatchObject* cb : targets) {
        // A callback that an earlier one removed during this event is skipped, since its pointer
        // may no longer be good. One added during the event is not in the copy and is first told
        // at the next event.
        if (std::find(callbacks.begin(), callbacks.end(), cb) == callbacks.end())
            continue;
        sum += callWithDefault(cb, 200, int32_t(0), event, p1, p2);
    }
    return sum;
}

long Host::count(Svc s, int32_t msg) const {
    // find adds no entry, so asking for a message that never came answers 0 and leaves the map as
    // it was.
    auto at = counts.find({int(s), msg});
    return at != counts.end() ? at->second : 0;
}

// Clears the record of messages and nothing else: callbacks, items, the store and the part totals
// carry over into the next life.
void Host::resetCounts() {
    counts.clear();
    messages = 0;
    recent.clear();
}

void Host::note(Svc s, int32_t msg, const char16_t* text, intptr_t word) {
    counts[{int(s), msg}]++;
    messages++;
    // The counts above are kept even when no history is wanted. Without this return, a limit of 0
    // would make the next test true for an empty deque and pop from it.
    if (keepRecent == 0)
        return;
    if (recent.size() >= keepRecent)
        recent.pop_front();
    // The text is copied, because the caller's pointer need not outlive the message.
    recent.push_back(Received{s, msg, textOf(text), word});
}

} // namespace minihost
