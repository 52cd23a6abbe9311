/*
 * Issues, checks, lists and revokes logins, kept in the sessions_ map or, when shared_ is not
 * empty, in the login_session table. Each public method picks the store by that test, and mu_
 * guards the map. The map's times are monotonic, while the table holds clock::sharedMilliseconds
 * values that sessionOf converts on reading. Issue makes a secret token for the client and a
 * separate key, by which List shows a login and RevokeKey ends it without the token. Validate
 * slides the idle limit forward.
 */
#include "auth/sessions.h"

#include <algorithm>
#include <sodium.h>
#include <vector>

namespace cv::auth {
namespace {

constexpr auto kIdleLimit = std::chrono::hours(24);
constexpr int64_t kIdleLimitMs = std::chrono::milliseconds(kIdleLimit).count();
// A shared login's last request is written again only this long after the one before, so that
// requests do not each cost a write; the idle limit is that much less exact.
constexpr int64_t kTouchEveryMs = 60'000;

// ?6 fills both login_at and last_seen, so a new login starts its idle time at the moment of
// login.
constexpr const char* kInsertLogin = R"(
INSERT INTO login_session(token_hash, login_key, username, role, station, login_at, last_seen)
VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6))";

// The strict comparison agrees with validateShared and kListLogins: a row idle for exactly 24
// hours still counts as live.
constexpr const char* kPruneLogins = R"(
DELETE FROM login_session
WHERE last_seen < ?)";

constexpr const char* kSelectLogin = R"(
SELECT username, role, station, login_at, last_seen, login_key
FROM login_session
WHERE token_hash = ?)";

constexpr const char* kTouchLogin = R"(
UPDATE login_session
SET last_seen = ?
WHERE token_hash = ?)";

constexpr const char* kDeleteLogin = R"(
DELETE FROM login_session
WHERE token_hash = ?)";

constexpr const char* kDeleteUserLogins = R"(
DELETE FROM login_session
WHERE username = ?)";

constexpr const char* kSelectKeyUser = R"(
SELECT username
FROM login_session
WHERE login_key = ?)";

constexpr const char* kDeleteKey = R"(
DELETE FROM login_session
WHERE login_key = ?)";

constexpr const char* kListLogins = R"(
SELECT username, role, station, login_at, last_seen, login_key
FROM login_session
WHERE last_seen >= ?
ORDER BY login_at, login_key)";

bool expired(const Session& s, clock::Monotonic now) {
  return now - s.LastSeen > kIdleLimit;
}

// `n` random bytes as lower-case hex, or nullopt when the library cannot start.
std::optional<std::string> randomHex(size_t n) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return std::nullopt;
  std::vector<unsigned char> bytes(n);
  randombytes_buf(bytes.data(), n);
  // sodium_bin2hex also writes a terminating zero, hence one character more than the digits,
  // dropped again by pop_back. 32 bytes end as 64 characters.
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), n);
  hex.pop_back();
  return hex;
}

// The token as the database keeps it: a hash, so that the table gives no login away.
std::string tokenHash(const std::string& token) {
  unsigned char digest[32];
  // No key or salt goes in: rows are found by this hash, so the same token must give the same text
  // each time.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  std::string hex(sizeof digest * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
  hex.pop_back();
  return hex;
}

// A row of kSelectLogin or kListLogins as a Session, its times placed on this process's
// monotonic clock, where `nowMs` is `now`.
Session sessionOf(const Json& row, int64_t nowMs, clock::Monotonic now) {
  // Only the age is carried over, since the two clocks have unrelated origins. With nowMs 100000
  // and a column of 40000, the result is 60 seconds before `now`.
  auto at = [&](const char* column) {
    return now - std::chrono::milliseconds(nowMs - row[column].get<int64_t>());
  };
  return Session{row["username"], row["role"],     row["station"],
                 at("login_at"),  at("last_seen"), row["login_key"]};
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
  if (!shared_.empty()) return issueShared(*token, *key, username, role, station);
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  // Sweeping at each login removes sessions whose clients never came back, which Validate would
  // not meet again.
  pruneLocked(now);
  sessions_[*token] = Session{username, role, station, now, now, *key};
  return *token;
}

Result<std::string> Service::issueShared(const std::string& token, const std::string& key,
                                         const std::string& username, const std::string& role,
                                         const std::string& station) {
  const int64_t now = clock::sharedMilliseconds();
  auto db = sharedConn();
  if (!db) return failure("生成登录凭证失败，请重试");
  // A failed sweep may be ignored because validateShared and List test the age themselves. The
  // insert below may not fail, as a token without a row would never validate.
  CV_IGNORE(db->exec(kPruneLogins, now - kIdleLimitMs));
  if (!db->exec(kInsertLogin, tokenHash(token), key, username, role, station, now))
    return failure("生成登录凭证失败，请重试");
  return token;
}

