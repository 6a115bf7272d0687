// tools/hostlib/services: what each host service does with its messages.
#include "tools/hostlib/services.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace hostlib {

namespace {
// Each service is a HostObject whose constructor binds message numbers to handlers, which read
// their arguments from a HostCall and answer through it. Calls in the other direction, to
// callbacks, configuration items and their dependents, go through a ModuleCaller, and its outcome
// tells whether the message was handled and a result written. HostServices owns the services,
// wraps each in a ServiceFactory and enters that in the registry, so a module goes from GUID to
// factory to service. The handlers capture this, so a service must stay at its address while it
// can receive messages.
std::u16string textOrEmpty(const char16_t* s) {
    return s != nullptr ? std::u16string(s, length16(s)) : std::u16string();
}
} // namespace

// ---- appService ----------------------------------------------------------------

AppService::AppService(EventLog& log) : HostObject(log, "appService", "appService") {
    define(110, "getAppDir", {}, ResultKind::Str,
           [this](HostCall& c) { c.answerStr(appDir.c_str()); });
}

// ---- callbackService -----------------------------------------------------------

CallbackService::CallbackService(EventLog& log, ModuleCaller& caller)
    : HostObject(log, "callbackService", "callbackService"), caller_(caller) {
    // Answers 0 for null and 1 otherwise. Adding a callback again also answers 1, but the entry
    // keeps the integer argument of the first call.
    define(20, "addCallback", {ArgKind::Ptr, ArgKind::Int}, ResultKind::Int, [this](HostCall& c) {
        auto* cb = c.ptrArg<DispatchObject>(0);
        if (cb == nullptr) {
            this->log().note(label(), "a null callback was not added");
            c.answerInt(0);
            return;
        }
        if (has(cb)) {
            this->log().note(label(), "callback added again; it stays registered once");
            c.answerInt(1);
            return;
        }
        // The label number comes from a counter, not from the list size, so it is not used again
        // after a removal.
        Entry e{cb, c.intArg(1), "callback#" + std::to_string(nextLabel_++)};
        this->log().name(cb, e.label, "callback");
        callbacks_.push_back(e);
        c.answerInt(1);
    });
    // Entries are matched by address. A callback may remove itself or others during deliver(),
    // which walks a copy of the list.
    define(10, "removeCallback", {ArgKind::Ptr}, ResultKind::Int, [this](HostCall& c) {
        auto* cb = c.ptrArg<DispatchObject>(0);
        auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                               [&](const Entry& e) { return e.callback == cb; });
        if (it == callbacks_.end()) {
            removalsOfUnknown++;
            this->log().note(label(), "removal of a callback that is not registered");
            c.answerInt(0);
            return;
        }
        callbacks_.erase(it);
        c.answerInt(1);
    });
}

bool CallbackService::has(const DispatchObject* cb) const {
    return std::any_of(callbacks_.begin(), callbacks_.end(),
                       [&](const Entry& e) { return e.callback == cb; });
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): message 200's own order
int CallbackService::deliver(int32_t eventType, int32_t event, int32_t p1, void* p2) {
    // The copy keeps the loop valid when a callback adds or removes entries. One added during this
    // delivery is not called until the next.
    const std::vector<Entry> snapshot = callbacks_;
    int delivered = 0;
    for (const Entry& e : snapshot) {
        if (!has(e.callback))
            continue; // removed by an earlier callback of this delivery
        // Each callback is asked for its event type at every delivery. One that does not handle
        // message 101, or leaves the result unwritten, is skipped, so an unset result cannot pass
        // for a matching type.
        const CallOutcome type = caller_.call(e.callback, 101, ResultKind::Int);
        if (type.handled == 0 || type.untouched() || type.asInt() != eventType)
            continue;
        // Counted as delivered once message 200 is sent, whatever its outcome.
        caller_.call(e.callback, 200, ResultKind::Int, event, p1, p2);
        delivered++;
    }
    return delivered;
}

// ---- configService -------------------------------------------------------------

