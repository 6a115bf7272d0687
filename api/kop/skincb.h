// api/kop/skincb: a callback for the host's skin events.
//
// Implemented by the module: a component derives from SkinCallback,
// overrides the handlers it needs, and registers the SkinCallback part (its
// own sub-object) with the host's callback service. Called by the callback
// service through dispatch. Destroying the part does not deregister it.
//
// Every handler defaults to doing nothing and answering 0. Event 700 asks
// the skin service for the current colour-theme selection and hands it to
// its handler; event 600 writes a non-zero answer of its handler through
// p2, which is taken as the address of a 32-bit integer (p2 is read as a
// whole pointer-sized word).
#pragma once

#include "api/kop/dispatch.h"

#include <cstdint>

class SkinCallback : public DispatchObject {
public:
    // Message table; both return 1, any other message answers 0 and stores
    // nothing.
    enum : int32_t {
        MSG_GET_EVENT_TYPE = 101, // R int: the event type
        MSG_NOTIFY = 200,         // p0 event, p1 int, p2 word; R int: the handler's answer
    };
    // The event type 'skin', 's' in the most significant byte.
    static constexpr int32_t EVENT_TYPE_SKIN = 0x736B696E;

    SkinCallback() = default;
    SkinCallback(const SkinCallback&) = delete;
    SkinCallback& operator=(const SkinCallback&) = delete;

    // The message table compiled for SkinCallback: each operation called
    // through the table. A final class takes DirectSkinCallback<Final>
    // instead (api/kop/dispatch.h), its operations then called directly.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    virtual int32_t getEventType() { return eventType(); }
    virtual int32_t notify(int32_t msg, int32_t p1, Word p2) { return handleEvent(msg, p1, p2); }
    virtual int32_t eventType() { return EVENT_TYPE_SKIN; }
    // Routes an event to its handler; 0 for an event without one.
    virtual int32_t handleEvent(int32_t msg, int32_t p1, Word p2);
    virtual int32_t onSkinEvent100() { return 0; }
    virtual int32_t onSkinEvent200() { return 0; }
    virtual int32_t onSkinEvent300() { return 0; }
    virtual int32_t onSkinEvent350() { return 0; }
    virtual int32_t onSkinEvent400() { return 0; }
    virtual int32_t onSkinEvent500() { return 0; }
    virtual int32_t onSkinEvent600(int32_t) { return 0; }
    virtual int32_t onSkinEvent700(int32_t) { return 0; }
    virtual int32_t onSkinEvent710() { return 0; }

    template <class Self>
    [[gnu::always_inline]] static int32_t messageTable(Self& self, int32_t msg, void* retval,
                                                       void** params);

protected:
    ~SkinCallback() = default;
};

// The skin callback of a final class (api/kop/dispatch.h).
template <class Final> using DirectSkinCallback = kop::DirectTable<Final, SkinCallback>;

template <class Self>
inline int32_t SkinCallback::messageTable(Self& self, int32_t msg, void* retval, void** params) {
    SkinCallback& cb = self;
    switch (msg) {
    case MSG_GET_EVENT_TYPE:
        kop::storeInt(retval, cb.getEventType());
        return 1;
    case MSG_NOTIFY:
        kop::storeInt(retval, cb.notify(kop::argInt(params, 0), kop::argInt(params, 1),
                                        reinterpret_cast<Word>(kop::argPtr<void>(params, 2))));
        return 1;
    default:
        return 0;
    }
}
