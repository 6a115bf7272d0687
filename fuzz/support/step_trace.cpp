// fuzz/support/step_trace: renders the steps of one input as text.
#include "fuzz/support/step_trace.h"

std::string StepTrace::render() const {
    std::string out;
    for (const Step& s : steps) {
        out += s.label;
        if (s.value != kNone)
            out += std::to_string(s.value);
        out += s.suffix;
    }
    return out;
}
