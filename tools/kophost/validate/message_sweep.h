// tools/kophost/validate/message_sweep: every message number a module object
// does not know, sent to it once.
//
// A module that misbehaves on some band of numbers (a table indexed without a
// bound check, a switch on a truncated number) is found only by sending them
// all: every number from 0 to 65535 that is not one of the object's messages,
// and beyond that range the negative and huge ones and each known number with
// its upper bits set (0x10000 + m, 0x80000000 + m), each with seven zero
// words as arguments. In process a call takes microseconds.
//
// The object must answer 0 and leave the result slot untouched. The event log
// keeps only the calls that say something: an answer, a written slot, a moved
// stack pointer, anything the module did during the call (calls back into the
// host, debug output). Thousands of calls that differ only in their number
// would bury those; a note per object says what was swept instead. With
// everyCall the log keeps every call. A crash or a hang inside a call still
// shows that call in flight, in the report and in the trace.
#pragma once

#include "tools/hostlib/module_call.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kophost {

// One number the object answered wrongly, and how.
struct SweepFinding {
    int32_t msg = 0;
    size_t at = 0; // its place in the order sent (sweepNumbers)
    int32_t handled = 0;
    bool slotWritten = false;
    int32_t espDelta = 0; // the stack pointer's change (i686), 0 when unmoved
    // The same misbehaviour, whatever the number.
    bool sameAs(const SweepFinding& o) const {
        return handled == o.handled && slotWritten == o.slotWritten && espDelta == o.espDelta;
    }
};

struct SweepResult {
    size_t sent = 0;
    std::vector<SweepFinding> wrong; // in the order sent
};

// The numbers the sweep sends to an object whose messages are `known`:
// 0 to 65535 without them, then the ones beyond, each once.
std::vector<int32_t> sweepNumbers(const std::vector<int32_t>& known);

// Sends every number of sweepNumbers(known) to obj; `label` names the object
// in the log's summary note.
SweepResult sweepUnknownMessages(hostlib::ModuleCaller& caller, DispatchObject* obj,
                                 const std::string& label, const std::vector<int32_t>& known,
                                 bool everyCall);

// The findings as failure texts. Numbers of 0 to 65535 sent one after the
// other (the object's own between them are not sent) that misbehaved alike
// are one band: "component: messages 2000 to 2999 (1,000 numbers) answered
// 1 (none is one of its messages)"; those beyond the range that misbehaved
// alike are one text with the first few of them. At most `limit` texts; a
// last one counts the rest.
std::vector<std::string> sweepFailures(const std::string& what, const SweepResult& r,
                                       size_t limit = 8);

} // namespace kophost
