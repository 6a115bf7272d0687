// fuzz/support/step_trace: the steps of one fuzz input, for the message of a
// broken invariant.
//
// A harness notes every step it takes; the text is needed only when an
// invariant breaks, so a step is kept as a fixed-size record (a static label,
// a number and a static suffix) and rendered once, on failure. Building the
// text step by step cost the targets more than the code they drive. One
// instance serves every input of a process (cleared at the start of each),
// so its storage grows once instead of for every input. Labels and suffixes
// must be string literals (or otherwise outlive the trace).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StepTrace {
public:
    // What a step without a number shows.
    static constexpr int64_t kNone = INT64_MIN;

    void clear() { steps.clear(); }
    void add(const char* label, int64_t value = kNone, const char* suffix = "") {
        steps.push_back(Step{label, value, suffix});
    }
    // Every step in order: label, number, suffix.
    std::string render() const;

private:
    struct Step {
        const char* label;
        int64_t value;
        const char* suffix;
    };
    std::vector<Step> steps;
};
