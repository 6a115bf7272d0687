// api/kop/dispatch: the calling convention of everything that crosses the
// boundary between a component module and its host.
//
// A DispatchObject has `dispatch` in slot 0 of its table (thiscall on i686,
// what hosts built with other compilers call). Every other operation of an
// interface is reached through it by message number:
//
//   dispatch(msg, retval, params, nparams) -> non-zero when msg is known
//
//   params[i] points at the caller's storage of argument i: one boundary word
//   (Word, pointer-sized: 32 bits on i686, 64 on the native build) for
//   integers, flags, handles and pointers, 16 bytes for a Guid. Integers are
//   read and written as int32_t at the start of their word; pointers as the
//   whole word. retval points at the caller's result slot (a Word, or 16
//   bytes for a Guid result) or is null. A callee stores a result only for
//   messages that have one, only into a non-null retval, and leaves the slot
//   untouched for a message it does not know (answering 0).
//
// Both sides implement interfaces: the module implements the component, its
// config item, dependents and the skin callback; the host implements its
// services and viewers.
#pragma once

#include "api/kop/guid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

using Word = uintptr_t;
static_assert(sizeof(Word) == sizeof(void*), "a boundary word is pointer-sized");
#if defined(__i386__)
static_assert(sizeof(Word) == 4, "i686: 32-bit words");
#endif

class DispatchObject {
public:
    virtual int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) = 0;

protected:
    ~DispatchObject() = default; // not deleted through this interface
};

namespace kop {

// ---- tables compiled for a final class ---------------------------------------
//
// Each interface the host calls (the component, the config item, its
// Dependent part, the skin callback) has a Direct form for a final class
// that implements it: DirectTable<Final, Iface> (DirectComponent<Final> and
// its kind). Its dispatch, the very slot the host calls, runs Final's member
//
//   template <class Table>
//   [[gnu::always_inline]] int32_t messages(int32_t msg, void* retval, void** params) {
//       return Table::run(*this, msg, retval, params);
//   }
//
// which expands a part of the interface's message table (Table, one of
// InlineMessages<Iface> and CalledMessages<Iface> below) in a member of
// Final, where the compiler knows the object's class and calls each
// operation directly (in a function that is only handed a Final& it could
// not, and would test the table before every call): one indirect call per
// message, the host's, and every operation that Final or a base overrides
// is still the one a message reaches (a final class has no further
// overrides). DirectTable is the interface's only overrider of dispatch and
// holds the interface at offset 0, so the slot needs no adjusting thunk
// either.
//
// Two switches. The component's and the config item's tables are written as
// two switches next to each other in the interface's header: messageTable
// answers, inline, the messages whose answer the object holds (one word: a
// field or a constant) and the component's 400, whose work is its calls to
// the host; it answers NOT_INLINE for the others, the messages whose
// operation is itself called out of line (a walk, a list operation, a string
// copy, a 16-byte GUID) and whose answer is stored after that call, which
// calledMessages answers. The first switch then keeps no register across a
// call and has fewer cases to compare against, which is most of what a
// message of that kind costs; the second is reached by a jump with the
// host's arguments where they are (the same signature as dispatch), and
// pays one more compare chain, a few cycles beside the operation it calls.
// Which case goes where is a matter of cost only. The Dependent part's and
// the skin callback's tables are one switch (messageTable alone): with two
// messages each, a second switch saves nothing.
//
// The table runs only while Final is whole: from the end of its members'
// construction to the start of their destruction (kop::Whole, Final's last
// member). A host that calls while a base is being built or torn down (a
// viewer told that the config item is going, say) reaches the interface's
// own dispatch, which calls each operation through the object's table and
// so finds what that base gives.

// messageTable's answer for a message that calledMessages answers.
inline constexpr int32_t NOT_INLINE = -1;

// True when Iface's table has a second, out-of-line switch.
template <class Iface, class Self>
constexpr bool hasCalledMessages = requires(Self& self, int32_t msg, void* retval, void** params) {
    Iface::calledMessages(self, msg, retval, params);
};

// The parts of Iface's table, for Final's messages<Table>.
template <class Iface> struct InlineMessages {
    template <class Self>
    [[gnu::always_inline]] static int32_t run(Self& self, int32_t msg, void* retval,
                                              void** params) {
        return Iface::messageTable(self, msg, retval, params);
    }
};
template <class Iface> struct CalledMessages {
    template <class Self>
    [[gnu::always_inline]] static int32_t run(Self& self, int32_t msg, void* retval,
                                              void** params) {
        return Iface::calledMessages(self, msg, retval, params);
    }
};

// The whole table of Iface for self: what the interface's own dispatch runs.
template <class Iface, class Self>
inline int32_t wholeTable(Self& self, int32_t msg, void* retval, void** params) {
    const int32_t answer = Iface::messageTable(self, msg, retval, params);
    if constexpr (hasCalledMessages<Iface, Self>) {
        if (answer == NOT_INLINE)
            return Iface::calledMessages(self, msg, retval, params);
    }
    return answer;
}

class FinalTableGate {
protected:
    bool finalWhole = false;

private:
    template <class...> friend class Whole;
};

template <class Final, class Iface> class DirectTable : public Iface, public FinalTableGate {
public:
    using Iface::Iface;
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) final {
        if (!finalWhole) [[unlikely]]
            return notWhole(msg, retval, params, nparams);
        const int32_t answer = static_cast<Final&>(*this).template messages<InlineMessages<Iface>>(
            msg, retval, params);
        if constexpr (hasCalledMessages<Iface, Final>) {
            if (answer == NOT_INLINE)
                return called(msg, retval, params, nparams);
        }
        return answer;
    }

protected:
    ~DirectTable() = default;

private:
    // The second switch. Its signature is dispatch's, and nothing may change
    // that (GCC's noipa: no clone with the unused parameter dropped), so
    // dispatch reaches it by a jump with the host's arguments where they are.
#if defined(__clang__)
    [[gnu::noinline]]
#else
    [[gnu::noipa]]
#endif
    int32_t
    called(int32_t msg, void* retval, void** params, int32_t) {
        return static_cast<Final&>(*this).template messages<CalledMessages<Iface>>(msg, retval,
                                                                                   params);
    }
    // Out of line and called, not jumped to: the table's own paths then
    // keep the arguments where the caller left them.
    [[gnu::noinline, gnu::cold]] int32_t notWhole(int32_t msg, void* retval, void** params,
                                                  int32_t nparams) {
        return Iface::dispatch(msg, retval, params, nparams);
    }
};

