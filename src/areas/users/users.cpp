#include "areas/users/users.h"

#include "areas/users/login_devices.h"
#include "auth/build_settings.h"
#include "auth/password.h"
#include "auth/rights.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "http/decode.h"

namespace cv::users {
namespace {

struct loginReq {
  std::string username, password;
  std::string device; // the station's mark from an earlier login, if the page kept one
};
CV_REQUEST_FIELDS(loginReq, username, password, device)
CV_REQUEST_RULES(loginReq, secret("username"), secret("password"))

struct changePasswordReq {
  std::string old_password, new_password;
};
CV_REQUEST_FIELDS(changePasswordReq, old_password, new_password)
CV_REQUEST_RULES(changePasswordReq, secret("old_password"), secret("new_password"))

struct createUserReq {
  std::string username, password, role;
};
CV_REQUEST_FIELDS(createUserReq, username, password, role)
CV_REQUEST_RULES(createUserReq, secret("username"), secret("password"))

struct userStatusReq {
  int64_t status = 0;
};
CV_REQUEST_FIELDS(userStatusReq, status)

struct resetPasswordReq {
  std::string new_password;
};
CV_REQUEST_FIELDS(resetPasswordReq, new_password)
CV_REQUEST_RULES(resetPasswordReq, secret("new_password"))

struct userRoleReq {
  std::string role;
};
CV_REQUEST_FIELDS(userRoleReq, role)

bool validUsername(std::string_view s) {
  // The caller has already trimmed the name, so this catches blanks inside it, such as "a b". The
  // limit counts characters, not bytes: 32 Chinese characters pass although they take 96 bytes.
  if (s.empty() || s.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  const size_t n = utf8Length(s);
  return n >= 1 && n <= 32;
}

// Only the plain space is refused; a tab passes. The length is in characters, so a password of six
// Chinese characters (18 bytes) is just long enough.
bool validPassword(std::string_view s) {
  if (s.find(' ') != std::string_view::npos) return false;
  const size_t n = utf8Length(s);
  return n >= 6 && n <= 32;
}

constexpr const char* kAdminExists = R"(
SELECT COUNT(1)
FROM sys_user
WHERE id = 1 OR username = 'admin')";

constexpr const char* kInsertAdmin = R"(
INSERT INTO sys_user(id, username, password, role, status)
VALUES(1, ?, ?, 'admin', 1)
ON CONFLICT DO NOTHING)";

constexpr const char* kSelectLogin = R"(
SELECT password, role, status
FROM sys_user
WHERE username = ?)";

constexpr const char* kSelectPasswordByName = R"(
SELECT password
FROM sys_user
WHERE username = ?)";

constexpr const char* kSelectNameById = R"(
SELECT username
FROM sys_user
WHERE id = ?)";

constexpr const char* kUpdatePasswordByName = R"(
UPDATE sys_user
SET password = ?
WHERE username = ?)";

constexpr const char* kUpdatePasswordById = R"(
UPDATE sys_user
SET password = ?
WHERE id = ?)";

// Leaves the password column out, so the hash cannot reach the rows that listUsers returns.
constexpr const char* kSelectUsers = R"(
SELECT id, username, role, status
FROM sys_user
ORDER BY id)";

constexpr const char* kCountByName = R"(
SELECT COUNT(1)
FROM sys_user
WHERE username = ?)";

constexpr const char* kInsertUser = R"(
INSERT INTO sys_user(username, password, role, status)
VALUES(?, ?, ?, 1))";

constexpr const char* kUpdateStatus = R"(
UPDATE sys_user
SET status = ?
WHERE id = ?)";

// Changes the role unless that would leave no enabled administrator: one statement in the
// writer's transaction, so that two administrators demoting each other at once cannot both
// succeed.
constexpr const char* kUpdateRoleKeepingAnAdmin = R"(
UPDATE sys_user
SET role = ?1
WHERE id = ?2
  AND (?1 = 'admin'
       OR NOT (role = 'admin' AND status = 1)
       OR EXISTS (SELECT 1
                  FROM sys_user AS other
                  WHERE other.role = 'admin'
                    AND other.status = 1
                    AND other.id <> ?2)))";

// The roles with their names and rights, for the account screen's table.
Json rolesTable() {
  Json roles = Json::array();
  for (std::string_view role : auth::allRoles())
    roles.push_back({{"role", role},
                     {"role_name", auth::roleName(role)},
                     {"rights", auth::rightNamesOf(role)}});
  return roles;
}

constexpr const char* kSelectEnabledPasswords = R"(
SELECT username, password
FROM sys_user
WHERE status = 1)";

