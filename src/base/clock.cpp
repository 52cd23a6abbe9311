/*
 * Gives out local-time texts, a monotonic time point and wall-clock milliseconds, each open to
 * test control. The texts start from localNow, which prefers the pinned time; the other two ignore
 * it and add one shared offset. So pinning a date moves no idle time, and advancing the offset
 * changes no text.
 */
#include "base/clock.h"

#include "platform/os.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace cv::clock {
namespace {

std::mutex fixedMu;
std::optional<std::tm> fixedTime; // guarded by fixedMu
std::atomic<int64_t> monotonicOffsetSeconds{0};

std::tm localNow() {
  {
    std::lock_guard lock(fixedMu);
    if (fixedTime) return *fixedTime;
  }
  return platform::localTime(std::time(nullptr));
}

std::string formatDate(const std::tm& tm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string formatTime(const std::tm& tm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

} // namespace

std::string now() {
  return formatTime(localNow());
}

std::string secondsBeforeNow(int64_t seconds) {
  std::tm tm = localNow();
  // The field may go negative: 10:30:00 less 90 seconds holds -90, which mktime turns into
  // 10:28:30.
  tm.tm_sec -= static_cast<int>(seconds);
  // With -1 mktime works out daylight saving for the earlier time; the flag kept from now could
  // shift it by an hour.
  tm.tm_isdst = -1;
  std::mktime(&tm); // normalises the seconds back into a real time
  return formatTime(tm);
}

std::string today() {
  return formatDate(localNow());
}

std::string daysBeforeToday(int days) {
  std::tm tm = localNow();
  // 2 March 2026 less 3 days holds day -1, which becomes 27 February.
  tm.tm_mday -= days;
  tm.tm_hour = 12; // noon keeps the date right across daylight-saving changes
  tm.tm_isdst = -1;
  std::mktime(&tm); // normalises the day of month into a real date
  return formatDate(tm);
}

Monotonic monotonic() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(monotonicOffsetSeconds.load());
}

int64_t sharedMilliseconds() {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() +
         monotonicOffsetSeconds.load() * 1000;
}

void setFixedNow(std::optional<std::string> localTime) {
  std::lock_guard lock(fixedMu);
  if (!localTime) {
    fixedTime.reset();
    return;
  }
  // Zeroed first, so a text with a date alone pins midnight.
  std::tm tm{};
  std::sscanf(localTime->c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  fixedTime = tm;
}

void advanceMonotonic(std::chrono::seconds by) {
  monotonicOffsetSeconds += by.count();
}

} // namespace cv::clock