// Marks each of Parts (the DirectTable bases of a final class) whole for its
// own lifetime; a final class's last member, made with `this`.
template <class... Parts> class Whole {
public:
    template <class Final>
    explicit Whole(Final* self)
        : gates{static_cast<FinalTableGate*>(static_cast<Parts*>(self))...} {
        for (FinalTableGate* gate : gates)
            gate->finalWhole = true;
    }
    ~Whole() {
        for (FinalTableGate* gate : gates)
            gate->finalWhole = false;
    }
    Whole(const Whole&) = delete;
    Whole& operator=(const Whole&) = delete;

private:
    FinalTableGate* gates[sizeof...(Parts)];
};

// ---- callee side: reading arguments and storing results --------------------

inline int32_t argInt(void** params, int i) {
    int32_t v;
    std::memcpy(&v, params[i], sizeof v);
    return v;
}
template <class T> inline T* argPtr(void** params, int i) {
    T* v;
    std::memcpy(&v, params[i], sizeof(void*)); // a pointer argument fills its word
    return v;
}
inline void storeInt(void* retval, int32_t v) {
    if (retval != nullptr)
        std::memcpy(retval, &v, sizeof v);
}
template <class T> inline void storePtr(void* retval, T* p) {
    if (retval != nullptr) {
        const void* v = p;
        std::memcpy(retval, &v, sizeof v);
    }
}
inline void storeGuid(void* retval, const Guid& g) {
    if (retval != nullptr)
        std::memcpy(retval, &g, sizeof g);
}

// ---- caller side --------------------------------------------------------------

// Storage of one argument: a zero-filled word, or 16 bytes for a Guid.
struct ArgSlot {
    alignas(8) unsigned char bytes[16];

