// tests/support/fake_host: recording stand-ins for the host's services and
// viewers, for unit tests that drive the module in-process.
//
// Every message a FakeService or RecordingViewer receives becomes one line of
// a shared HostLog, with its arguments decoded at call time (strings are
// copied then, since the module releases its temporaries right after the
// call): `skin.200("C:\hw\data\Default.xml")`, `config.110("theme", buf,
// 8192, "default")`. Pointers print by the names given to HostLog::name,
// otherwise as "ptr"; null prints as "null". Tests compare whole logs, so
// order across services is checked too.
//
// A service answers nothing (dispatch 0) unless a test gives it an answer.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/services.h"
#include "bfc/depend.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakehost {

inline std::string narrow(const char16_t* text) {
    if (text == nullptr)
        return "null";
    std::string out = "\"";
    for (; *text != 0; text++)
        out += *text < 0x80 ? char(*text) : '?';
    return out + "\"";
}

inline std::string guidText(const Guid& g) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

struct HostLog {
    std::vector<std::string> lines;
    std::map<const void*, std::string> names;

    void name(const void* p, std::string n) { names[p] = std::move(n); }
    std::string pointer(const void* p) const {
        if (p == nullptr)
            return "null";
        auto it = names.find(p);
        return it != names.end() ? it->second : "ptr";
    }
    void clear() { lines.clear(); }
};

// How each argument of a message is shown: s wide string, i 32-bit integer,
// p pointer, b buffer (shown as buf), g Guid by value.
inline std::string decodeArgs(const HostLog& log, const std::string& sig, void** params,
                              int32_t nparams) {
    std::string out = "(";
    for (int32_t i = 0; i < nparams; i++) {
        if (i > 0)
            out += ", ";
        const char kind = size_t(i) < sig.size() ? sig[size_t(i)] : 'i';
        switch (kind) {
        case 's':
            out += narrow(kop::argPtr<const char16_t>(params, i));
            break;
        case 'p':
            out += log.pointer(kop::argPtr<void>(params, i));
            break;
        case 'b':
            out += kop::argPtr<void>(params, i) != nullptr ? "buf" : "null";
            break;
        case 'g': {
            Guid g;
            std::memcpy(&g, params[i], sizeof g);
            out += guidText(g);
            break;
        }
        default:
            out += std::to_string(kop::argInt(params, i));
            break;
        }
    }
    return out + ")";
}

class FakeService : public DispatchObject {
public:
    using Answer = std::function<int32_t(int32_t msg, void* retval, void** params)>;

    FakeService(HostLog& hostLog, std::string serviceName)
        : log(hostLog), name(std::move(serviceName)) {
        log.name(this, name);
    }
    virtual ~FakeService() = default;

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override {
        auto sig = signatures.find(msg);
        log.lines.push_back(
            name + "." + std::to_string(msg) +
            decodeArgs(log, sig != signatures.end() ? sig->second : "", params, nparams));
        auto it = answers.find(msg);
        if (it != answers.end())
            return it->second(msg, retval, params);
        return 0;
    }

    // Answers msg with an integer / a pointer (stored, handled).
    void answerInt(int32_t msg, int32_t value) {
        answers[msg] = [value](int32_t, void* retval, void**) {
            kop::storeInt(retval, value);
            return 1;
        };
    }
    void answerPtr(int32_t msg, const void* value) {
        answers[msg] = [value](int32_t, void* retval, void**) {
            kop::storePtr(retval, value);
            return 1;
        };
    }
    void answerWith(int32_t msg, Answer answer) { answers[msg] = std::move(answer); }

    HostLog& log;
    std::string name;
    std::map<int32_t, std::string> signatures;
    std::map<int32_t, Answer> answers;
};

// The five services the module calls, with their messages' signatures.
struct FakeServices {
    explicit FakeServices(HostLog& log)
        : app(log, "app"), callback(log, "callback"), config(log, "config"), window(log, "window"),
          skin(log, "skin") {
        callback.signatures = {{20, "pi"}, {10, "p"}};
        config.signatures = {{10, "p"}, {20, "p"}, {100, "ss"}, {110, "sbis"}, {120, "s"}};
        window.signatures = {{280, "sssi"}};
        skin.signatures = {{170, "i"}, {200, "s"}, {210, "i"}};
    }
    // Puts the services straight into the module's pointers.
    void install() {
        appService = &app;
        callbackService = &callback;
        configService = &config;
        windowService = &window;
        skinService = &skin;
    }

    FakeService app, callback, config, window, skin;
};

