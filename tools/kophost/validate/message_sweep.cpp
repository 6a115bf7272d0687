// tools/kophost/validate/message_sweep: the numbers, the calls, the findings as text.
#include "tools/kophost/validate/message_sweep.h"

#include <algorithm>
#include <climits>

namespace kophost {

using namespace hostlib;

namespace {

// The end of the dense range. The same bound splits numbers into in-range and beyond in
// sweepNumbers, in the summary note and in sweepFailures, so all three change together with it.
constexpr int32_t kLastSwept = 0xFFFF;

// Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
// 1234,567 and then 1,234,567. Up to three digits stay as they are.
std::string numberText(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// "answered 1 and changed the result slot"
std::string whatItDid(const SweepFinding& f) {
    // A finding exists only when at least one of these three holds, so the text is not empty for
    // entries of SweepResult::wrong.
    std::vector<std::string> parts;
    if (f.handled != 0)
        parts.push_back("answered " + std::to_string(f.handled));
    if (f.slotWritten)
        parts.push_back("changed the result slot");
    if (f.espDelta != 0)
        parts.push_back("moved the stack pointer by " + std::to_string(f.espDelta) + " bytes");
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : " and ") + p;
    return out;
}

} // namespace

std::vector<int32_t> sweepNumbers(const std::vector<int32_t>& known) {
    // A sorted copy, because binary_search needs the order and the caller's list must stay as it
    // is.
    std::vector<int32_t> own = known;
    std::sort(own.begin(), own.end());
    auto isOwn = [&own](int32_t m) { return std::binary_search(own.begin(), own.end(), m); };
    std::vector<int32_t> out;
    out.reserve(size_t(kLastSwept) + 1 + 8 + 3 * own.size());
    for (int32_t m = 0; m <= kLastSwept; m++)
        if (!isOwn(m))
            out.push_back(m);
    // Beyond the range: negative and huge numbers, and each own number with
    // upper bits set, which a module that looks at 16 bits only takes for it.
    std::vector<int32_t> beyond = {-1, -2, -100, -0x10000, 0x10000, 99999, INT_MAX, INT_MIN};
    // The sums are done unsigned because signed overflow is undefined. An own number 5 gives
    // 65541, -2147483643 and -5.
    for (int32_t m : own) {
        beyond.push_back(int32_t(uint32_t(m) + 0x10000u));
        beyond.push_back(int32_t(uint32_t(m) + 0x80000000u));
        beyond.push_back(int32_t(0u - uint32_t(m)));
    }
    // Derived numbers can coincide with the fixed ones (own number 1 gives -1 again). Sorting
    // brings equals together, which unique needs.
    std::sort(beyond.begin(), beyond.end());
    beyond.erase(std::unique(beyond.begin(), beyond.end()), beyond.end());
    // A derived number can fall back into the dense range, as -1 + 0x10000 = 65535 does, and would
    // then be sent twice; it can also be another of the object's own numbers.
    for (int32_t m : beyond)
        if ((m < 0 || m > kLastSwept) && !isOwn(m))
            out.push_back(m);
    return out;
}

SweepResult sweepUnknownMessages(ModuleCaller& caller, DispatchObject* obj,
                                 const std::string& label, const std::vector<int32_t>& known,
                                 bool everyCall) {
    EventLog& log = caller.log();
    const std::vector<int32_t> numbers = sweepNumbers(known);
    SweepResult r;
    // The sinks wait until the sweep is over, so that the calls that said
    // nothing can be forgotten before anyone saw them.
    if (!everyCall)
        log.holdDelivery(true);
    // Seven zero words, so a callee that reads arguments of a message it does
    // not know reads zeros instead of running off the array. Each call gets
    // them afresh: a module may write into its arguments.
    constexpr int32_t kWords = 7;
    kop::ArgSlot slots[kWords];
    void* params[kWords] = {};
    auto fresh = [&slots, &params] {
        for (int32_t i = 0; i < kWords; i++) {
            slots[i] = kop::ArgSlot();
            params[i] = slots[i].bytes;
        }
    };
    fresh();
    // Prepared once, with 0 in the number's place, and reused for the whole sweep; send gets the
    // real number separately.
    const Event prepared =
        caller.prepare(obj, 0, params, kWords, std::vector<ArgKind>(kWords, ArgKind::Int));
    for (int32_t msg : numbers) {
        // The log's length before the call, so that what this call added can be told apart and
        // dropped.
        const size_t mark = log.size();
        fresh();
        const CallOutcome o =
            caller.send(prepared, obj, msg, ResultKind::Int, true, params, kWords);
        r.sent++;
        SweepFinding f;
        f.msg = msg;
        // sent is already raised, so this is the zero-based index in numbers. sweepFailures relies
        // on it to see which findings were neighbours.
        f.at = r.sent - 1;
        f.handled = o.handled;
        f.slotWritten = !o.untouched();
        f.espDelta = o.espChecked ? o.espDelta : 0;
        // A wrong answer stays in the log. Of the others, a call that added exactly one entry did
        // nothing but be called and is forgotten; more entries mean that the module did something
        // meanwhile.
        if (f.handled != 0 || f.slotWritten || f.espDelta != 0)
            r.wrong.push_back(f);
        else if (!everyCall && log.size() == mark + 1)
            log.forgetFrom(mark);
    }
    const size_t beyond = size_t(std::count_if(numbers.begin(), numbers.end(),
                                               [](int32_t m) { return m < 0 || m > kLastSwept; }));
    log.note("validate",
             "swept " + label + " with " + numberText(r.sent) + " unknown message numbers (0 to " +
                 std::to_string(kLastSwept) + " but its own, and " + std::to_string(beyond) +
                 " beyond): " + numberText(r.wrong.size()) +
                 " answered wrongly (anything but 0 with the result slot untouched)" +
                 (everyCall ? std::string()
                            : "; the calls that said nothing are left out of the trace"));
    if (!everyCall)
        log.holdDelivery(false);
    return r;
}

// Walks the findings in runs from i to j, one text for each run. Runs past the limit are still
// counted, for the closing line.
std::vector<std::string> sweepFailures(const std::string& what, const SweepResult& r,
                                       size_t limit) {
    auto inRange = [](int32_t m) { return m >= 0 && m <= kLastSwept; };
    std::vector<std::string> out;
    size_t shown = 0, total = 0;
    for (size_t i = 0; i < r.wrong.size();) {
        const SweepFinding& f = r.wrong[i];
        size_t j = i + 1;
        // Neighbours in the order sent, not in value: with own number 2500, the findings 2499 and
        // 2501 have adjacent places and stay in one band.
        while (j < r.wrong.size() && r.wrong[j].sameAs(f) &&
               r.wrong[j].at == r.wrong[j - 1].at + 1 && inRange(r.wrong[j].msg) == inRange(f.msg))
            j++;
        total++;
        if (shown < limit) {
            std::string text = what + ": ";
            if (j - i == 1) {
                text += "message " + std::to_string(f.msg) + " " + whatItDid(f) +
                        " (it is not one of its messages)";
            } else if (inRange(f.msg)) {
                const int32_t last = r.wrong[j - 1].msg;
                // Fewer findings than the span holds means that own numbers lie between: 2000 to
                // 2999 without 2500 is 999 findings against 1,000. The 64-bit sum cannot overflow.
                const bool gaps = int64_t(j - i) < int64_t(last) - f.msg + 1;
                text += "messages " + std::to_string(f.msg) + " to " + std::to_string(last) + " (" +
                        numberText(j - i) + " numbers" + (gaps ? ", its own left out" : "") + ") " +
                        whatItDid(f) + " (none is one of its messages)";
            } else {
                constexpr size_t kNamed = 4;
                std::string named;
                for (size_t k = i; k < j && k < i + kNamed; k++)
                    named += (k == i ? "" : ", ") + std::to_string(r.wrong[k].msg);
                text += numberText(j - i) + " messages beyond 0 to " + std::to_string(kLastSwept) +
                        " (" + named + (j - i > kNamed ? ", ..." : "") + ") " + whatItDid(f) +
                        " (none is one of its messages)";
            }
            out.push_back(text);
            shown++;
        }
        i = j;
    }
    // With 12 runs and a limit of 8, this line says 4 more.
    if (total > shown)
        out.push_back(what + ": " + std::to_string(total - shown) +
                      " more unknown message number(s) or band(s) answered wrongly");
    return out;
}

} // namespace kophost
