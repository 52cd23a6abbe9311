// The quick switch at a shared PC (a PIN per account, kept as a password hash in sys_user_pin)
// and the administrator's view of the live logins.
#include "areas/users/users.h"

#include "auth/password.h"
#include "auth/rights.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "http/decode.h"

namespace cv::users {
namespace {

struct pinReq {
  std::string pin;
};
CV_REQUEST_FIELDS(pinReq, pin)

struct switchReq {
  std::string username, pin;
};
CV_REQUEST_FIELDS(switchReq, username, pin)

// A PIN wrong this many times in a row is cleared: a 4-digit PIN would otherwise fall to one
// slow guess after another. The account still logs in with its password and sets a new PIN.
constexpr int64_t kWrongPinsBeforeClearing = 10;

constexpr const char* kSavePin = R"(
INSERT INTO sys_user_pin(user_id, pin, failed_count, updated_at)
SELECT id, ?, 0, ?
FROM sys_user
WHERE username = ?
ON CONFLICT(user_id) DO UPDATE
SET pin = excluded.pin, failed_count = 0, updated_at = excluded.updated_at)";

constexpr const char* kSelectPinLogin = R"(
SELECT u.id, u.role, u.status, p.pin
FROM sys_user AS u
JOIN sys_user_pin AS p ON p.user_id = u.id
WHERE u.username = ?)";

constexpr const char* kCountWrongPin = R"(
UPDATE sys_user_pin
SET failed_count = failed_count + 1
WHERE user_id = ?)";

constexpr const char* kClearWornPin = R"(
DELETE FROM sys_user_pin
WHERE user_id = ?
  AND failed_count >= ?)";

constexpr const char* kResetWrongPins = R"(
UPDATE sys_user_pin
SET failed_count = 0
WHERE user_id = ?)";

constexpr const char* kSelectPinUsers = R"(
SELECT u.username, u.role
FROM sys_user AS u
JOIN sys_user_pin AS p ON p.user_id = u.id
WHERE u.status = 1
ORDER BY u.id)";

bool validPin(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

// Counts a wrong PIN against the name (or station) and against the account's PIN.
void pinFailed(Handler& h, const std::string& counted, int64_t userId) {
  h.Auth.PinThrottle().failed(counted);
  CV_IGNORE(h.DB.DB().exec(kCountWrongPin, userId));
  CV_IGNORE(h.DB.DB().exec(kClearWornPin, userId, kWrongPinsBeforeClearing));
}

} // namespace

Reply setOwnPin(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<pinReq>(r));
  if (!validPin(req.pin)) return fail("PIN 须为 4 到 6 位数字");
  CV_TRY_PREFIX("设置PIN失败：",
                h.DB.DB().exec(kSavePin, auth::HashPassword(r.cv_username, req.pin), clock::now(),
                               r.cv_username));
  logAction(h.DB, r.cv_actor, "用户管理", "设置PIN", r.cv_username, "用户设置了快速切换PIN");
  return ok(message("PIN 已设置"));
}

Reply listPinUsers(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectPinUsers));
  for (auto& row : rows)
    row["role_name"] = auth::roleName(toStr(row["role"]));
  return ok({{"list", std::move(rows)}});
}

// Like the login, but with the PIN and from a station where someone is logged in: the
// caller's login ends once the new one is issued.
Reply switchUser(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<switchReq>(r, "请输入用户名和PIN"));
  const std::string username = trimmed(req.username);
  if (username.empty() || req.pin.empty()) return fail("请输入用户名和PIN");
  const std::string counted = throttleKey(r, username);
  if (const int64_t wait = h.Auth.PinThrottle().secondsToWait(counted); wait > 0)
    return fail("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试");
  auto row = CV_TRY(h.DB.DB().queryOne(kSelectPinLogin, username));
  if (!row) {
    auth::VerifyNothing(req.pin);
    h.Auth.PinThrottle().failed(counted);
    return fail("用户名或PIN不正确");
  }
  const int64_t userId = toInt((*row)["id"]);
  if (!auth::VerifyPassword(toStr((*row)["pin"]), username, req.pin)) {
    pinFailed(h, counted, userId);
    return fail("用户名或PIN不正确");
  }
  h.Auth.PinThrottle().succeeded(counted);
  CV_IGNORE(h.DB.DB().exec(kResetWrongPins, userId));
  if (toInt((*row)["status"]) != 1) return fail("账号已被禁用，请联系管理员");
  const std::string role = toStr((*row)["role"]);
  const std::string token = CV_TRY(h.Auth.Issue(username, role, r.cv_station));
  h.Auth.Revoke(r.token);
  logAction(h.DB, auth::actorName(username), "登录", "切换用户", username,
            "从 " + r.cv_username + " 切换登录");
  return ok({{"token", token}, {"username", username}, {"role", role}});
}

Reply listLogins(Handler& h, Request& r) {
  Json list = Json::array();
  for (const auto& l : h.Auth.List(r.token))
    list.push_back({{"key", l.key},
                    {"username", l.username},
                    {"role", l.role},
                    {"role_name", auth::roleName(l.role)},
                    {"station", l.station},
                    {"login_at", l.login_at},
                    {"last_seen", l.last_seen},
                    {"current", l.current}});
  return ok({{"list", std::move(list)}});
}

Reply endLogin(Handler& h, Request& r) {
  const std::string key = r.params["key"];
  const auto username = h.Auth.RevokeKey(key);
  if (!username) return fail("该登录已结束");
  logAction(h.DB, r.cv_actor, "用户管理", "结束登录", *username, "管理员结束了该账号的一个登录");
  return ok(message("登录已结束"));
}

} // namespace cv::users
