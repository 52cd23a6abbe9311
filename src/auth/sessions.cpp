#include "auth/sessions.h"

#include <sodium.h>

namespace cv::auth {
namespace {

constexpr auto kIdleLimit = std::chrono::hours(24);

bool expired(const Session& s, clock::Monotonic now) {
  return now - s.LastSeen > kIdleLimit;
}

} // namespace

Result<std::string> Service::Issue(const std::string& username, const std::string& role,
                                   const std::string& station) {
  if (sodium_init() < 0) return failure("生成登录凭证失败，请重试");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  pruneLocked(now);
  sessions_[hex] = Session{username, role, station, now, now};
  return std::string(hex);
}

std::optional<Session> Service::Validate(const std::string& token, const std::string& station) {
  if (token.empty()) return std::nullopt;
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  auto it = sessions_.find(token);
  if (it == sessions_.end() || it->second.Station != station) return std::nullopt;
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.LastSeen = now;
  return it->second;
}

void Service::Revoke(const std::string& token) {
  std::lock_guard lock(mu_);
  sessions_.erase(token);
}

void Service::RevokeUser(const std::string& username) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.Username == username; });
}

void Service::pruneLocked(clock::Monotonic now) {
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
}

} // namespace cv::auth