    ArgSlot() : bytes{} {}
    template <class T> explicit ArgSlot(T v) : bytes{} { put(v); }

private:
    void put(const Guid& g) { std::memcpy(bytes, &g, 16); }
    template <class T> void put(T* p) {
        const void* v = p;
        std::memcpy(bytes, &v, sizeof v);
    }
    void put(std::nullptr_t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    void put(T v) {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(bytes, &i, sizeof i);
    }
};

template <class R> inline R readResult(const unsigned char* slot) {
    R r;
    if constexpr (std::is_pointer_v<R>) {
        std::memcpy(&r, slot, sizeof(void*)); // a pointer result fills its word
    } else {
        int32_t i;
        std::memcpy(&i, slot, sizeof i);
        r = static_cast<R>(i);
    }
    return r;
}

template <class R> inline void writeResult(unsigned char* slot, R v) {
    if constexpr (std::is_pointer_v<R>) {
        const void* p = v;
        std::memcpy(slot, &p, sizeof p);
    } else {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(slot, &i, sizeof i);
    }
}

} // namespace kop

namespace kop {

// The caller's storage of one argument of callWithDefault and callVoid, of
// the argument's own size: one zero-filled word for integers, enums and
// pointers (an integer in its first 32 bits), 16 bytes for a Guid.
template <class T, class = void> struct ArgWord {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "an integer, a pointer or a Guid");
    explicit ArgWord(T v) : word(Word(uint32_t(int32_t(v)))) {
        // Little-endian targets only: the 32 bits land at the start of the word.
    }
    void* address() { return &word; }
    Word word;
};
template <class T> struct ArgWord<T*> {
    explicit ArgWord(T* p) : word(reinterpret_cast<Word>(p)) {}
    void* address() { return &word; }
    Word word;
};
template <> struct ArgWord<std::nullptr_t> {
    explicit ArgWord(std::nullptr_t) {}
    void* address() { return &word; }
    Word word = 0;
};
template <> struct ArgWord<Guid> {
    ArgWord(const Guid& g) : guid(g) {} // NOLINT(google-explicit-constructor): built in place
    void* address() { return &guid; }
    Guid guid;
};

// Lays the arguments out, builds params in argument order and calls obj.
template <class... Args, size_t... I>
inline int32_t sendArgs(DispatchObject* obj, int32_t msg, void* retval, std::index_sequence<I...>,
                        const Args&... args) {
    // Each slot is built in place from the argument: a Guid is copied once.
    std::tuple<ArgWord<std::decay_t<const Args>>...> slots(args...);
    void* params[] = {std::get<I>(slots).address()...};
    return obj->dispatch(msg, retval, params, int32_t(sizeof...(Args)));
}
inline int32_t sendArgs(DispatchObject* obj, int32_t msg, void* retval, std::index_sequence<>) {
    return obj->dispatch(msg, retval, nullptr, 0);
}

} // namespace kop

// Sends msg with args to obj and answers the stored result when obj handled
// it, otherwise def. The result slot holds def before the call, so a callee
// that answers "handled" without storing leaves def. obj must not be null.
// Each argument has storage of its own size (kop::ArgWord); the result slot
// has room for 16 bytes whatever R is.
template <class R, class... Args>
inline R callWithDefault(DispatchObject* obj, int32_t msg, R def, const Args&... args) {
    // Room for 16 bytes in case a callee stores more than R; only the word
    // that R occupies is read, and it starts as def (an integer zero-extended).
    // The rest is never read and is left as it is.
    alignas(8) unsigned char result[16];
    const Word zero = 0;
    std::memcpy(result, &zero, sizeof zero);
    kop::writeResult(result, def);
    const int32_t handled =
        kop::sendArgs(obj, msg, result, std::index_sequence_for<Args...>{}, args...);
    return handled != 0 ? kop::readResult<R>(result) : def;
}

// The same with no result slot; whether obj handled msg is not looked at.
template <class... Args>
inline void callVoid(DispatchObject* obj, int32_t msg, const Args&... args) {
    kop::sendArgs(obj, msg, nullptr, std::index_sequence_for<Args...>{}, args...);
}
