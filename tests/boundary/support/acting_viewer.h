// tests/boundary/support/acting_viewer: a host viewer that records what a
// dependent tells it and may act while it is being told.
//
// It answers the viewer callback (message 10, seven arguments). For item
// events that carry an attribute name (100, 200, 300 under the item class)
// it reads the name when the callback starts, runs the test's action, and
// reads the name again afterwards: a name that did not outlive the action
// shows as a different second reading (and natively as an ASan report).
// Events are recorded before the action runs, so a nested event stands after
// the one that caused it.
#pragma once

#include "tools/hostlib/host_object.h"

#include <functional>
#include <string>
#include <vector>

namespace boundary {

struct Heard {
    const void* dependent = nullptr;
    bool guidNull = true;
    Guid classGuid{};
    int32_t kind = 0, event = 0, param = 0, len = 0;
    uintptr_t ptr = 0;
    bool hasName = false;
    std::string nameBefore, nameAfter; // the name, before and after the action
};

class ActingViewer : public hostlib::HostObject {
public:
    ActingViewer(hostlib::EventLog& log, const std::string& label);

    // Runs inside every callback; the index is that of the record in heard().
    std::function<void(const Heard&, size_t index)> action;

    const std::vector<Heard>& heard() const { return heard_; }
    // The callbacks of one kind, as "event:name" ("event" alone without a name).
    std::vector<std::string> events(int32_t kind = 1000) const;

private:
    std::vector<Heard> heard_;
};

} // namespace boundary
