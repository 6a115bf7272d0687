// bfc/depend: viewer registration and event delivery (contract in depend.h).
#include "bfc/depend.h"

#include "bfc/alloc.h"
#include "bfc/assert.h"

namespace {
// Keeps a list of viewers per object and delivers events to them as seven-argument messages. The
// list is created with the first viewer and deleted with the last, so a null pointer means nobody
// listens. Delivery walks a snapshot, because a callback may register or remove viewers, or free
// the list, while the walk runs.
constexpr int32_t kGrowStep = 128;
} // namespace

int32_t sendViewerCallback(DispatchObject* viewer, DispatchObject* dependent, const Guid* classguid,
                           int32_t kind, int32_t event, int32_t param, void* ptr, int32_t len) {
    return callWithDefault(viewer, DependentViewer::MSG_VIEWER_CALLBACK, 0, dependent, classguid,
                           kind, event, param, ptr, len);
}

// The indexes must match the order in which sendViewerCallback passes its arguments, from the
// dependent at 0 to len at 6. The callback's answer goes to retval; the return value only tells
// whether the message was handled.
int32_t DependentViewer::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    switch (msg) {
    case MSG_VIEWER_CALLBACK:
        kop::storeInt(retval,
                      viewerCallback(kop::argPtr<DispatchObject>(params, 0),
                                     kop::argPtr<const Guid>(params, 1), kop::argInt(params, 2),
                                     kop::argInt(params, 3), kop::argInt(params, 4),
                                     kop::argPtr<void>(params, 5), kop::argInt(params, 6)));
        return 1;
    default:
        return 0;
    }
}

Dependent::Dependent(const Guid* guid) : classguid(guid != nullptr ? *guid : INVALID_GUID) {
}

Dependent::~Dependent() {
    if (viewers != nullptr) {
        const Guid own = classguid;
        ListSnapshot<DispatchObject> snap(*viewers);
        if (snap.getCount() == viewers->getNumItems()) {
            for (DispatchObject* v = snap.current(); !snap.done(); v = snap.next())
                sendViewerCallback(v, this, &own, DEPENDENT_DELETED, 0, 0, nullptr, 0);
        } else {
            // No memory for the copy, and a viewer left untold would keep a
            // pointer to a destroyed object. The list itself serves as the
            // copy: taken off the dependent, nothing changes it any more
            // (a viewer that removes itself finds no list; one added now
            // goes to a new one and is not told, as with a copy).
            PtrList<DispatchObject>* told = viewers;
            viewers = nullptr;
            for (int32_t i = 0; i < told->getNumItems(); i++)
                sendViewerCallback(told->getItem(i), this, &own, DEPENDENT_DELETED, 0, 0, nullptr,
                                   0);
            delete told;
        }
    }
    // A viewer that removed itself as the last one has freed the list already.
    delete viewers;
    viewers = nullptr;
}

int32_t Dependent::dispatch(int32_t msg, void* retval, void** params, int32_t) {
    return messageTable(*this, msg, retval, params);
}

void Dependent::viewerRegistered(DispatchObject*, int32_t) {
}

void* Dependent::queryInterface(const Guid&) {
    return nullptr;
}

void Dependent::registerViewer(DispatchObject* viewer, int32_t add) {
    if (viewer == nullptr)
        return;
    if (add != 0) {
        if (viewers == nullptr) {
            viewers = bfc::newObject<PtrList<DispatchObject>>();
            if (viewers == nullptr)
                return; // out of memory: the viewer is not registered
        }
        // A duplicate gets no second VIEWER_ADDED and no viewerRegistered call.
        if (viewers->haveItem(viewer))
            return;
        if (viewers->addItem(viewer, -1, kGrowStep) == nullptr) {
            // A list created just above for this viewer is still empty and is dropped again; one
            // with other viewers stays.
            if (viewers->getNumItems() == 0) {
                delete viewers;
                viewers = nullptr;
            }
            return;
        }
        // The viewer is already in the list when told. Its callback must not destroy this object,
        // which is used again below.
        const Guid own = classguid;
        sendViewerCallback(viewer, this, &own, VIEWER_ADDED, 0, 0, nullptr, 0);
    } else {
        if (viewers == nullptr)
            return;
        viewers->removeItem(viewer);
        if (viewers->getNumItems() == 0) {
            delete viewers;
            viewers = nullptr;
        }
    }
    viewerRegistered(viewer, add);
}

bool Dependent::sendEvent(const Guid* guid, int32_t kind, int32_t event, int32_t param, void* ptr,
                          int32_t len, DispatchObject* target) {
    if (viewers == nullptr)
        return true;
    if (guid == nullptr) {
        reportAssertion("classguid != NULL", "bfc/depend", 188);
        guid = &classguid;
    }
    // Copies first: from here on the walk reads nothing of this object.
    const Guid eventGuid = *guid;
    DispatchObject* const self = this;
    ListSnapshot<DispatchObject> snap(*viewers);
    // Without memory for the copy nobody is told; the sender learns of it.
    const bool copied = snap.getCount() == viewers->getNumItems();
    for (DispatchObject* v = snap.current(); !snap.done(); v = snap.next()) {
        // The target only filters the walk: one that is not registered receives nothing, and the
        // result is unaffected.
        if (target == nullptr || target == v)
            sendViewerCallback(v, self, &eventGuid, kind, event, param, ptr, len);
    }
    // Worked out before the walk, since a callback may have freed the list by now.
    return copied;
}

bool Dependent::notifyViewers(const Guid* guid, int32_t event, int32_t param, void* ptr,
                              int32_t len, DispatchObject* target) {
    if (guid == nullptr)
        guid = &classguid;
    // Catches a null guid on an object built without a class GUID, too. If the report returns, the
    // event is still sent.
    if (guidEquals(*guid, INVALID_GUID))
        reportAssertion("*classguid != INVALID_GUID", "bfc/depend", 181);
    return sendEvent(guid, DEPENDENT_EVENT, event, param, ptr, len, target);
}