ConfigService::ConfigService(EventLog& log, ModuleCaller& caller, PrivateStore& store,
                             ViewerFactory newViewer)
    : HostObject(log, "configService", "configService"), caller_(caller), store_(store),
      newViewer_(std::move(newViewer)) {
    define(10, "registerItem", {ArgKind::Ptr}, ResultKind::None,
           [this](HostCall& c) { onRegister(c); });
    define(20, "deregisterItem", {ArgKind::Ptr}, ResultKind::None,
           [this](HostCall& c) { onDeregister(c); });
    // The message has no result, so a failed save shows only in the log, and the value can still
    // be read back in this run. A null value becomes a stored empty text, which later hides the
    // default passed to message 110.
    define(100, "setPrivateString", {ArgKind::Str, ArgKind::Str}, ResultKind::None,
           [this](HostCall& c) {
               const char16_t* key = c.strArg(0);
               if (key == nullptr) {
                   this->log().note(label(), "a value under a null key was not stored");
                   return;
               }
               if (c.strArg(1) == nullptr)
                   this->log().note(label(), "a null value was stored as the empty text");
               std::string error;
               if (!store_.set(textOrEmpty(key), textOrEmpty(c.strArg(1)), &error))
                   this->log().note(label(), "the store was not saved: " + error);
           });
    // The fourth argument is the default, used when the key is null or not stored. The length
    // counts char16_t units including the terminator, but the answer leaves the terminator out:
    // "hello" with length 4 writes "hel" and a zero, and answers 3.
    define(110, "getPrivateString", {ArgKind::Str, ArgKind::Ptr, ArgKind::Int, ArgKind::Str},
           ResultKind::Int, [this](HostCall& c) {
               const char16_t* key = c.strArg(0);
               auto* buffer = c.ptrArg<char16_t>(1);
               const int32_t length = c.intArg(2);
               std::u16string value = textOrEmpty(c.strArg(3));
               if (key != nullptr)
                   if (auto stored = store_.get(textOrEmpty(key)))
                       value = *stored;
               // This check must come before the subtraction below: a length of 0 or less,
               // converted to size_t, would give a huge limit.
               if (buffer == nullptr || length < 1) {
                   c.answerInt(0);
                   return;
               }
               const size_t n = std::min(value.size(), size_t(length) - 1);
               std::copy_n(value.data(), n, buffer);
               buffer[n] = 0;
               c.answerInt(int32_t(n));
           });
    // Answers the buffer length message 110 needs, terminator included: "abc" gives 4 and a stored
    // empty text 1. -1 marks a key that is null or not stored.
    define(120, "getPrivateStringLength", {ArgKind::Str}, ResultKind::Int, [this](HostCall& c) {
        const char16_t* key = c.strArg(0);
        auto stored = key != nullptr ? store_.get(textOrEmpty(key)) : std::nullopt;
        c.answerInt(stored ? int32_t(stored->size() + 1) : -1);
    });
}

// Finds deregistered items too, since their records are kept; null means the item has no record.
const ConfigService::Item* ConfigService::find(const DispatchObject* item) const {
    for (const Item& i : items_)
        if (i.item == item)
            return &i;
    return nullptr;
}

std::vector<DispatchObject*> ConfigService::registeredItems() const {
    std::vector<DispatchObject*> out;
    for (const Item& i : items_)
        if (i.registered)
            out.push_back(i.item);
    return out;
}

// Keeps one record per item address, so an item that comes back after deregistration reuses its
// label, counters and viewer. Repeated registration while registered is noted and counted but
// otherwise carried through.
void ConfigService::onRegister(HostCall& c) {
    auto* item = c.ptrArg<DispatchObject>(0);
    if (item == nullptr) {
        log().note(label(), "registration of a null item ignored");
        return;
    }
    Item* rec = nullptr;
    for (Item& i : items_)
        if (i.item == item)
            rec = &i;
    if (rec == nullptr) {
        items_.push_back(Item{});
        rec = &items_.back();
        rec->item = item;
        // The new record is already in the list, so numbering starts at cfgitem#1. Records stay
        // after deregistration, which keeps the numbers distinct.
        rec->label = "cfgitem#" + std::to_string(items_.size());
        log().name(item, rec->label, "cfgitem");
    } else if (rec->registered) {
        log().note(label(), rec->label + " registered again while registered");
    }
    rec->registrations++;
    rec->registered = true;
    // The host lists the item by its own messages: its name, and the part
    // on which it watches the item.
    const CallOutcome name = caller_.call(item, 100, ResultKind::Str);
    // An unhandled, unwritten or null answer leaves the name from an earlier registration in
    // place.
    if (name.handled != 0 && !name.untouched() && name.asStr() != nullptr)
        rec->name = toUtf8(name.asStr());
    // With both parts set the viewer is already attached, and attaching again would register it
    // twice. After a deregistration that cleared dependent, the code goes on and attaches the
    // existing viewer to the part the item gives now.
    if (!attachViewers || (rec->viewer != nullptr && rec->dependent != nullptr))
        return;
    const CallOutcome dep = caller_.call(item, 300, ResultKind::Ptr);
    if (dep.handled == 0 || dep.untouched() || dep.asPtr() == nullptr) {
        log().note(label(), rec->label + " gave no dependent part; no viewer registered");
        return;
    }
    rec->dependent = static_cast<DispatchObject*>(dep.asPtr());
    log().name(rec->dependent, "dependent(" + rec->label + ")", "dependent");
    if (rec->viewer == nullptr)
        rec->viewer = &newViewer_("viewer(" + rec->label + ")");
    // watching() comes before the call, so a message the dependent sends to the viewer while
    // message 10 is still running arrives after it. The final argument 1 attaches; onDeregister()
    // sends the same message with 0 to detach.
    rec->viewer->watching(rec->dependent);
    caller_.call(rec->dependent, 10, ResultKind::None, static_cast<DispatchObject*>(rec->viewer),
                 1);
}

