// tools/hostlib/host_object: recording and answering host-side messages.
#include "tools/hostlib/host_object.h"

#include <exception>

namespace hostlib {

// params[i] points at the bytes of a Guid passed by value. They are copied out, so the argument
// need not be aligned for a Guid. Bounds are not checked here; a handler relies on dispatch having
// compared nparams with the declared kinds.
Guid HostCall::guidArg(int i) const {
    Guid g;
    std::memcpy(&g, params[i], sizeof g);
    return g;
}

// With a null slot nothing is stored and the event stays as it was, so the log does not claim a
// result the module could not receive.
void HostCall::answerInt(int32_t v) {
    if (retval == nullptr)
        return;
    kop::storeInt(retval, v);
    log_.at(event_).stored = true;
    log_.at(event_).result = Value::integer(v);
}
void HostCall::answerPtr(const void* p) {
    if (retval == nullptr)
        return;
    kop::storePtr(retval, p);
    log_.at(event_).stored = true;
    log_.at(event_).result = Value::pointer(p);
}
// Only the address goes into the slot, so the handler must pass text that stays alive for as long
// as the module reads it.
void HostCall::answerStr(const char16_t* s) {
    if (retval == nullptr)
        return;
    kop::storePtr(retval, s);
    log_.at(event_).stored = true;
    log_.at(event_).result = Value::string(s);
}
void HostCall::answerGuid(const Guid& g) {
    if (retval == nullptr)
        return;
    kop::storeGuid(retval, g);
    log_.at(event_).stored = true;
    log_.at(event_).result = Value::guidValue(g);
}

// For a declared message the logged arguments number as many as its kinds: with two kinds, index 2
// changes nothing even if the call brought three words.
void HostCall::setLoggedArg(size_t i, Value v) {
    Event& e = log_.at(event_);
    if (i < e.args.size())
        e.args[i] = std::move(v);
}

Value decodeArg(void** params, int i, ArgKind kind) {
    switch (kind) {
    case ArgKind::Int:
        return Value::integer(kop::argInt(params, i));
    case ArgKind::Ptr:
        return Value::pointer(kop::argPtr<void>(params, i));
    case ArgKind::Str:
        return Value::string(kop::argPtr<const char16_t>(params, i));
    case ArgKind::Guid: {
        Guid g;
        std::memcpy(&g, params[i], sizeof g);
        return Value::guidValue(g);
    }
    case ArgKind::GuidPtr: {
        const Guid* g = kop::argPtr<const Guid>(params, i);
        return g != nullptr ? Value::guidValue(*g) : Value::pointer(nullptr);
    }
    }
    return Value::none();
}

HostObject::HostObject(EventLog& log, std::string label, std::string iface)
    : log_(log), label_(std::move(label)), iface_(std::move(iface)) {
    // The name is tied to the DispatchObject address, the one module code holds, which could
    // differ from the address of a derived object.
    log_.name(static_cast<DispatchObject*>(this), label_, iface_);
}

HostObject::~HostObject() = default;

void HostObject::define(int32_t msg, const char* op, std::vector<ArgKind> args, ResultKind result,
                        Handler handler) {
    defs_[msg] = MessageDef{op, std::move(args), result, std::move(handler)};
}

// A number that was never declared gets a fresh entry without operation name or kinds, so dispatch
// then runs the handler without decoding or counting arguments.
void HostObject::setHandler(int32_t msg, Handler handler) {
    defs_[msg].handler = std::move(handler);
}

Handler HostObject::handler(int32_t msg) const {
    auto def = defs_.find(msg);
    return def != defs_.end() ? def->second.handler : Handler();
}

int32_t HostObject::dispatch(int32_t msg, void* retval, void** params, int32_t nparams) {
    Event e;
    e.dir = Dir::ModuleToHost;
    e.from = "module";
    e.to = label_;
    e.iface = iface_;
    e.msg = msg;
    e.nparams = nparams;
    auto def = defs_.find(msg);
    bool argsOk = true;
    if (def != defs_.end()) {
        e.op = def->second.op;
        const size_t need = def->second.args.size();
        // A message declared with two kinds and sent with nparams 1 fails here, and none of its
        // arguments is decoded. One declared with no kinds passes even with null params.
        if (need > 0 && (params == nullptr || nparams < int32_t(need))) {
            argsOk = false;
        } else {
            for (size_t i = 0; i < need; i++)
                e.args.push_back(decodeArg(params, int(i), def->second.args[i]));
        }
    } else if (params != nullptr) {
        // An unknown message: show the words it brought, as words.
        for (int32_t i = 0; i < nparams && i < 16; i++)
            e.args.push_back(Value::raw(params[i] != nullptr ? *static_cast<Word*>(params[i]) : 0));
    }
    // The event goes in before the handler runs, so messages nested inside it come later in the
    // log.
    const size_t index = log_.begin(std::move(e));
    int32_t handled = 0;
    if (!argsOk) {
        log_.note(label_, "message " + std::to_string(msg) + " arrived with " +
                              std::to_string(nparams) + " argument(s), fewer than it needs; " +
                              "answered 0");
    } else if (def != defs_.end() && def->second.handler) {
        HostCall call(msg, retval, params, nparams, log_, index);
        try {
            def->second.handler(call);
            // Reached only when the handler returned normally. If it threw, the answer is 0,
            // though a result it had already stored stays in the slot.
            handled = 1;
        } catch (const std::exception& ex) {
            log_.note(label_, std::string("handler failed: ") + ex.what());
        } catch (...) {
            log_.note(label_, "handler failed");
        }
    }
    log_.at(index).handled = handled != 0;
    log_.end(index);
    return handled;
}

std::vector<Event> HostObject::received() const {
    std::vector<Event> out;
    for (const Event& e : log_.events())
        if (e.dir == Dir::ModuleToHost && e.to == label_)
            out.push_back(e);
    return out;
}

std::vector<Event> HostObject::received(int32_t msg) const {
    std::vector<Event> out;
    for (const Event& e : log_.events())
        if (e.dir == Dir::ModuleToHost && e.to == label_ && e.msg == msg)
            out.push_back(e);
    return out;
}

} // namespace hostlib
