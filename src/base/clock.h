// The one clock of the program. Local-time texts and the monotonic idle clock both come from
// here, so that tests can set the date and move time forward.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cv::clock {

using Monotonic = std::chrono::steady_clock::time_point;

// Current local time as YYYY-MM-DD HH:MM:SS.
std::string now();
// Today's local date as YYYY-MM-DD.
std::string today();
// The local date `days` days before today, as YYYY-MM-DD.
std::string daysBeforeToday(int days);
// The local time `seconds` before now, as YYYY-MM-DD HH:MM:SS.
std::string secondsBeforeNow(int64_t seconds);
// A point on the monotonic clock, for idle times.
Monotonic monotonic();
// Milliseconds since the epoch on the wall clock, moved by advanceMonotonic too: idle times
// that several processes compare, which share no monotonic clock.
int64_t sharedMilliseconds();

// Test control: pin the wall clock to a local time text (YYYY-MM-DD HH:MM:SS), or release it
// with std::nullopt; advance the monotonic clock by an offset.
void setFixedNow(std::optional<std::string> localTime);
void advanceMonotonic(std::chrono::seconds by);

} // namespace cv::clock