// Sends nothing to the items or their dependents; it only drops the host's view of them. Clearing
// dependent keeps later code from calling those pointers, while viewers and counters remain for a
// later registration.
void ConfigService::forgetItems() {
    for (Item& i : items_) {
        i.registered = false;
        i.dependent = nullptr;
    }
}

void ConfigService::onDeregister(HostCall& c) {
    auto* item = c.ptrArg<DispatchObject>(0);
    Item* rec = nullptr;
    for (Item& i : items_)
        if (i.item == item)
            rec = &i;
    // A null item, an unknown one and a second deregistration all end here with a note, and the
    // counters do not change.
    if (rec == nullptr || !rec->registered) {
        log().note(label(), "deregistration of an item that is not registered");
        return;
    }
    rec->registered = false;
    rec->deregistrations++;
    // The dependent is told to drop the viewer while its pointer is still held; the viewer is
    // informed next and the pointer cleared last. If removeViewerOnDeregister is off, the pointer
    // stays, so a later registration takes the viewer as still attached.
    if (removeViewerOnDeregister && rec->viewer != nullptr && rec->dependent != nullptr) {
        caller_.call(rec->dependent, 10, ResultKind::None,
                     static_cast<DispatchObject*>(rec->viewer), 0);
        rec->viewer->leaving(rec->dependent);
        rec->dependent = nullptr;
    }
}

// ---- windowService -------------------------------------------------------------

WindowService::WindowService(EventLog& log) : HostObject(log, "windowService", "windowService") {
    define(280, "registerAutoPopup", {ArgKind::Str, ArgKind::Str, ArgKind::Str, ArgKind::Int},
           ResultKind::Int, [this](HostCall& c) {
               // Requests are recorded in order of arrival, without merging equal ones, and each
               // is answered with 1.
               groups.push_back(Group{toUtf8(c.strArg(0)), toUtf8(c.strArg(1)), toUtf8(c.strArg(2)),
                                      c.intArg(3)});
               c.answerInt(1);
           });
}

// ---- skinService ---------------------------------------------------------------

SkinService::SkinService(EventLog& log) : HostObject(log, "skinService", "skinService") {
    define(40, "getSkinName", {}, ResultKind::Str,
           [this](HostCall& c) { c.answerStr(skinName.c_str()); });
    // The answer is a part id, with 0 for failure. Loading the same path twice gives two ids, and
    // each has to be unloaded on its own.
    define(200, "loadSkinPart", {ArgKind::Str}, ResultKind::Int, [this](HostCall& c) {
        const char16_t* path = c.strArg(0);
        if (path == nullptr) {
            this->log().note(label(), "no part for a null path");
            c.answerInt(0);
            return;
        }
        const std::u16string p16 = textOrEmpty(path);
        const std::string shown = toUtf8(p16);
        size_t bytes = 0;
        // With checkFiles off, any path that is not null yields a part of 0 bytes and the disk is
        // not consulted. With it on, the file must be a regular one that opens, so a folder is
        // turned down.
        if (checkFiles) {
            std::error_code ec;
            const std::filesystem::path fsPath(p16);
            if (!std::filesystem::is_regular_file(fsPath, ec)) {
                this->log().note(label(), "no part for " + shown + ": no such file");
                c.answerInt(0);
                return;
            }
            std::ifstream in(fsPath, std::ios::binary);
            if (!in) {
                this->log().note(label(), "no part for " + shown + ": the file cannot be read");
                c.answerInt(0);
                return;
            }
            in.seekg(0, std::ios::end);
            // tellg() answers -1 on failure; the lower bound turns that into 0 bytes instead of a
            // huge unsigned size.
            bytes = size_t(std::max<std::streamoff>(0, in.tellg()));
        }
        const int32_t id = nextPart_++;
        parts_[id] = Part{shown, bytes};
        this->log().note(label(), "part " + std::to_string(id) + " loaded from " + shown +
                                      (checkFiles ? " (" + std::to_string(bytes) + " bytes)" : ""));
        c.answerInt(id);
    });
    // Unloading an id twice counts as an unknown unload the second time, because the first erased
    // its entry.
    define(210, "unloadSkinPart", {ArgKind::Int}, ResultKind::None, [this](HostCall& c) {
        const int32_t id = c.intArg(0);
        auto it = parts_.find(id);
        if (it == parts_.end()) {
            unknownUnloads++;
            this->log().note(label(),
                             "unload of part " + std::to_string(id) + ", which is not loaded");
            return;
        }
        parts_.erase(it);
        this->log().note(label(), "part " + std::to_string(id) + " unloaded");
    });
    define(180, "getThemeSelection", {}, ResultKind::Int,
           [this](HostCall& c) { c.answerInt(themeSelection); });
    // The value is stored without a range check, and message 180 answers it unchanged.
    define(170, "setThemeSelection", {ArgKind::Int}, ResultKind::None,
           [this](HostCall& c) { themeSelection = c.intArg(0); });
}