std::optional<Session> Service::Validate(const std::string& token, const std::string& station) {
  if (token.empty()) return std::nullopt;
  if (!shared_.empty()) return validateShared(token, station);
  const auto now = clock::monotonic();
  std::lock_guard lock(mu_);
  auto it = sessions_.find(token);
  // A token presented from another station gets the same answer as an unknown one, and its session
  // is neither extended nor removed.
  if (it == sessions_.end() || it->second.Station != station) return std::nullopt;
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.LastSeen = now;
  return it->second;
}

std::optional<Session> Service::validateShared(const std::string& token,
                                               const std::string& station) {
  const std::string hash = tokenHash(token);
  const int64_t now = clock::sharedMilliseconds();
  auto db = sharedConn();
  if (!db) return std::nullopt;
  const auto found = db->queryOne(kSelectLogin, hash);
  // The first test catches a failed query, the second a missing row; both refuse the login.
  if (!found || !*found || (**found)["station"] != station) return std::nullopt;
  Json row = **found;
  const int64_t lastSeen = row["last_seen"].get<int64_t>();
  if (now - lastSeen > kIdleLimitMs) {
    CV_IGNORE(db->exec(kDeleteLogin, hash));
    return std::nullopt;
  }
  // With last_seen at 0 s, a request at 59 s writes nothing and one at 60 s does. A login can
  // therefore expire up to a minute short of 24 hours after its last request, never later than
  // that limit.
  if (now - lastSeen >= kTouchEveryMs) {
    CV_IGNORE(db->exec(kTouchLogin, now, hash));
    row["last_seen"] = now;
  }
  return sessionOf(row, now, clock::monotonic());
}

void Service::Revoke(const std::string& token) {
  if (!shared_.empty()) {
    if (auto db = sharedConn()) CV_IGNORE(db->exec(kDeleteLogin, tokenHash(token)));
    return;
  }
  std::lock_guard lock(mu_);
  sessions_.erase(token);
}

void Service::RevokeUser(const std::string& username) {
  if (!shared_.empty()) {
    if (auto db = sharedConn()) CV_IGNORE(db->exec(kDeleteUserLogins, username));
    return;
  }
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.Username == username; });
}

std::optional<std::string> Service::RevokeKey(const std::string& key) {
  if (!shared_.empty()) {
    auto db = sharedConn();
    if (!db) return std::nullopt;
    // The user name is read before the delete, which would take it away. If the row vanishes
    // between the two statements, rowsAffected is 0 and the caller is told nothing was revoked.
    const auto row = db->queryOne(kSelectKeyUser, key);
    if (!row || !*row) return std::nullopt;
    const auto removed = db->exec(kDeleteKey, key);
    if (!removed || removed->rowsAffected == 0) return std::nullopt;
    return (**row)["username"].get<std::string>();
  }
  std::lock_guard lock(mu_);
  // The map is keyed by token, so finding a key means walking it. The name is copied out before
  // erase destroys the session holding it.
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
  if (!shared_.empty()) {
    const int64_t nowMs = clock::sharedMilliseconds();
    auto db = sharedConn();
    if (const auto rows =
            db ? db->queryMaps(kListLogins, nowMs - kIdleLimitMs) : Result<Json>(Json::array()))
      for (const Json& row : *rows)
        live.push_back(sessionOf(row, nowMs, now));
    // If the token has no row, currentKey stays empty and no login is marked as the current one,
    // since issued keys are 16 hex digits.
    if (const auto row = db ? db->queryOne(kSelectLogin, tokenHash(token))
                            : Result<std::optional<Json>>(std::nullopt);
        row && *row)
      currentKey = (**row)["login_key"].get<std::string>();
  } else {
    std::lock_guard lock(mu_);
    pruneLocked(now);
    for (const auto& [t, session] : sessions_)
      live.push_back(session);
    if (auto it = sessions_.find(token); it != sessions_.end()) currentKey = it->second.Key;
  }
  // Being stable, the sort keeps the query's login_key order among shared logins of the same
  // millisecond.
  std::stable_sort(live.begin(), live.end(),
                   [](const Session& a, const Session& b) { return a.LoginAt < b.LoginAt; });
  std::vector<LoginView> out;
  for (const auto& s : live)
    out.push_back({s.Key, s.Username, s.Role, s.Station.empty() ? "127.0.0.1" : s.Station,
                   wallTimeOf(s.LoginAt, now), wallTimeOf(s.LastSeen, now), s.Key == currentKey});
  return out;
}

std::optional<Conn> Service::sharedConn() {
  // openMu_ makes concurrent first callers open one connection between them. A failed open leaves
  // direct_ unset, so the next call tries again.
  std::lock_guard lock(openMu_);
  if (!direct_) {
    auto opened = DirectConnection::open(shared_, false);
    if (!opened) return std::nullopt;
    direct_ = std::move(*opened);
  }
  return direct_->conn();
}

// The caller must hold mu_, as Issue and List do.
void Service::pruneLocked(clock::Monotonic now) {
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
}

} // namespace cv::auth
