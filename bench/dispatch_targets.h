// bench/dispatch_targets: the objects the dispatch round trip is timed on.
//
// They live in a translation unit of their own and are handed out through
// functions, so the timed code sees only interface pointers and the compiler
// cannot inline or devirtualise the calls.
#pragma once

#include "api/kop/dispatch.h"

#include <cstdint>

namespace hbench {

// The reference: one virtual operation with two 32-bit arguments.
class PairOperation {
public:
    virtual int32_t combine(int32_t a, int32_t b) = 0;

protected:
    ~PairOperation() = default;
};

// A dispatch object whose switch has the shape of the component's message
// table (fourteen messages from 100 to 1200); message 420 reads two 32-bit
// arguments and answers the same combination as the reference.
DispatchObject* tableObject();
PairOperation* pairOperation();

constexpr int32_t kPairMessage = 420;

} // namespace hbench