// The user name of account `id`, or nullopt when there is none (or it cannot be read).
std::optional<std::string> usernameOf(Handler& h, int64_t id) {
  // Two layers to test: the query itself may fail, or it may succeed and find no row.
  auto row = h.DB.DB().queryOne(kSelectNameById, id);
  if (!row || !*row) return std::nullopt;
  return toStr((**row)["username"]);
}

} // namespace

// Wrong passwords are counted on the station's mark when the login brings a known one, else on
// the name; only the name's count makes a login wait.
Reply authLogin(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<loginReq>(r, "请输入用户名和密码"));
  const std::string username = trimmed(req.username);
  if (username.empty() || req.password.empty()) return fail("请输入用户名和密码");
  const std::string counted = throttleKey(r, username);
  const bool knownDevice = isKnownDevice(h.DB, username, req.device);
  if (!knownDevice)
    if (const int64_t wait = h.Auth.Throttle().secondsToWait(counted); wait > 0)
      return fail("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试");
  auto wrongPassword = [&] {
    if (knownDevice)
      deviceFailed(h.DB, req.device);
    else
      h.Auth.Throttle().failed(counted);
    return fail("用户名或密码不正确");
  };
  auto row = CV_TRY(h.DB.DB().queryOne(kSelectLogin, username));
  if (!row) {
    auth::VerifyNothing(req.password);
    return wrongPassword();
  }
  const std::string stored = toStr((*row)["password"]);
  if (!auth::VerifyPassword(stored, username, req.password)) return wrongPassword();
  // The name's count stays while its owner comes in on a known station: the guessing goes on.
  if (!knownDevice) h.Auth.Throttle().succeeded(counted);
  if (toInt((*row)["status"]) != 1) return fail("账号已被禁用，请联系管理员");
  // Everyone who has the program knows it: it never opens the books to the network.
  if (!r.cv_station.empty() && req.password == auth::kInitialAdminPassword)
    return fail("初始密码不能用于局域网登录，请先在主机上修改密码");
  const std::string role = toStr((*row)["role"]);
  const std::string token = CV_TRY(h.Auth.Issue(username, role, r.cv_station));
  // A mark that cannot be written costs this login nothing but the mark.
  const std::string device =
      issueDevice(h.DB, username, knownDevice ? req.device : std::string()).value_or("");
  // An account from an older database still holds the plain digest: replace it now that the
  // password is known to be right.
  if (auth::IsLegacyHash(stored))
    CV_IGNORE(h.DB.DB().exec(kUpdatePasswordByName, auth::HashPassword(username, req.password),
                             username));
  logAction(h.DB, auth::actorName(username), "登录", "登录成功", username,
            r.cv_station.empty() ? "用户登录系统" : "用户从局域网 " + r.cv_station + " 登录系统");
  return ok({{"token", token}, {"username", username}, {"role", role}, {"device", device}});
}

Reply authLogout(Handler& h, Request& r) {
  // Ends this one session; other logins of the same account go on.
  h.Auth.Revoke(r.token);
  return ok(message("已退出登录"));
}

Reply authMe(Handler&, Request& r) {
  return ok({{"username", r.cv_username},
             {"role", r.cv_role},
             {"rights", auth::rightNamesOf(r.cv_role)}});
}

Reply changeOwnPassword(Handler& h, Request& r) {
  if (r.cv_username.empty()) return failCode(401, "登录状态已失效，请重新登录");
  auto req = CV_TRY(decodeBody<changePasswordReq>(r));
  if (req.old_password.empty()) return fail("请输入原密码");
  if (!validPassword(req.new_password)) return fail("新密码长度需为 6-32 位");
  auto row = h.DB.DB().queryOne(kSelectPasswordByName, r.cv_username);
  if (!row || !*row) return fail("用户不存在");
  const std::string stored = toStr((**row)["password"]);
  if (!auth::VerifyPassword(stored, r.cv_username, req.old_password)) return fail("原密码不正确");
  if (auth::VerifyPassword(stored, r.cv_username, req.new_password))
    return fail("新密码不能与原密码相同");
  CV_TRY_PREFIX("修改密码失败：",
                h.DB.DB().exec(kUpdatePasswordByName,
                               auth::HashPassword(r.cv_username, req.new_password), r.cv_username));
  logAction(h.DB, r.cv_actor, "用户管理", "修改密码", r.cv_username, "用户修改了自己的登录密码");
  return ok(message("密码修改成功"));
}

Reply listUsers(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectUsers));
  for (auto& row : rows) {
    row["role_name"] = auth::roleName(toStr(row["role"]));
    row["status_name"] = toInt(row["status"]) == 1 ? "正常" : "停用";
  }
  return ok({{"list", std::move(rows)}, {"roles", rolesTable()}});
}

