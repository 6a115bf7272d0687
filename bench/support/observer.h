// bench/support/observer: the plain observer that notifyViewers is compared
// with, one virtual call with the viewer callback's seven arguments.
//
// Made in its own translation unit and handed out by a function, so the
// compiler sees only the interface where the observers are called and cannot
// devirtualise or inline the calls.
#pragma once

#include "api/kop/guid.h"

#include <cstdint>
#include <memory>

namespace hbench {

class Observer {
public:
    virtual ~Observer() = default;
    virtual int32_t onEvent(void* sender, const Guid* classguid, int32_t kind, int32_t event,
                            int32_t param, void* ptr, int32_t len) = 0;
};

// An observer that adds up what it is told.
std::unique_ptr<Observer> makeCountingObserver();

} // namespace hbench
