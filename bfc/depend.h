// bfc/depend: objects that viewers watch, and the callback they are told through.
//
// Implemented by the module: a Dependent is a DispatchObject (message table
// below) on which the host registers viewers. Implemented by the host: the
// viewers, DispatchObjects that answer the viewer callback, message 10 with
// seven arguments. The module registers no viewer of its own; DependentViewer
// below serves code that wants to play one.
//
// Ownership: a Dependent owns its viewer list (created on the first
// registration, freed when the last viewer leaves or the dependent is
// destroyed), never the viewers.
//
// Contract under mutation: every delivery walks a snapshot of the list taken
// when it starts, in registration order. A viewer may add or remove viewers,
// itself included, while it is called: a viewer removed by an earlier one
// still receives the event, a viewer added during it does not. Once a
// delivery has taken its snapshot it reads no member of the dependent again
// (the class GUID is copied first), so a viewer may even destroy the
// dependent while it is being told.
#pragma once

#include "api/kop/dispatch.h"
#include "bfc/ptrlist.h"

#include <cstdint>

class Dependent : public DispatchObject {
public:
    // Dispatch messages a Dependent answers (both return 1):
    //   10 registerViewer: p0 viewer (pointer), p1 add (int). Nothing stored.
    //   20 queryInterface: p0 pointer to a Guid. Stores the interface pointer
    //      (null for an unknown GUID or a null GUID pointer).
    // Any other message answers 0 and leaves *retval untouched.
    enum : int32_t { MSG_REGISTER_VIEWER = 10, MSG_QUERY_INTERFACE = 20 };

    // Kinds of viewer callback (its third argument).
    enum : int32_t { VIEWER_ADDED = 0, DEPENDENT_DELETED = 100, DEPENDENT_EVENT = 1000 };

    // classguid may be null: the own class GUID is then INVALID_GUID.
    explicit Dependent(const Guid* classguid = nullptr);
    Dependent(const Dependent&) = delete;
    Dependent& operator=(const Dependent&) = delete;

    // The message table compiled for Dependent: each operation called
    // through the table. The table is a template over the class it calls, as
    // the component's is: a final class overrides dispatch with
    // messageTable(*this, ...), or takes DirectDependent<Final> as its
    // Dependent (below), and its operations are called directly.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    // Tells every viewer still registered DEPENDENT_DELETED, then frees the
    // list. Needs no memory: without room for the walk's copy, the list
    // itself is taken off the dependent and walked.
    virtual ~Dependent();
    // Hook at the end of every registration or removal; does nothing here.
    virtual void viewerRegistered(DispatchObject* viewer, int32_t add);
    // Another interface of the same object, or null. The default knows none,
    // so a viewer that asks while a derived object is being torn down gets null.
    virtual void* queryInterface(const Guid& guid);
    // Adds (add non-zero) or removes a viewer. A null viewer is ignored; adding
    // a registered viewer and removing an unregistered one change nothing.
    virtual void registerViewer(DispatchObject* viewer, int32_t add);
    // The message table compiled for Self.
    template <class Self>
    [[gnu::always_inline]] static int32_t messageTable(Self& self, int32_t msg, void* retval,
                                                       void** params);

    // Calls every registered viewer, or only target when target is not null,
    // with (this, classguid, kind, event, param, ptr, len). Nothing happens
    // while no viewer is registered. A null classguid is reported and the own
    // one is used instead. Answers false when the viewer list could not be
    // copied for the walk (out of memory): then no viewer was told. A sender
    // that must not go on as if its viewers knew can undo its change.
    bool sendEvent(const Guid* classguid, int32_t kind, int32_t event, int32_t param, void* ptr,
                   int32_t len, DispatchObject* target);
    // sendEvent with kind DEPENDENT_EVENT, and its answer. A null classguid
    // means the own one; an all-zero class GUID is reported, and the event
    // goes out all the same.
    bool notifyViewers(const Guid* classguid, int32_t event, int32_t param, void* ptr, int32_t len,
                       DispatchObject* target = nullptr);

    // The viewer list, null while no viewer is registered.
    const PtrList<DispatchObject>* getViewerList() const { return viewers; }
    const Guid& getClassGuid() const { return classguid; }

private:
    PtrList<DispatchObject>* viewers = nullptr;
    Guid classguid;
};

template <class Self>
inline int32_t Dependent::messageTable(Self& self, int32_t msg, void* retval, void** params) {
    Dependent& dep = self;
    switch (msg) {
    case MSG_REGISTER_VIEWER:
        dep.registerViewer(kop::argPtr<DispatchObject>(params, 0), kop::argInt(params, 1));
        return 1;
    case MSG_QUERY_INTERFACE: {
        const Guid* guid = kop::argPtr<const Guid>(params, 0);
        kop::storePtr(retval, guid != nullptr ? dep.queryInterface(*guid) : nullptr);
        return 1;
    }
    default:
        return 0;
    }
}

// The Dependent interface of a final class (api/kop/dispatch.h).
template <class Final> using DirectDependent = kop::DirectTable<Final, Dependent>;

// Sends the viewer callback (message 10, seven arguments) to viewer and
// answers its stored result (0 when it did not handle the message). The
// dependent ignores the answer.
int32_t sendViewerCallback(DispatchObject* viewer, DispatchObject* dependent, const Guid* classguid,
                           int32_t kind, int32_t event, int32_t param, void* ptr, int32_t len);

// Base for module-side viewers: decodes message 10 into viewerCallback and
// stores its result; every other message answers 0.
class DependentViewer : public DispatchObject {
public:
    enum : int32_t { MSG_VIEWER_CALLBACK = 10 };

    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override;
    virtual int32_t viewerCallback(DispatchObject* dependent, const Guid* classguid, int32_t kind,
                                   int32_t event, int32_t param, void* ptr, int32_t len) = 0;

protected:
    ~DependentViewer() = default;
};
