// bench/inproc/one_call_dispatch: the best dispatch-by-number a person would
// write by hand, the reference every round trip of the module is measured
// against.
//
// One object per interface of the module that the host calls (component,
// config item, the item's Dependent part), each one switch over that
// interface's message numbers, so that the switch has the shape of the
// module's table for it. The cases do their work inline (read a field, add
// the arguments, compare a Guid, send one call to the host) and store the
// result as the convention says: the caller's call through the object's
// table is the only indirect call. Defined in its own translation unit,
// built with the module's flags, and reached through DispatchObject, so the
// caller cannot inline it.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

namespace inproc {

// The fields the cases read and write.
struct ReferenceState {
    const char16_t* text = u"C:\\bench\\";
    int32_t count = 16;
    Guid guid = INVALID_GUID;
    void* word = nullptr;
    DispatchObject* host = nullptr; // not owned; told of 400 with four arguments
    // Not owned; 400 first adds a callback here when there is one, as the
    // module's 400 adds its skin callback to the host's callback service
    // (the bench's host has none, for either side).
    DispatchObject* callbacks = nullptr;
    DispatchObject* other = nullptr; // not owned; what 800 and 300 answer
    int32_t calls = 0;
};

// The component's numbers and arities (Component::MSG_*).
class ComponentReference final : public DispatchObject, public ReferenceState {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
};

// The config item's numbers and arities (CfgItem::MSG_*).
class ItemReference final : public DispatchObject, public ReferenceState {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
};

// The Dependent part's numbers and arities (Dependent::MSG_*).
class DependentReference final : public DispatchObject, public ReferenceState {
public:
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;

    // Its viewers, in order of registration; room for a few, never allocated.
    static constexpr int32_t kMaxViewers = 8;
    DispatchObject* viewers[kMaxViewers] = {};
    int32_t viewerCount = 0;
};

// New reference objects, made where the caller cannot see their classes.
ComponentReference* makeComponentReference();
ItemReference* makeItemReference();
DependentReference* makeDependentReference();

} // namespace inproc
