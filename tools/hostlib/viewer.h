// tools/hostlib/viewer: a host-side viewer that records what dependents tell it.
//
// It answers the viewer callback, message 10 with seven arguments
// (dependent, class GUID pointer, kind, event, param, ptr, len), and keeps
// every callback while its log keeps its history (a long life that only
// streams its trace keeps none, so its length costs no memory). For config-item events 100, 200 and
// 300 the ptr argument is the attribute's name and is decoded as text while the call lasts (it is
// valid only then); other ptr values are kept as addresses.
//
// The viewer also keeps the host's side of each registration (registered,
// removed again), so a lifetime audit can tell whether every dependent it
// watched either said it was deleted or was left by the host.
#pragma once

#include "tools/hostlib/host_object.h"

#include <string>
#include <vector>

namespace hostlib {

constexpr int32_t kViewerAdded = 0;
constexpr int32_t kDependentDeleted = 100;
constexpr int32_t kDependentEvent = 1000;

struct ViewerCallback {
    const void* dependent = nullptr;
    bool guidNull = true;
    Guid classGuid{};
    int32_t kind = 0, event = 0, param = 0, len = 0;
    uintptr_t ptr = 0;
    bool hasText = false;
    std::string text; // ptr as text, for the item events that pass a name
};

class RecordingViewer : public HostObject {
public:
    RecordingViewer(EventLog& log, std::string label);

    const std::vector<ViewerCallback>& callbacks() const { return callbacks_; }
    int count(int32_t kind, const void* dependent = nullptr) const;

    struct Watch {
        const void* dependent = nullptr;
        bool removed = false; // the host took the viewer off again
    };
    void watching(const void* dependent);
    void leaving(const void* dependent);
    const std::vector<Watch>& watches() const { return watches_; }

private:
    std::vector<ViewerCallback> callbacks_;
    std::vector<Watch> watches_;
};

} // namespace hostlib
