// tools/hostlib/module_call: the host's own calls into module objects.
//
// ModuleCaller::call lays every argument out in a zero-filled slot of its own
// (pointer-sized words, integers as int32 at the start, 16 bytes for a Guid),
// fills the result slot with a sentinel pattern so that "left untouched" can
// be checked, and logs the call with decoded arguments and the answer.
// Argument kinds come from the C++ types: integers, `const char16_t*` (a wide
// string, null allowed), `Guid` (by value), `const Guid*`, other pointers
// (a writable `char16_t*` is a buffer, logged as a pointer).
//
// On i686 every call goes through a small assembly thunk that measures the
// stack pointer around it: a module that pops the wrong number of bytes (a
// calling-convention mismatch) shows as a non-zero delta in the outcome and
// the log instead of as a crash somewhere later.
#pragma once

#include "api/kop/dispatch.h"
#include "tools/hostlib/event_log.h"
#include "tools/hostlib/host_object.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace hostlib {

// The result slot before a call: this byte pattern, 16 bytes long.
constexpr unsigned char kSentinelBytes[4] = {0xEF, 0xBE, 0xAD, 0xDE};
constexpr uint32_t kSentinelWord = 0xDEADBEEF;

struct CallOutcome {
    int32_t handled = 0;
    alignas(8) unsigned char slot[16] = {};
    bool espChecked = false;
    int32_t espDelta = 0;
    size_t event = 0; // index of the call in the log

    bool untouched() const; // the slot still holds the sentinel, all 16 bytes
    int32_t asInt() const { return kop::readResult<int32_t>(slot); }
    void* asPtr() const { return kop::readResult<void*>(slot); }
    const char16_t* asStr() const { return kop::readResult<const char16_t*>(slot); }
    template <class T> T* as() const { return kop::readResult<T*>(slot); }
    Guid asGuid() const;
};

struct MeasuredDispatch {
    int32_t handled = 0;
    bool measured = false; // the stack pointer was measured (i686 only)
    int32_t espDelta = 0;
};
// Calls slot 0 of obj's table: on i686 through the measuring thunk,
// elsewhere directly.
MeasuredDispatch dispatchMeasured(DispatchObject* obj, int32_t msg, void* retval, void** params,
                                  int32_t nparams);

namespace detail {
template <class T> ArgKind kindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, Guid>)
        return ArgKind::Guid;
    else if constexpr (std::is_same_v<U, const Guid*> || std::is_same_v<U, Guid*>)
        return ArgKind::GuidPtr;
    else if constexpr (std::is_same_v<U, const char16_t*>)
        return ArgKind::Str;
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return ArgKind::Int;
    else
        return ArgKind::Ptr;
}
} // namespace detail

class ModuleCaller {
public:
    explicit ModuleCaller(EventLog& log, std::string from = "host")
        : log_(log), from_(std::move(from)) {}

    // Sends msg with args; the result slot holds the sentinel before the call.
    template <class... Args>
    CallOutcome call(DispatchObject* obj, int32_t msg, ResultKind result, Args... args) {
        kop::ArgSlot slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {kop::ArgSlot(args)...};
        void* params[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {};
        for (unsigned i = 0; i < sizeof...(Args); i++)
            params[i] = slots[i].bytes;
        const std::vector<ArgKind> kinds = {detail::kindOf<Args>()...};
        return raw(obj, msg, result, true, sizeof...(Args) > 0 ? params : nullptr,
                   int32_t(sizeof...(Args)), kinds);
    }

    // The same with a null result slot.
    template <class... Args>
    CallOutcome callNoSlot(DispatchObject* obj, int32_t msg, Args... args) {
        kop::ArgSlot slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {kop::ArgSlot(args)...};
        void* params[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {};
        for (unsigned i = 0; i < sizeof...(Args); i++)
            params[i] = slots[i].bytes;
        const std::vector<ArgKind> kinds = {detail::kindOf<Args>()...};
        return raw(obj, msg, ResultKind::None, false, sizeof...(Args) > 0 ? params : nullptr,
                   int32_t(sizeof...(Args)), kinds);
    }

    // Any argument array, for probes with odd counts; kinds decode the first
    // kinds.size() entries for the log.
    CallOutcome raw(DispatchObject* obj, int32_t msg, ResultKind result, bool withSlot,
                    void** params, int32_t nparams, const std::vector<ArgKind>& kinds);

    // raw() in two halves, for many calls that differ in their message number
    // only (validate sends each object every number it does not know): the
    // event, decoded once; then the call, logged as a copy of it with msg.
    Event prepare(DispatchObject* obj, int32_t msg, void** params, int32_t nparams,
                  const std::vector<ArgKind>& kinds) const;
    CallOutcome send(Event prepared, DispatchObject* obj, int32_t msg, ResultKind result,
                     bool withSlot, void** params, int32_t nparams);

    // Calls whose stack pointer moved (i686), since construction.
    int espMismatches() const { return espMismatches_; }
    int espChecks() const { return espChecks_; }
    EventLog& log() const { return log_; }

private:
    EventLog& log_;
    std::string from_;
    int espMismatches_ = 0;
    int espChecks_ = 0;
};

// Operation name of a module-side message, for the trace ("" when unknown).
const char* moduleOpName(const std::string& iface, int32_t msg);

} // namespace hostlib
