// tests/boundary/support/acting_viewer: recording, acting viewer callbacks.
#include "tests/boundary/support/acting_viewer.h"

#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

namespace boundary {

using hostlib::ArgKind;
using hostlib::HostCall;
using hostlib::ResultKind;

// The message handler captures this, so a viewer must keep its address for as long as it can be
// called. ModuleTest holds viewers by unique_ptr for that reason.
ActingViewer::ActingViewer(hostlib::EventLog& log, const std::string& label)
    : HostObject(log, label, "viewer") {
    define(10, "viewerCallback",
           {ArgKind::Ptr, ArgKind::GuidPtr, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Ptr,
            ArgKind::Int},
           ResultKind::None, [this](HostCall& c) {
               Heard h;
               h.dependent = c.ptrArg(0);
               const Guid* g = c.guidPtrArg(1);
               h.guidNull = g == nullptr;
               if (g != nullptr)
                   h.classGuid = *g;
               h.kind = c.intArg(2);
               h.event = c.intArg(3);
               h.param = c.intArg(4);
               // Kept as a number because the argument is a string only for some events. It is
               // read as text below only once hasName has confirmed kind, class and event.
               h.ptr = reinterpret_cast<uintptr_t>(c.ptrArg(5));
               h.len = c.intArg(6);
               const auto* name = c.ptrArg<const char16_t>(5);
               h.hasName = h.kind == 1000 && !h.guidNull &&
                           h.classGuid == hostlib::kCfgItemClassGuid &&
                           (h.event == 100 || h.event == 200 || h.event == 300) && name != nullptr;
               if (h.hasName) {
                   h.nameBefore = hostlib::toUtf8(name);
                   // Puts the text into the log in place of the address, so expected lines can
                   // contain "Accent".
                   c.setLoggedArg(5, hostlib::Value::string(name));
               }
               heard_.push_back(h);
               const size_t index = heard_.size() - 1;
               // A copy: the action may make the dependent call this viewer
               // again, which grows the record.
               if (action)
                   action(Heard(heard_[index]), index);
               // Looked up by index again, since a nested callback may have grown the vector and
               // moved its records.
               if (h.hasName)
                   heard_[index].nameAfter = hostlib::toUtf8(name);
           });
}

std::vector<std::string> ActingViewer::events(int32_t kind) const {
    // Uses the name as first read, giving for example 200:Accent.
    std::vector<std::string> out;
    for (const Heard& h : heard_)
        if (h.kind == kind)
            out.push_back(std::to_string(h.event) + (h.hasName ? ":" + h.nameBefore : ""));
    return out;
}

} // namespace boundary
