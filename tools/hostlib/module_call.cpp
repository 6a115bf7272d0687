// tools/hostlib/module_call: logged, sentinel-checked calls into the module.
#include "tools/hostlib/module_call.h"

#include "tools/hostlib/crash_guard.h"

namespace hostlib {

#if defined(__i386__) && defined(_WIN32)
// Called as cdecl, so obj is at 8(%ebp) and delta at 28(%ebp); a change in the parameter order has
// to be made in the assembly too. The callee's answer stays in eax, which the code after the call
// leaves alone. A callee that pops nothing gives a delta of -16, one that pops 20 bytes gives 4.
extern "C" int32_t hostlib_dispatch_measured(DispatchObject* obj, int32_t msg, void* retval,
                                             void** params, int32_t nparams, int32_t* delta);

// thiscall: `this` in ecx, the four arguments on the stack, popped by the
// callee. The thunk keeps the stack pointer of just before the call in esi
// (callee-saved), so after the call esp - (esi + 16) is 0 exactly when the
// callee popped its 16 bytes; it then restores esp from its frame either way.
asm(R"(
    .text
    .globl _hostlib_dispatch_measured
_hostlib_dispatch_measured:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl 24(%ebp)
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    movl %esp, %esi
    movl 8(%ebp), %ecx
    movl (%ecx), %edx
    call *(%edx)
    movl %esp, %edx
    subl %esi, %edx
    subl $16, %edx
    movl 28(%ebp), %ecx
    movl %edx, (%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

// Module objects come from code built without RTTI, so the sanitizer's
// dynamic-type check has nothing to check them against.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("vptr")))
#endif
MeasuredDispatch
dispatchMeasured(DispatchObject* obj, int32_t msg, void* retval, void** params, int32_t nparams) {
    MeasuredDispatch m;
#if defined(__i386__) && defined(_WIN32)
    m.handled = hostlib_dispatch_measured(obj, msg, retval, params, nparams, &m.espDelta);
    m.measured = true;
#else
    // An exception the module lets out is its crash, reported here with the
    // call still open (unwinding through the host would lose it).
    try {
        m.handled = obj->dispatch(msg, retval, params, nparams);
    } catch (...) {
        moduleThrew(currentExceptionText());
    }
#endif
    return m;
}

// One changed byte is enough: an int32 answer of 5 turns byte 0 from 0xEF into 0x05. An answer
// whose bytes equal the pattern cannot be told from no answer.
bool CallOutcome::untouched() const {
    for (size_t i = 0; i < sizeof slot; i++)
        if (slot[i] != kSentinelBytes[i % 4])
            return false;
    return true;
}

Guid CallOutcome::asGuid() const {
    Guid g;
    std::memcpy(&g, slot, sizeof g);
    return g;
}

CallOutcome ModuleCaller::raw(DispatchObject* obj, int32_t msg, ResultKind result, bool withSlot,
                              void** params, int32_t nparams, const std::vector<ArgKind>& kinds) {
    return send(prepare(obj, msg, params, nparams, kinds), obj, msg, result, withSlot, params,
                nparams);
}

Event ModuleCaller::prepare(DispatchObject* obj, int32_t msg, void** params, int32_t nparams,
                            const std::vector<ArgKind>& kinds) const {
    Event e;
    e.dir = Dir::HostToModule;
    e.from = from_;
    e.to = log_.labelOf(static_cast<const void*>(obj));
    if (e.to.empty())
        e.to = describe(Value::pointer(obj), log_);
    e.iface = log_.ifaceOf(static_cast<const void*>(obj));
    e.msg = msg;
    e.nparams = nparams;
    if (params != nullptr) {
        e.args.reserve(kinds.size());
        for (size_t i = 0; i < kinds.size() && int32_t(i) < nparams; i++)
            e.args.push_back(decodeArg(params, int(i), kinds[i]));
    }
    return e;
}

CallOutcome ModuleCaller::send(Event prepared, DispatchObject* obj, int32_t msg, ResultKind result,
                               bool withSlot, void** params, int32_t nparams) {
    CallOutcome out;
    for (size_t i = 0; i < sizeof out.slot; i++)
        out.slot[i] = kSentinelBytes[i % 4];
    prepared.msg = msg;
    prepared.op = moduleOpName(prepared.iface, msg);
    out.event = log_.begin(std::move(prepared));
    const MeasuredDispatch m =
        dispatchMeasured(obj, msg, withSlot ? out.slot : nullptr, params, nparams);
    out.handled = m.handled;
    out.espChecked = m.measured;
    out.espDelta = m.espDelta;
    Event& done = log_.at(out.event);
    done.handled = out.handled != 0;
    done.espChecked = out.espChecked;
    done.espDelta = out.espDelta;
    if (out.espChecked) {
        espChecks_++;
        if (out.espDelta != 0)
            espMismatches_++;
    }
    done.stored = withSlot && !out.untouched();
    if (done.stored) {
        switch (result) {
        case ResultKind::None:
            done.result = Value::raw(reinterpret_cast<uintptr_t>(out.asPtr()));
            break;
        case ResultKind::Int:
            done.result = Value::integer(out.asInt());
            break;
        case ResultKind::Ptr:
            done.result = Value::pointer(out.asPtr());
            break;
        case ResultKind::Str:
            done.result = Value::string(out.asStr());
            break;
        case ResultKind::Guid:
            done.result = Value::guidValue(out.asGuid());
            break;
        }
    }
    log_.end(out.event);
    return out;
}

const char* moduleOpName(const std::string& iface, int32_t msg) {
    struct Name {
        const char* iface;
        int32_t msg;
        const char* op;
    };
    static const Name names[] = {
        {"component", 100, "getName"},
        {"component", 120, "getGuid"},
        {"component", 210, "connectServices"},
        {"component", 400, "onCreate"},
        {"component", 410, "destroy"},
        {"component", 420, "onMessage420"},
        {"component", 500, "notify"},
        {"component", 600, "onMessage600"},
        {"component", 800, "getCfgItem"},
        {"component", 900, "setModuleHandle"},
        {"component", 910, "getModuleHandle"},
        {"component", 1000, "disconnectServices"},
        {"component", 1100, "setComponentPath"},
        {"component", 1200, "getComponentPath"},
        {"cfgitem", 100, "getName"},
        {"cfgitem", 110, "getGuid"},
        {"cfgitem", 200, "attributeCount"},
        {"cfgitem", 210, "attributeNameAt"},
        {"cfgitem", 300, "getDependent"},
        {"cfgitem", 400, "childCount"},
        {"cfgitem", 410, "childAt"},
        {"cfgitem", 420, "getParentGuid"},
        {"cfgitem", 500, "onRegistered"},
        {"cfgitem", 510, "onDeregistered"},
        {"cfgitem", 600, "getAuxText"},
        {"cfgitem", 610, "reserved610"},
        {"cfgitem", 620, "reserved620"},
        {"cfgitem", 700, "attributeType"},
        {"cfgitem", 710, "attributeConfigGroup"},
        {"cfgitem", 800, "getDataLen"},
        {"cfgitem", 810, "getData"},
        {"cfgitem", 820, "setData"},
        {"cfgitem", 830, "addAttribute"},
        {"cfgitem", 840, "removeAttribute"},
        {"dependent", 10, "registerViewer"},
        {"dependent", 20, "queryInterface"},
        {"callback", 101, "getEventType"},
        {"callback", 200, "notify"},
    };
    for (const Name& n : names)
        if (msg == n.msg && iface == n.iface)
            return n.op;
    return "";
}

} // namespace hostlib
