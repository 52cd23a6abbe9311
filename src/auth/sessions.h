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
  std::string Station; // the client address of a login from the network; empty on this PC
  clock::Monotonic LoginAt;
  clock::Monotonic LastSeen;
};

class Service {
public:
  // A new 64-hex-character token for the account, or "生成登录凭证失败，请重试". A login from
  // the network names its `station`, and its token is good only for requests from there.
  Result<std::string> Issue(const std::string& username, const std::string& role,
                            const std::string& station = "");
  // A copy of the live session of `token` when the request comes from the login's own station
  // (empty: this PC); accepting it starts its idle time again.
  std::optional<Session> Validate(const std::string& token, const std::string& station = "");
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
