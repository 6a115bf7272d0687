// tools/kophost/common/command_bound: the hard bound on a whole command
// (--time): a deadline on the steady clock, process-wide, that no child
// process is waited for past (child_process.h stops it there).
//
// What the command does when the bound comes is its own: validate reports
// the checks that ended and names the rest, explore reports what it found and
// writes it unshrunk when shrinking did not end, run ends with the calls in
// flight. No bound set: secondsToBound() is infinite.
#pragma once

namespace kophost {

// The bound is `seconds` from now; 0 or less: none.
void setCommandBound(double seconds);
double commandBoundSeconds(); // as set; 0: none
double secondsToBound();      // <= 0 once reached
bool boundReached();

} // namespace kophost