// The registry and its factories: row r's GUID leads to factory r, which
// answers the service set for that row (or nothing).
class FakeRegistry : public FakeService {
public:
    explicit FakeRegistry(HostLog& hostLog) : FakeService(hostLog, "registry") {
        signatures[50] = "g";
        answerWith(50, [this](int32_t, void* retval, void** params) {
            Guid g;
            std::memcpy(&g, params[0], sizeof g);
            for (int32_t row = 1; row <= kop::SERVICE_ROW_COUNT; row++) {
                if (guidEquals(g, kop::serviceRowGuid(row)) && factories[row] != nullptr) {
                    kop::storePtr(retval, static_cast<DispatchObject*>(factories[row]));
                    return 1;
                }
            }
            return 0;
        });
    }
    ~FakeRegistry() override {
        for (FakeService* f : factories)
            delete f;
    }
    // Gives row a factory that answers service (null: answers nothing).
    void offer(int32_t row, DispatchObject* service) {
        delete factories[row];
        auto* factory = new FakeService(log, "factory" + std::to_string(row));
        if (service != nullptr)
            factory->answerPtr(300, service);
        factories[row] = factory;
    }
    void withdraw(int32_t row) {
        delete factories[row];
        factories[row] = nullptr;
    }

    FakeService* factories[kop::SERVICE_ROW_COUNT + 1] = {};
};

// A viewer that logs every callback as `name: kind K event E ptr "text"` (ptr
// decoded as a wide string when the event carries one) and may act during it.
class RecordingViewer : public DependentViewer {
public:
    RecordingViewer(HostLog& hostLog, std::string viewerName)
        : log(hostLog), name(std::move(viewerName)) {
        log.name(this, name);
    }
    virtual ~RecordingViewer() = default;

    int32_t viewerCallback(DispatchObject* dependent, const Guid* classguid, int32_t kind,
                           int32_t event, int32_t param, void* ptr, int32_t len) override {
        // Appended piece by piece: GCC 12 warns falsely about literal + temporary string.
        std::string line = name;
        line += ": ";
        line += log.pointer(dependent);
        line += " kind ";
        line += std::to_string(kind);
        line += " event ";
        line += std::to_string(event);
        if (classguid != nullptr && !guidEquals(*classguid, INVALID_GUID)) {
            line += " ";
            line += guidText(*classguid);
        }
        if (param != 0) {
            line += " param ";
            line += std::to_string(param);
        }
        if (ptr != nullptr) {
            line += " ptr ";
            line += narrow(static_cast<const char16_t*>(ptr));
        }
        if (len != 0) {
            line += " len ";
            line += std::to_string(len);
        }
        log.lines.push_back(line);
        if (onCallback)
            onCallback(dependent, kind, event, ptr);
        return 0;
    }

    HostLog& log;
    std::string name;
    std::function<void(DispatchObject* dependent, int32_t kind, int32_t event, void* ptr)>
        onCallback;
};

// One message sent as a host would, into a result slot filled with 0xEE
// first, so that "left untouched" can be checked.
struct Reply {
    int32_t handled = -1;
    alignas(8) unsigned char slot[16];

    int32_t asInt() const {
        int32_t v;
        std::memcpy(&v, slot, sizeof v);
        return v;
    }
    void* asPtr() const {
        void* v;
        std::memcpy(&v, slot, sizeof v);
        return v;
    }
    const char16_t* asText() const { return static_cast<const char16_t*>(asPtr()); }
    Guid asGuid() const {
        Guid g;
        std::memcpy(&g, slot, sizeof g);
        return g;
    }
    bool untouched() const {
        for (unsigned char byte : slot)
            if (byte != 0xEE)
                return false;
        return true;
    }
};

template <class... Args> Reply send(DispatchObject* obj, int32_t msg, Args... args) {
    Reply reply;
    std::memset(reply.slot, 0xEE, sizeof reply.slot);
    kop::ArgSlot slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {kop::ArgSlot(args)...};
    void* params[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {};
    for (unsigned i = 0; i < sizeof...(Args); i++)
        params[i] = slots[i].bytes;
    reply.handled = obj->dispatch(msg, reply.slot, sizeof...(Args) > 0 ? params : nullptr,
                                  int32_t(sizeof...(Args)));
    return reply;
}

// Sends the Dependent's message 10 as a host would.
inline void hostRegisterViewer(DispatchObject* dependent, DispatchObject* viewer, int32_t add) {
    callWithDefault(dependent, 10, 0, viewer, add);
}

} // namespace fakehost
