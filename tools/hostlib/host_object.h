// tools/hostlib/host_object: the base of every dispatch object the host
// implements (services, factories, the registry, viewers).
//
// A HostObject records every message it receives in the EventLog, with its
// arguments decoded by the message's declared kinds (integers as int32 from
// the start of their word, pointers whole, wide strings as UTF-8 text), and
// answers through the handler declared for that message. A message with no
// handler is recorded and answered 0, leaving the result slot untouched.
//
// Handlers run inside calls from module code built without exceptions, so
// dispatch never lets an exception escape: one thrown by a handler is logged
// as a note and the message counts as unhandled. A call that brings fewer
// arguments than the message needs, or no argument array at all, is logged
// and answered 0 instead of reading past the caller's array.
//
// The object does not own the log; the log must outlive it.
#pragma once

#include "api/kop/dispatch.h"
#include "tools/hostlib/event_log.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hostlib {

enum class ArgKind { Int, Ptr, Str, Guid, GuidPtr };
enum class ResultKind { None, Int, Ptr, Str, Guid };

// One received message, as a handler sees it.
class HostCall {
public:
    HostCall(int32_t msg, void* retval, void** params, int32_t nparams, EventLog& log, size_t event)
        : msg(msg), retval(retval), params(params), nparams(nparams), log_(log), event_(event) {}

    const int32_t msg;
    void* const retval;
    void** const params;
    const int32_t nparams;

    int32_t intArg(int i) const { return kop::argInt(params, i); }
    template <class T = void> T* ptrArg(int i) const { return kop::argPtr<T>(params, i); }
    const char16_t* strArg(int i) const { return kop::argPtr<const char16_t>(params, i); }
    Guid guidArg(int i) const;
    const Guid* guidPtrArg(int i) const { return kop::argPtr<const Guid>(params, i); }

    // Store a result (only into a non-null slot) and note it in the log.
    void answerInt(int32_t v);
    void answerPtr(const void* p);
    void answerStr(const char16_t* s);
    void answerGuid(const Guid& g);
    // Replaces the logged form of argument i (a handler that knows better,
    // such as a pointer that is a text for this event).
    void setLoggedArg(size_t i, Value v);

private:
    // By index: nested calls grow the log while a handler runs.
    EventLog& log_;
    size_t event_;
};

using Handler = std::function<void(HostCall&)>;

class HostObject : public DispatchObject {
public:
    HostObject(EventLog& log, std::string label, std::string iface);
    virtual ~HostObject();
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    // Declares a message: its operation name, argument kinds and result kind,
    // and the handler that answers it (an empty handler: unhandled).
    void define(int32_t msg, const char* op, std::vector<ArgKind> args, ResultKind result,
                Handler handler);
    // Replaces the handler of a declared message (tests use it to change an
    // answer); an empty handler makes the message unhandled.
    void setHandler(int32_t msg, Handler handler);
    // The handler of a declared message (empty when none is declared), so a
    // caller can wrap it and later put it back.
    Handler handler(int32_t msg) const;

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;

    const std::string& label() const { return label_; }
    const std::string& iface() const { return iface_; }
    EventLog& log() const { return log_; }
    // Messages received by this object (copies of their log events; labels
    // are unique, so the log is searched by label).
    std::vector<Event> received() const;
    std::vector<Event> received(int32_t msg) const;

private:
    struct MessageDef {
        std::string op;
        std::vector<ArgKind> args;
        ResultKind result = ResultKind::None;
        Handler handler;
    };

    EventLog& log_;
    std::string label_, iface_;
    std::map<int32_t, MessageDef> defs_;
};

// Decodes argument i of a call by its kind.
Value decodeArg(void** params, int i, ArgKind kind);

} // namespace hostlib
