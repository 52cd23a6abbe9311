#include "auth/sessions.h"

#include <algorithm>
#include <sodium.h>
#include <vector>

namespace cv::auth {
namespace {

constexpr auto kIdleLimit = std::chrono::hours(24);

bool expired(const Session& s, clock::Monotonic now) {
  return now - s.LastSeen > kIdleLimit;
}

// `n` random bytes as lower-case hex, or nullopt when the library cannot start.
std::optional<std::string> randomHex(size_t n) {
  if (sodium_init() < 0) return std::nullopt;
  std::vector<unsigned char> bytes(n);
  randombytes_buf(bytes.data(), n);
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), n);
  hex.pop_back();
  return hex;
}

// The local time of a monotonic point, given the wall and monotonic clocks read together.
std::string wallTimeOf(clock::Monotonic at, clock::Monotonic now) {
  return clock::secondsBeforeNow(std::chrono::floor<std::chrono::seconds>(now - at).count());
}

} // namespace

Result<std::string> Service::Issue(const std::string& username, const std::string& role,
                                   const std::string& station) {
  const auto token = randomHex(32);
  const auto key = randomHex(8);
  if (!token || !key) return failure("生成登录凭证失败，请重试");
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  pruneLocked(now);
  sessions_[*token] = Session{username, role, station, now, now, *key};
  return *token;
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

std::optional<std::string> Service::RevokeKey(const std::string& key) {
  std::lock_guard lock(mu_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->second.Key != key) continue;
    std::string username = it->second.Username;
    sessions_.erase(it);
    return username;
  }
  return std::nullopt;
}

std::vector<LoginView> Service::List(const std::string& token) {
  const auto now = clock::monotonic();
  std::vector<Session> live;
  std::string currentKey;
  {
    std::lock_guard lock(mu_);
    pruneLocked(now);
    for (const auto& [t, session] : sessions_)
      live.push_back(session);
    if (auto it = sessions_.find(token); it != sessions_.end()) currentKey = it->second.Key;
  }
  std::sort(live.begin(), live.end(),
            [](const Session& a, const Session& b) { return a.LoginAt < b.LoginAt; });
  std::vector<LoginView> out;
  for (const auto& s : live)
    out.push_back({s.Key, s.Username, s.Role, s.Station.empty() ? "127.0.0.1" : s.Station,
                   wallTimeOf(s.LoginAt, now), wallTimeOf(s.LastSeen, now), s.Key == currentKey});
  return out;
}

void Service::pruneLocked(clock::Monotonic now) {
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
}

} // namespace cv::auth
