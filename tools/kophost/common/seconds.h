// tools/kophost/common/seconds: time limits on the command line: the range a
// limit may have and its text for a child process's command line.
//
// A limit is kept in milliseconds against a steady clock, so less than a
// millisecond cannot be kept, and more than kMostSeconds would overflow the
// deadlines; the command line refuses both. secondsText() gives
// the shortest decimal text that reads back to the same double (never
// "0.000000" for a small value, as std::to_string would).
#pragma once

#include <charconv>
#include <string>

namespace kophost {

constexpr double kLeastSeconds = 0.001;
constexpr double kMostSeconds = 100'000'000; // about three years

inline std::string secondsText(double seconds) {
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, seconds);
    return std::string(buf, r.ptr);
}

} // namespace kophost