// ---- factories and the registry --------------------------------------------------

ServiceFactory::ServiceFactory(EventLog& log, const std::string& serviceName,
                               DispatchObject* service)
    : HostObject(log, "factory(" + serviceName + ")", "serviceFactory"), service(service) {
    // The integer argument is not looked at: every call answers the same service. this-> is needed
    // because the constructor's parameter has the same name as the member.
    define(300, "getService", {ArgKind::Int}, ResultKind::Ptr,
           [this](HostCall& c) { c.answerPtr(this->service); });
}

ServiceRegistry::ServiceRegistry(EventLog& log)
    : HostObject(log, "serviceRegistry", "serviceRegistry") {
    define(50, "getServiceFactory", {ArgKind::Guid}, ResultKind::Ptr, [this](HostCall& c) {
        const ServiceGuid* s = serviceByGuid(c.guidArg(0));
        // Rows count from 1 and the array from 0. A known service whose entry was set to null
        // answers null without a note; only an unknown GUID is logged.
        ServiceFactory* f = s != nullptr ? factories_[s->row - 1] : nullptr;
        if (s == nullptr)
            this->log().note(label(), "lookup of an unknown service " + formatGuid(c.guidArg(0)));
        c.answerPtr(static_cast<DispatchObject*>(f));
    });
}

// The lambda passed to config captures this before the object is complete. That holds because
// config's constructor only stores it; it first runs when an item is registered, by which time
// viewers_ exists.
HostServices::HostServices(EventLog& log, ModuleCaller& caller, PrivateStore& store)
    : registry(log), app(log), callbacks(log, caller),
      config(log, caller, store,
             [this](const std::string& l) -> RecordingViewer& { return newViewer(l); }),
      windows(log), skin(log), log_(log) {
    // Factories are appended in table order, yet setAvailable() and service() find them at row -
    // 1. The rows in kServiceGuids must therefore run 1, 2, 3 and so on, without gaps.
    for (const ServiceGuid& s : kServiceGuids) {
        DispatchObject* svc = nullptr;
        switch (s.row) {
        case kAppServiceRow:
            svc = &app;
            break;
        case kCallbackServiceRow:
            svc = &callbacks;
            break;
        case kConfigServiceRow:
            svc = &config;
            break;
        case kWindowServiceRow:
            svc = &windows;
            break;
        case kSkinServiceRow:
            svc = &skin;
            break;
        default:
            // Services with no class here get a plain HostObject with no messages defined on it,
            // so their lookup still succeeds and yields an object.
            unused_.push_back(std::make_unique<HostObject>(log, s.name, s.name));
            svc = unused_.back().get();
        }
        factories_.push_back(std::make_unique<ServiceFactory>(log, s.name, svc));
        registry.setFactory(s.row, factories_.back().get());
    }
}

HostServices::~HostServices() = default;

// Only the registry entry changes; the factory and its service live on, so making a row available
// again brings back the same objects with their state. The row must be one from the table, as it
// is not checked.
void HostServices::setAvailable(int row, bool available) {
    registry.setFactory(row, available ? factories_[size_t(row - 1)].get() : nullptr);
}

HostObject& HostServices::service(int row) {
    // The downcast holds because every service given to a factory in the constructor is a
    // HostObject. It goes around the registry, so it also reaches services made unavailable.
    return *static_cast<HostObject*>(factories_[size_t(row - 1)]->service);
}

RecordingViewer& HostServices::newViewer(const std::string& label) {
    // Each viewer is a separate heap object, so the returned reference, and the pointer config
    // keeps from it, stay valid as more are added. They end with this HostServices.
    viewers_.push_back(std::make_unique<RecordingViewer>(log_, label));
    return *viewers_.back();
}

} // namespace hostlib
