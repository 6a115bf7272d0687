// tools/hostlib/viewer: recording viewer callbacks.
#include "tools/hostlib/viewer.h"

#include "tools/hostlib/guids.h"

namespace hostlib {

// Message 10 is answered by one handler that copies the seven arguments into a ViewerCallback. A
// null class GUID leaves classGuid zeroed and guidNull true, so test guidNull first.
RecordingViewer::RecordingViewer(EventLog& log, std::string label)
    : HostObject(log, std::move(label), "viewer") {
    define(10, "viewerCallback",
           {ArgKind::Ptr, ArgKind::GuidPtr, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Ptr,
            ArgKind::Int},
           ResultKind::None, [this](HostCall& c) {
               ViewerCallback v;
               v.dependent = c.ptrArg(0);
               const Guid* g = c.guidPtrArg(1);
               v.guidNull = g == nullptr;
               if (g != nullptr)
                   v.classGuid = *g;
               v.kind = c.intArg(2);
               v.event = c.intArg(3);
               v.param = c.intArg(4);
               v.ptr = reinterpret_cast<uintptr_t>(c.ptrArg(5));
               v.len = c.intArg(6);
               // The event numbers mean a name only for config items, so kind and class GUID must
               // match too; otherwise ptr stays a bare address and is never read.
               const bool nameEvent = v.kind == kDependentEvent && !v.guidNull &&
                                      v.classGuid == kCfgItemClassGuid &&
                                      (v.event == 100 || v.event == 200 || v.event == 300);
               // The text is copied now, and the logged argument replaced by it, because the
               // pointer is valid only during the call.
               if (nameEvent && v.ptr != 0) {
                   const Value text = Value::string(c.ptrArg<const char16_t>(5));
                   v.hasText = true;
                   v.text = text.text;
                   c.setLoggedArg(5, text);
               }
               if (this->log().keepsHistory())
                   callbacks_.push_back(v);
           });
}

int RecordingViewer::count(int32_t kind, const void* dependent) const {
    int n = 0;
    for (const ViewerCallback& v : callbacks_)
        if (v.kind == kind && (dependent == nullptr || v.dependent == dependent))
            n++;
    return n;
}

// A dependent has one entry at most: watching it again after leaving() clears the removed mark
// instead of adding a second one.
void RecordingViewer::watching(const void* dependent) {
    for (Watch& w : watches_)
        if (w.dependent == dependent) {
            w.removed = false;
            return;
        }
    watches_.push_back(Watch{dependent, false});
}

// The entry is kept and only marked; an unknown dependent changes nothing.
void RecordingViewer::leaving(const void* dependent) {
    for (Watch& w : watches_)
        if (w.dependent == dependent)
            w.removed = true;
}

} // namespace hostlib
