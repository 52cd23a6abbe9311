// Login sessions: random tokens, each ending after 24 idle hours, on logout, or when its
// account is disabled. Kept in memory on the monotonic clock; on a database that several
// program servers share, in its table login_session (token hashes only) on the wall clock, so
// that a login on one server is valid on the others.
#pragma once

#include "auth/login_throttle.h"
#include "base/clock.h"
#include "base/result.h"
#include "storage/direct_connection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cv::auth {

struct Session {
  std::string Username;
  std::string Role;
  std::string Station; // the client address of a login from the network; empty on this PC
  clock::Monotonic LoginAt;
  clock::Monotonic LastSeen;
  std::string Key; // names the login to an administrator without giving away its token
};

// A live login as the administrator's list shows it: the station's address (127.0.0.1 for this
// PC), times as local-time texts.
struct LoginView {
  std::string key, username, role, station, login_at, last_seen;
  bool current = false; // the login of the token the list was asked with
};

class Service {
public:
  // Logins in memory; with the address of a `shared` database, in its login_session.
  explicit Service(std::string shared = "") : shared_(std::move(shared)) {}

  // A new 64-hex-character token for the account, or "生成登录凭证失败，请重试". A login from
  // the network names its `station`, and its token is good only for requests from there.
  Result<std::string> Issue(const std::string& username, const std::string& role,
                            const std::string& station = "");
  // A copy of the live session of `token` when the request comes from the login's own station
  // (empty: this PC); accepting it starts its idle time again.
  std::optional<Session> Validate(const std::string& token, const std::string& station = "");
  void Revoke(const std::string& token);
  void RevokeUser(const std::string& username);
  // Ends the login named `key` and gives its user name; nullopt when there is no such login.
  std::optional<std::string> RevokeKey(const std::string& key);
  // The live logins, the earliest first; the one of `token` is marked current.
  std::vector<LoginView> List(const std::string& token);

  // The wrong passwords counted per user name.
  LoginThrottle& Throttle() { return throttle_; }
  // The wrong PINs of the quick switch, counted per user name apart from the passwords, so
  // that guessing a colleague's PIN cannot lock that colleague's password out.
  LoginThrottle& PinThrottle() { return pinThrottle_; }

private:
  void pruneLocked(clock::Monotonic now);
  // The forms over login_session.
  Result<std::string> issueShared(const std::string& token, const std::string& key,
                                  const std::string& username, const std::string& role,
                                  const std::string& station);
  std::optional<Session> validateShared(const std::string& token, const std::string& station);

  // The shared logins' own connection, opened on first use: a login check never waits behind
  // the server's transactions (nor holds up the reading of every request behind them).
  std::optional<Conn> sharedConn();

  const std::string shared_;
  std::mutex openMu_;
  std::unique_ptr<DirectConnection> direct_; // guarded by openMu_ until opened
  std::mutex mu_;
  std::unordered_map<std::string, Session> sessions_;
  LoginThrottle throttle_;
  LoginThrottle pinThrottle_;
};

} // namespace cv::auth
