// Login sessions: random tokens kept in memory, each ending after 24 idle hours on the
// monotonic clock, on logout, or when its account is disabled.
#pragma once

#include "auth/login_throttle.h"
#include "base/clock.h"
#include "base/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace cv::auth {

struct Session {
  std::string Username;
  std::string Role;
  clock::Monotonic LoginAt;
  clock::Monotonic LastSeen;
  std::string Network; // the station a login through the network is bound to; empty on this PC
};

class Service {
public:
  // A new 64-hex-character token for the account, or "生成登录凭证失败，请重试". A login through
  // the network names its station's address in `network`, and its token is good only for
  // requests through the network from there.
  Result<std::string> Issue(const std::string& username, const std::string& role,
                            const std::string& network = "");
  // A copy of the live session of `token` when the request comes the way the login came: through
  // the network from the same station (`network`), or on this PC (empty). Accepting it starts its
  // idle time again.
  std::optional<Session> Validate(const std::string& token, const std::string& network = "");
  void Revoke(const std::string& token);
  void RevokeUser(const std::string& username);

  // The wrong passwords counted per user name.
  LoginThrottle& Throttle() { return throttle_; }

private:
  void pruneLocked(clock::Monotonic now);

  std::mutex mu_;
  std::unordered_map<std::string, Session> sessions_;
  LoginThrottle throttle_;
};

} // namespace cv::auth