Reply createUser(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<createUserReq>(r));
  const std::string username = trimmed(req.username);
  if (!validUsername(username)) return fail("用户名需为 1-32 位，且不能包含空格");
  if (!validPassword(req.password)) return fail("密码长度需为 6-32 位，且不能包含空格");
  const std::string requested(trim(req.role));
  const std::string role = auth::validRole(requested) ? requested : "user";
  const int64_t taken =
      CV_TRY_PREFIX("检查用户名失败：", h.DB.DB().queryInt(kCountByName, username));
  if (taken > 0) return fail("用户名已存在，请更换后重试");
  CV_TRY_PREFIX("新增用户失败：", h.DB.DB().exec(kInsertUser, username,
                                                 auth::HashPassword(username, req.password), role));
  logAction(h.DB, r.cv_actor, "用户管理", "新增用户", username, "管理员新增了登录账号");
  return ok(message("用户新增成功"));
}

Reply setUserStatus(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<userStatusReq>(r));
  if (req.status != 0 && req.status != 1) return fail("参数格式不正确");
  const int64_t id = int64Param(r, "id");
  const auto username = usernameOf(h, id);
  if (!username) return fail("用户不存在");
  if (req.status == 0 && *username == r.cv_username) return fail("不能禁用当前登录账号");
  CV_TRY_PREFIX("更新账号状态失败：", h.DB.DB().exec(kUpdateStatus, req.status, id));
  if (req.status == 1) {
    logAction(h.DB, r.cv_actor, "用户管理", "启用账号", *username, "管理员启用了该登录账号");
  } else {
    h.Auth.RevokeUser(*username);
    logAction(h.DB, r.cv_actor, "用户管理", "禁用账号", *username, "管理员禁用了该登录账号");
  }
  return ok(message("账号状态已更新"));
}

Reply resetUserPassword(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<resetPasswordReq>(r));
  if (!validPassword(req.new_password)) return fail("新密码长度需为 6-32 位");
  const int64_t id = int64Param(r, "id");
  const auto username = usernameOf(h, id);
  if (!username) return fail("用户不存在");
  CV_TRY_PREFIX(
      "重置密码失败：",
      h.DB.DB().exec(kUpdatePasswordById, auth::HashPassword(*username, req.new_password), id));
  logAction(h.DB, r.cv_actor, "用户管理", "重置密码", *username, "管理员重置了用户登录密码");
  return ok(message("密码已重置"));
}

Reply setUserRole(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<userRoleReq>(r));
  if (!auth::validRole(req.role)) return fail("角色无效");
  const int64_t id = int64Param(r, "id");
  const auto username = usernameOf(h, id);
  if (!username) return fail("用户不存在");
  // In a transaction: on PostgreSQL its writer lock is what keeps another server's demotion
  // from passing the same check at once.
  auto tx = CV_TRY_PREFIX("修改角色失败：", h.DB.begin());
  const auto changed =
      CV_TRY_PREFIX("修改角色失败：", tx.exec(kUpdateRoleKeepingAnAdmin, req.role, id));
  if (changed.rowsAffected == 0) return fail("至少保留一个启用的管理员");
  CV_TRY_PREFIX("修改角色失败：", tx.commit());
  // A login keeps the role it was issued with, so the account logs in anew under its new role.
  h.Auth.RevokeUser(*username);
  logAction(h.DB, r.cv_actor, "用户管理", "修改角色", *username,
            "管理员将角色改为" + std::string(auth::roleName(req.role)));
  return ok(message("角色已更新"));
}

std::string throttleKey(const Request& r, const std::string& username) {
  return r.cv_station.empty() ? username : "station\n" + r.cv_station;
}

Result<bool> initialPasswordInUse(Manager& db) {
  const Json accounts = CV_TRY(db.DB().queryMaps(kSelectEnabledPasswords));
  for (const auto& account : accounts)
    if (auth::VerifyPassword(toStr(account["password"]), toStr(account["username"]),
                             auth::kInitialAdminPassword))
      return true;
  return false;
}

Result<void> seedAdministrator(Conn& c) {
  // The slow password hash is only worth computing when the administrator is really missing.
  if (CV_TRY(c.queryInt(kAdminExists)) != 0) return {};
  // The name stored and the name given to the hash must be the same, because login verifies with
  // the name it looked up.
  CV_TRY(c.exec(kInsertAdmin, "admin", auth::HashPassword("admin", auth::kInitialAdminPassword)));
  return {};
}

} // namespace cv::users
