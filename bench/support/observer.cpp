// bench/support/observer: the counting observer (see observer.h).
#include "bench/support/observer.h"

namespace hbench {
namespace {

// Each call adds kind and event to a 64-bit sum and answers 1, so kind 1000 with event 300 adds
// 1300 and no call is without effect.
class CountingObserver final : public Observer {
public:
    int32_t onEvent(void*, const Guid*, int32_t kind, int32_t event, int32_t, void*,
                    int32_t) override {
        seen += kind + event;
        return 1;
    }
    int64_t seen = 0;
};

} // namespace

std::unique_ptr<Observer> makeCountingObserver() {
    return std::make_unique<CountingObserver>();
}

} // namespace hbench
