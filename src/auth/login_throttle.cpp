/*
 * Counts failed logins per user name and makes a name wait once it has too many. The map is shared
 * between requests and guarded by mu_. Login asks for the wait first, then reports the outcome.
 */
#include "auth/login_throttle.h"

namespace cv::auth {

int64_t LoginThrottle::secondsToWait(const std::string& username) {
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  auto it = failures_.find(username);
  if (it == failures_.end() || it->second.waitUntil <= now) return 0;
  const auto left = it->second.waitUntil - now;
  // Rounds up, so 19.2 seconds left reads as 20 and a running wait never as 0.
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

void LoginThrottle::failed(const std::string& username) {
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  if (failures_.size() >= kMaxNames && !failures_.count(username))
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.waitUntil <= now; });
  if (failures_.size() >= kMaxNames) return;
  Failures& f = failures_[username];
  // The count stays after a wait ends, so one more failure starts the next wait at once.
  if (++f.count >= kFailuresBeforeWait) f.waitUntil = now + kWait;
}

void LoginThrottle::succeeded(const std::string& username) {
  std::lock_guard lock(mu_);
  failures_.erase(username);
}

} // namespace cv::auth
