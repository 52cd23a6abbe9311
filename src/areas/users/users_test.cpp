/*
 * Sends requests through the API fixture and checks the login, session, PIN and account rules by
 * three means: the reply envelope, the rows left in the database, and whether an older token still
 * answers. The tests start with one account, id 1 "admin", so the first account a test creates
 * gets id 2 and the paths rely on that order. Calls without a token argument act as an
 * administrator, kNoToken sends the request without a login, and loginNewUser creates an account
 * with the password "secret1" and returns its token. Refusals are compared by their message, so a
 * changed wording must be changed here too. Waiting times are crossed by moving the monotonic
 * clock, not by sleeping.
 */
#include "auth/password.h"
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;
using testing::writeSql;

class UsersApi : public ApiFixture {};

// The order under test is body shape, blank fields, name with password, and the disabled state
// last. The last two cases fix that order: a disabled account answers a wrong password like an
// unknown name, and only the right password brings out that it is disabled.
TEST_F(UsersApi, LoginChecksInOrder) {
  // The token is taken before the account is disabled, so the end of the test can show that an
  // already open session is cut off.
  const std::string plain = loginNewUser("li", "user");
  okData(post("/users/2/status", {{"status", 0}}));
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"no body", "", "请输入用户名和密码"},
      {"not JSON", "{", "请输入用户名和密码"},
      {"number for name", R"({"username":1,"password":"x"})", "请输入用户名和密码"},
      {"blank name", R"({"username":"  ","password":"580917"})", "请输入用户名和密码"},
      {"empty password", R"({"username":"admin","password":""})", "请输入用户名和密码"},
      {"unknown user", R"({"username":"nobody","password":"580917"})", "用户名或密码不正确"},
      {"wrong case", R"({"username":"Admin","password":"580917"})", "用户名或密码不正确"},
      {"wrong password", R"({"username":"admin","password":"580916"})", "用户名或密码不正确"},
      {"password not trimmed", R"({"username":"admin","password":" 580917"})",
       "用户名或密码不正确"},
      {"disabled, wrong password", R"({"username":"li","password":"nope12"})",
       "用户名或密码不正确"},
      {"disabled, right password", R"({"username":"li","password":"secret1"})",
       "账号已被禁用，请联系管理员"},
  };
  // Counted after the setup, since creating, logging in and disabling "li" belong to the starting
  // state. Only rows written by the refused logins would change the number.
  const int64_t logsBefore = sqlInt("SELECT COUNT(1) FROM sys_log");
  // Failed logins count towards the wait. "admin" collects two wrong passwords here and "li" one,
  // below the five that start it; with enough further cases for one name the reply would turn into
  // the waiting message.
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/auth/login", c.body, kNoToken), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log"), logsBefore);
  EXPECT_EQ(get("/auth/me", plain).value("code", 0), 401) << "disabling ended the open session";
}

// Only the name is trimmed. The previous test shows that a password with a leading space is
// refused.
TEST_F(UsersApi, LoginTrimsTheNameAndLogs) {
  Json data =
      okData(post("/auth/login", {{"username", "  admin "}, {"password", "580917"}}, kNoToken));
  EXPECT_EQ(data["username"], "admin");
  EXPECT_EQ(data["role"], "admin");
  const std::string token = data["token"];
  EXPECT_EQ(token.size(), 64u);
  // The whole table is compared, so a login must write exactly one row and opening the database
  // none. The username column holds the administrator's display name, while object_id holds the
  // account name.
  EXPECT_EQ(sql("SELECT username, module, action, object_id, content FROM sys_log"),
            Json::parse(R"([{"username":"管理员","module":"登录","action":"登录成功",
                             "object_id":"admin","content":"用户登录系统"}])"));
  // JSON arrays compare element by element, so the order of the rights counts as well as their
  // presence. The order of the object's keys does not.
  EXPECT_EQ(okData(get("/auth/me", token)),
            Json::parse(R"({"username":"admin","role":"admin","rights":["read","catalogue",
                "orders","ship","aftersales","money","costs","export","backup","admin"]})"));
}

// One account may hold several logins at once, each with its own token, and a logout ends only the
// one whose token was sent.
TEST_F(UsersApi, TwoLoginsAndLogout) {
  const std::string first = login("admin", "580917");
  const std::string second = login("admin", "580917");
  EXPECT_NE(first, second);
  EXPECT_EQ(okData(post("/auth/logout", Json::object(), first)),
            Json::parse(R"({"message":"已退出登录"})"));
  EXPECT_EQ(get("/auth/me", first).value("code", 0), 401);
  okData(get("/auth/me", second));
}

TEST_F(UsersApi, SessionsEndWithARestart) {
  const std::string token = login("admin", "580917");
  restart();
  // On PostgreSQL the logins are the database's, shared with the other servers on it: a
  // server's restart ends none of them.
  EXPECT_EQ(get("/auth/me", token).value("code", 0), engine() == Engine::postgresql ? 0 : 401);
  // The seed runs again when the database is reopened, and must find the existing administrator
  // instead of adding a second one.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user"), 1);
}

// A stored digest of the older kind is replaced during a successful login, the moment when the
// plain password is at hand. A failed login must leave it untouched.
TEST_F(UsersApi, LegacyDigestIsAcceptedAndUpgraded) {
  // The digest is computed from the user name as well as the password, so the name has to be that
  // of the row it is written to.
  const std::string legacy = auth::LegacyHash("admin", "580917");
  // Put the older digest in place through a plain connection to the database.
  writeSql(dbPath(), "UPDATE sys_user SET password = '" + legacy + "' WHERE id = 1");
  EXPECT_FAIL(post("/auth/login", {{"username", "admin"}, {"password", "wrong12"}}, kNoToken),
              "用户名或密码不正确");
  EXPECT_EQ(sql("SELECT password FROM sys_user")[0]["password"], legacy) << "no upgrade on failure";
  login("admin", "580917");
  const std::string upgraded = sql("SELECT password FROM sys_user")[0]["password"];
  EXPECT_NE(upgraded, legacy);
  // Checks the stored value directly; the login after it then goes through the new hash, the first
  // one having used the old digest.
  EXPECT_TRUE(auth::VerifyPassword(upgraded, "admin", "580917"));
  login("admin", "580917");
}

TEST_F(UsersApi, ChangeOwnPassword) {
  struct Case {
    Json body;
    const char* text;
  };
  // Each row breaks one rule while the other field is valid, so the expected message can come from
  // that rule alone. The new password is refused at 5 and at 33 characters, and a space is refused
  // with the length message although "abc 123" has 7 characters.
  const Case cases[] = {
      {Json::array(), "参数格式不正确"},
      {{{"old_password", ""}, {"new_password", "abcdef"}}, "请输入原密码"},
      {{{"old_password", "580917"}, {"new_password", "abc12"}}, "新密码长度需为 6-32 位"},
      {{{"old_password", "580917"}, {"new_password", "abc 123"}}, "新密码长度需为 6-32 位"},
      {{{"old_password", "580917"}, {"new_password", std::string(33, 'a')}},
       "新密码长度需为 6-32 位"},
      {{{"old_password", "580916"}, {"new_password", "abcdef"}}, "原密码不正确"},
      {{{"old_password", "580917"}, {"new_password", "580917"}}, "新密码不能与原密码相同"},
  };
  const std::string before = sql("SELECT password FROM sys_user")[0]["password"];
  for (const auto& c : cases)
    EXPECT_FAIL(post("/auth/change-password", c.body), c.text) << c.body.dump();
  EXPECT_EQ(sql("SELECT password FROM sys_user")[0]["password"], before);

  const std::string token = login("admin", "580917");
  // The new password has 7 characters but 13 bytes in UTF-8, and contains a tab. Unlike a space, a
  // tab is accepted, and the login below must send it unchanged.
  EXPECT_EQ(okData(post("/auth/change-password",
                        {{"old_password", "580917"}, {"new_password", "新密码\t123"}}, token)),
            Json::parse(R"({"message":"密码修改成功"})"));
  okData(get("/auth/me", token)); // the session stays valid
  EXPECT_FAIL(post("/auth/login", {{"username", "admin"}, {"password", "580917"}}, kNoToken),
              "用户名或密码不正确");
  login("admin", "新密码\t123");
  // Exactly one row: the successful change is logged, and none of the seven refusals above left
  // such an entry.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改密码' AND object_id = 'admin' "
                   "AND content = '用户修改了自己的登录密码'"),
            1);
  restart();
  login("admin", "新密码\t123"); // a restart does not reset the administrator
}

// The body "{" is not valid JSON, so getting the role message shows that the role is checked
// before the body is read. With the order reversed these calls would answer with the format
// message.
TEST_F(UsersApi, AdministratorsOnly) {
  const std::string plain = loginNewUser("wang");
  EXPECT_FAIL(get("/users", plain), "仅管理员可查看用户列表");
  EXPECT_FAIL(postRaw("/users", "{", plain), "仅管理员可新增用户");
  EXPECT_FAIL(postRaw("/users/1/status", "{", plain), "仅管理员可启用或禁用用户");
  EXPECT_FAIL(postRaw("/users/1/reset-password", "{", plain), "仅管理员可重置用户密码");
  // Changing one's own password needs no administrator role, only the old password.
  okData(post("/auth/change-password", {{"old_password", "secret1"}, {"new_password", "secret2"}},
              plain));
}

TEST_F(UsersApi, CreateUser) {
  const std::string name32(32 * 3, 'x');
  std::string chinese32, chinese33;
  // Builds 32 characters of three UTF-8 bytes each, 96 bytes in all. The 32-character name is
  // accepted further down and the one with 33 refused, so the limit counts characters and not
  // bytes.
  for (int i = 0; i < 32; ++i)
    chinese32 += "字";
  chinese33 = chinese32 + "字";
  struct Case {
    Json body;
    const char* text;
  };
  // The name is trimmed before it is compared, so " admin " meets the existing account, while a
  // space or tab inside a name is refused outright.
  const Case cases[] = {
      {"text", "参数格式不正确"},
      {{{"username", 5}}, "参数格式不正确"},
      {{{"username", "  "}, {"password", "secret1"}}, "用户名需为 1-32 位，且不能包含空格"},
      {{{"username", "a b"}, {"password", "secret1"}}, "用户名需为 1-32 位，且不能包含空格"},
      {{{"username", "a\tb"}, {"password", "secret1"}}, "用户名需为 1-32 位，且不能包含空格"},
      {{{"username", chinese33}, {"password", "secret1"}}, "用户名需为 1-32 位，且不能包含空格"},
      {{{"username", "zhao"}, {"password", "12345"}}, "密码长度需为 6-32 位，且不能包含空格"},
      {{{"username", "zhao"}, {"password", "123 456"}}, "密码长度需为 6-32 位，且不能包含空格"},
      {{{"username", " admin "}, {"password", "secret1"}}, "用户名已存在，请更换后重试"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(post("/users", c.body), c.text) << c.body.dump();
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user"), 1);

  // Both limits are met exactly: a name of 32 characters and a password of 6, which is 18 bytes.
  // The role "Admin" matches no known role because case counts, and the account becomes a plain
  // user instead of being refused.
  EXPECT_EQ(
      okData(post("/users",
                  {{"username", chinese32}, {"password", "六个字的密码"}, {"role", "Admin"}})),
      Json::parse(R"({"message":"用户新增成功"})"));
  okData(post("/users", {{"username", " boss "}, {"password", "secret1"}, {"role", " admin "}}));
  Json list = okData(get("/users"))["list"];
  ASSERT_EQ(list.size(), 3u);
  // The complete row is compared, so any added field, a password above all, would fail here. Id 2
  // also shows that the refused attempts used up no id.
  EXPECT_EQ(list[1], Json({{"id", 2},
                           {"username", chinese32},
                           {"role", "user"},
                           {"status", 1},
                           {"role_name", "普通用户"},
                           {"status_name", "正常"}}));
  EXPECT_EQ(list[2]["username"], "boss");
  EXPECT_EQ(list[2]["role_name"], "管理员");
  EXPECT_FALSE(list[2].contains("password"));
  EXPECT_EQ(okData(post("/auth/login", {{"username", "boss"}, {"password", "secret1"}},
                        kNoToken))["role"],
            "admin");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '新增用户'"), 2);
}

TEST_F(UsersApi, SetUserStatus) {
  const std::string userToken = loginNewUser("zhou");
  const std::string adminToken = login("admin", "580917");
  struct Case {
    std::string path;
    Json body;
    const char* text;
  };
  // The status must be the number 0 or 1; the string "0" is refused as malformed. A path id that
  // is not a number answers like an id that does not exist.
  const Case cases[] = {
      {"/users/2/status", {{"status", 2}}, "参数格式不正确"},
      {"/users/2/status", {{"status", -1}}, "参数格式不正确"},
      {"/users/2/status", {{"status", "0"}}, "参数格式不正确"},
      {"/users/99/status", {{"status", 0}}, "用户不存在"},
      {"/users/abc/status", {{"status", 0}}, "用户不存在"},
      {"/users/1/status", {{"status", 0}}, "不能禁用当前登录账号"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(post(c.path, c.body, adminToken), c.text) << c.path;
  okData(post("/users/1/status", {{"status", 1}}, adminToken)); // enabling oneself is fine

  EXPECT_EQ(okData(post("/users/2/status", {{"status", 0}}, adminToken)),
            Json::parse(R"({"message":"账号状态已更新"})"));
  EXPECT_EQ(get("/auth/me", userToken).value("code", 0), 401);
  okData(post("/users/2/status", {{"status", 1}}, adminToken));
  login("zhou", "secret1");
  // Enabling an account that was already enabled is logged too, hence the first row for "admin".
  // The six refused calls leave nothing.
  EXPECT_EQ(
      sql("SELECT action, object_id, content FROM sys_log WHERE module = '用户管理' AND "
          "action <> '新增用户' ORDER BY id"),
      Json::parse(R"([{"action":"启用账号","object_id":"admin","content":"管理员启用了该登录账号"},
                            {"action":"禁用账号","object_id":"zhou","content":"管理员禁用了该登录账号"},
                            {"action":"启用账号","object_id":"zhou","content":"管理员启用了该登录账号"}])"));
}

TEST_F(UsersApi, ResetUserPassword) {
  const std::string userToken = loginNewUser("qian");
  struct Case {
    std::string path;
    Json body;
    const char* text;
  };
  // The number 123456 would be long enough as text, but is refused for its type before its length
  // matters.
  const Case cases[] = {
      {"/users/2/reset-password", {{"new_password", 123456}}, "参数格式不正确"},
      {"/users/2/reset-password", {{"new_password", "short"}}, "新密码长度需为 6-32 位"},
      {"/users/9/reset-password", {{"new_password", "longenough"}}, "用户不存在"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(post(c.path, c.body), c.text) << c.path;
  EXPECT_EQ(okData(post("/users/2/reset-password", {{"new_password", "reset123"}})),
            Json::parse(R"({"message":"密码已重置"})"));
  okData(get("/auth/me", userToken)); // open sessions stay valid
  // A reset leaves the user's open login alive, unlike disabling the account or changing its role,
  // but the next login needs the new password.
  login("qian", "reset123");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '重置密码' AND object_id = 'qian' "
                   "AND content = '管理员重置了用户登录密码'"),
            1);
}

// Requests in the tests come from this PC, where failures count against the user name; for a login
// from the network they count against the station's address.
TEST_F(UsersApi, RepeatedWrongPasswordsMakeTheNameWait) {
  const Json wrong = {{"username", "admin"}, {"password", "wrong1"}};
  const Json right = {{"username", "admin"}, {"password", "580917"}};
  // The fifth failure still gets the ordinary message. The wait shows from the sixth request on,
  // and then even the right password is refused.
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", wrong, kNoToken), "用户名或密码不正确") << i;
  EXPECT_FAIL(post("/auth/login", right, kNoToken), "登录失败次数过多，请 30 秒后再试");
  // The wait counts down on the monotonic clock (checked right away: the real seconds that pass
  // between the requests count too).
  clock::advanceMonotonic(std::chrono::seconds(10));
  EXPECT_FAIL(post("/auth/login", right, kNoToken), "登录失败次数过多，请 20 秒后再试");
  // Completes the 30 seconds: 10 have passed already and 20 are added. Moving the clock by less
  // would leave the name waiting.
  clock::advanceMonotonic(std::chrono::seconds(20));
  okData(post("/auth/login", right, kNoToken));
  EXPECT_FAIL(post("/auth/login", wrong, kNoToken), "用户名或密码不正确");
  // Unknown names count the same way, and each name on its own.
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", {{"username", "ghost"}, {"password", "x"}}, kNoToken),
                "用户名或密码不正确");
  // A name without an account waits with the same text as a real one, so the wait does not tell
  // whether the account exists.
  EXPECT_FAIL(post("/auth/login", {{"username", "ghost"}, {"password", "x"}}, kNoToken),
              "登录失败次数过多，请 30 秒后再试");
  // "admin" gets in while "ghost" waits, and the single wrong password sent after the last good
  // login did not bring its own wait back.
  okData(post("/auth/login", right, kNoToken));
}

TEST_F(UsersApi, NewAccountsTakeTheRolesOfATeam) {
  // Each role is sent with a space on both sides, so the first three show the trimming. "Packer",
  // "boss" and the empty role match nothing and become "user". The accounts "r_packer" and
  // "r_Packer" exist side by side because names differ by case.
  for (const char* role : {"finance", "entry", "packer", "Packer", "boss", ""})
    okData(post("/users", {{"username", std::string("r_") + role},
                           {"password", "secret1"},
                           {"role", std::string(" ") + role + " "}}));
  Json list = okData(get("/users"));
  std::vector<std::string> roles, names;
  for (const auto& row : list["list"])
    roles.push_back(row["role"]), names.push_back(row["role_name"]);
  EXPECT_EQ(roles, (std::vector<std::string>{"admin", "finance", "entry", "packer", "user", "user",
                                             "user"}));
  EXPECT_EQ(names, (std::vector<std::string>{"管理员", "财务", "录单员", "打包员", "普通用户",
                                             "普通用户", "普通用户"}));
  // The table of what each role may do, for the account screen.
  EXPECT_EQ(list["roles"][4], Json::parse(R"({"role":"packer","role_name":"打包员",
                                              "rights":["read","ship","export"]})"));
}

TEST_F(UsersApi, ChangingARoleEndsTheLoginsAndKeepsAnAdministrator) {
  // "li" gets id 2 and "boss" id 3; the paths below depend on creating them in this order.
  const std::string li = loginNewUser("li", "user");
  const std::string boss = loginNewUser("boss", "admin");
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    const char* text;
  };
  // Changing a role is stricter than creating an account: an unknown or untrimmed role is refused
  // here, where creation trims it or falls back to "user".
  const Case cases[] = {
      {"not JSON", "/users/2/role", "{", "参数格式不正确"},
      {"unknown role", "/users/2/role", R"({"role":"boss"})", "角色无效"},
      {"untrimmed role", "/users/2/role", R"({"role":" packer"})", "角色无效"},
      {"no role", "/users/2/role", "{}", "角色无效"},
      {"unknown account", "/users/99/role", R"({"role":"packer"})", "用户不存在"},
  };
  for (const auto& c : cases) {
    // Sent through the client directly because the first body is not valid JSON and must arrive as
    // it is.
    auto res = client().Put(("/api" + c.path).c_str(), {{"X-Token", login("admin", "580917")}},
                            c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.what;
  }
  // Also ends the login held in boss, which the end of the test relies on.
  okData(post("/users/3/status", {{"status", 0}}));
  // Two administrators, one disabled: the enabled one cannot be demoted, the disabled one can.
  EXPECT_FAIL(put("/users/1/role", {{"role", "finance"}}), "至少保留一个启用的管理员");
  EXPECT_EQ(sql("SELECT role FROM sys_user ORDER BY id"),
            Json::parse(R"([{"role":"admin"},{"role":"user"},{"role":"admin"}])"));
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '用户管理' AND action = '修改角色'"), 0);
  EXPECT_EQ(get("/auth/me", li).value("code", 0), 0) << "refusals end no login";

  EXPECT_EQ(okData(put("/users/2/role", {{"role", "packer"}})),
            Json::parse(R"({"message":"角色已更新"})"));
  EXPECT_EQ(get("/auth/me", li).value("code", 0), 401) << "the login of the old role ended";
  const Json me = okData(get("/auth/me", login("li", "secret1")));
  EXPECT_EQ(me["role"], "packer");
  EXPECT_EQ(sql("SELECT username, object_id, content FROM sys_log WHERE action = '修改角色'"),
            Json::parse(
                R"([{"username":"管理员","object_id":"li","content":"管理员将角色改为打包员"}])"));
  // Takes the disabled account through a lesser role, enables it, and makes it administrator
  // again. Only then are there two enabled administrators.
  okData(put("/users/3/role", {{"role", "entry"}}));
  okData(post("/users/3/status", {{"status", 1}}));
  okData(put("/users/3/role", {{"role", "admin"}}));
  // With a second enabled administrator the first may step down.
  okData(put("/users/1/role", {{"role", "finance"}}));
  // The account is an enabled administrator again, yet its token from before it was disabled stays
  // ended: enabling revives no login.
  EXPECT_EQ(get("/users", boss).value("code", 0), 401);
  EXPECT_EQ(sql("SELECT role FROM sys_user ORDER BY id"),
            Json::parse(R"([{"role":"finance"},{"role":"packer"},{"role":"admin"}])"));
}

TEST_F(UsersApi, APinSwitchesTheLoginAtASharedStation) {
  const std::string li = loginNewUser("li", "packer");
  const std::string wang = loginNewUser("wang", "entry");
  struct Case {
    std::string body;
    const char* text;
  };
  // Four full-width digits are refused, so only ASCII digits count. A JSON number is refused by
  // its type, as it could not carry a leading zero.
  const Case refusals[] = {
      {R"({"pin":"123"})", "PIN 须为 4 到 6 位数字"},
      {R"({"pin":"1234567"})", "PIN 须为 4 到 6 位数字"},
      {R"({"pin":"12a4"})", "PIN 须为 4 到 6 位数字"},
      {R"({"pin":"１２３４"})", "PIN 须为 4 到 6 位数字"},
      {R"({"pin":""})", "PIN 须为 4 到 6 位数字"},
      {R"({"pin":1234})", "参数格式不正确"},
  };
  for (const auto& c : refusals) {
    auto res = client().Put("/api/auth/pin", {{"X-Token", li}}, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.body;
  }
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user_pin"), 0);
  // The PIN starts with 0, so it has to be kept as text from the request to the hash.
  EXPECT_EQ(okData(put("/auth/pin", {{"pin", "0246"}}, li)),
            Json::parse(R"({"message":"PIN 已设置"})"));
  EXPECT_EQ(okData(get("/auth/pin-users", wang))["list"],
            Json::parse(R"([{"username":"li","role":"packer","role_name":"打包员"}])"));
  const std::string stored = sql("SELECT pin FROM sys_user_pin")[0]["pin"];
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << "kept as a password hash, not as digits";

  EXPECT_FAIL(post("/auth/switch", {{"username", "li"}, {"pin", ""}}, wang), "请输入用户名和PIN");
  EXPECT_FAIL(post("/auth/switch", {{"username", "li"}, {"pin", "0247"}}, wang),
              "用户名或PIN不正确");
  // An account without a PIN answers exactly like a wrong PIN, so the reply does not tell the two
  // apart.
  EXPECT_FAIL(post("/auth/switch", {{"username", "wang"}, {"pin", "0246"}}, li),
              "用户名或PIN不正确")
      << "an account without a PIN";
  EXPECT_EQ(get("/auth/me", wang).value("code", 0), 0) << "a failed switch keeps the login";
  EXPECT_EQ(post("/auth/switch", {{"username", "li"}, {"pin", "0246"}}, kNoToken).value("code", 0),
            401)
      << "only from a station where someone is logged in";

  // The switch replaces the station's login: a new token with the rights of "li" is issued and the
  // token of "wang" ends. The name is trimmed as it is at login.
  const Json switched = okData(post("/auth/switch", {{"username", " li "}, {"pin", "0246"}}, wang));
  EXPECT_EQ(switched["username"], "li");
  EXPECT_EQ(switched["role"], "packer");
  EXPECT_EQ(okData(get("/auth/me", switched["token"]))["rights"],
            Json::parse(R"(["read","ship","export"])"));
  EXPECT_EQ(get("/auth/me", wang).value("code", 0), 401) << "the station's former login ended";
  // The log names the account that takes over as the one acting, not the one that was logged in at
  // the station before.
  EXPECT_EQ(sql("SELECT username, action, object_id FROM sys_log WHERE module = '登录' AND "
                "action = '切换用户'"),
            Json::parse(R"([{"username":"li","action":"切换用户","object_id":"li"}])"));

  okData(post("/users/2/status", {{"status", 0}}));
  EXPECT_FAIL(post("/auth/switch", {{"username", "li"}, {"pin", "0246"}}),
              "账号已被禁用，请联系管理员");
}

TEST_F(UsersApi, WrongPinsWaitLikeWrongPasswordsAndWearThePinOut) {
  const std::string li = loginNewUser("li", "packer");
  const std::string station = loginNewUser("wang", "entry");
  okData(put("/auth/pin", {{"pin", "1357"}}, li));
  const Json wrong = {{"username", "li"}, {"pin", "0000"}};
  const Json right = {{"username", "li"}, {"pin", "1357"}};
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/switch", wrong, station), "用户名或PIN不正确") << i;
  EXPECT_FAIL(post("/auth/switch", right, station), "登录失败次数过多，请 30 秒后再试");
  // The PIN's count is its own: the password still logs in.
  login("li", "secret1");
  clock::advanceMonotonic(std::chrono::seconds(30));
  // A successful switch ends the login in station, so the second half needs another account to
  // send its requests.
  okData(post("/auth/switch", right, station));
  EXPECT_EQ(sqlInt("SELECT failed_count FROM sys_user_pin"), 0) << "a right PIN ends the count";

  // Ten wrong PINs in a row clear the PIN: guessing cannot go on for days.
  const std::string other = loginNewUser("zhao", "entry");
  // Time moves on by 30 seconds after each attempt, so no wait gets in the way and all ten are
  // really checked. The count starts from 0 after the right PIN, so the tenth wrong one, at i = 9,
  // clears it.
  for (int i = 0; i < 10; ++i) {
    EXPECT_FAIL(post("/auth/switch", wrong, other), "用户名或PIN不正确") << i;
    clock::advanceMonotonic(std::chrono::seconds(30));
  }
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user_pin"), 0);
  // The right PIN now gets the ordinary refusal, since its row is gone and the time for a wait has
  // passed. The password is unaffected, as the last login shows.
  EXPECT_FAIL(post("/auth/switch", right, other), "用户名或PIN不正确");
  login("li", "secret1");
}

TEST_F(UsersApi, TheAdministratorSeesAndEndsTheLiveLogins) {
  // With the wall clock held still, the login and last-seen times can be compared as exact text.
  clock::setFixedNow("2026-12-20 10:00:00");
  const std::string li = loginNewUser("li", "finance");
  Json list = okData(get("/logins"))["list"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["username"], "li");
  EXPECT_EQ(list[1]["role"], "finance");
  EXPECT_EQ(list[1]["station"], "127.0.0.1");
  EXPECT_EQ(list[1]["login_at"], "2026-12-20 10:00:00");
  EXPECT_EQ(list[1]["last_seen"], "2026-12-20 10:00:00");
  EXPECT_EQ(list[1]["current"], false);
  EXPECT_EQ(list[0]["current"], true) << "the administrator's own login";
  const std::string key = list[1]["key"];
  // A login is ended by a key of 16 characters, so the list need not show tokens. The next check
  // makes sure that the key is not simply a piece of the 64-character token.
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(li.find(key), std::string::npos) << "the key gives nothing of the token away";
  EXPECT_FAIL(get("/logins", li), "当前角色无权执行此操作");
  EXPECT_FAIL(del("/logins/" + key, li), "当前角色无权执行此操作");

  EXPECT_EQ(okData(del("/logins/" + key)), Json::parse(R"({"message":"登录已结束"})"));
  EXPECT_EQ(get("/auth/me", li).value("code", 0), 401);
  // Ending the same login twice is refused the second time, so the log below holds one entry and
  // not two.
  EXPECT_FAIL(del("/logins/" + key), "该登录已结束");
  EXPECT_EQ(okData(get("/logins"))["list"].size(), 1u);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '结束登录' AND object_id = 'li'"),
            1);
  // The fixed time is set through a function of the clock, not held by the fixture, so it is
  // released here for the tests that follow.
  clock::setFixedNow(std::nullopt);
}

TEST_F(UsersApi, BackupsCarryThePinsAndAnOlderBackupRestoresWithoutAny) {
  const std::string li = loginNewUser("li", "packer");
  const std::string station = loginNewUser("wang", "entry");
  okData(put("/auth/pin", {{"pin", "1357"}}, li));
  const std::string withPin = dataRoot() + "/with_pin.db";
  okData(post("/backup", {{"path", withPin}}));
  const std::string older = dataRoot() + "/older.db";
  okData(post("/backup", {{"path", older}}));
  // Removing the table from the copy makes it look like a backup taken before PINs existed.
  testing::writeSql(older, "DROP TABLE sys_user_pin");
  // The PIN is changed after both backups, so "1357" can work again only if the restore really
  // brought the old row back.
  okData(put("/auth/pin", {{"pin", "2468"}}, li));

  okData(post("/backup/restore", {{"path", withPin}}));
  okData(post("/auth/switch", {{"username", "li"}, {"pin", "1357"}}, station));
  okData(post("/backup/restore", {{"path", older}}));
  // The query itself needs the table, so the restore must have created it again, empty, and not
  // kept the PIN from before.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user_pin"), 0);
  // A new account is logged in as the station because the switch after the first restore ended the
  // former login.
  EXPECT_FAIL(post("/auth/switch", {{"username", "li"}, {"pin", "1357"}}, loginNewUser("zhao")),
              "用户名或PIN不正确");
}

TEST_F(UsersApi, AStationsMarkLetsTheRightPasswordInWhileTheNameWaits) {
  const Json first =
      okData(post("/auth/login", {{"username", "admin"}, {"password", "580917"}}, kNoToken));
  const std::string mark = first.value("device", "");
  ASSERT_EQ(mark.size(), 64u);
  loginNewUser("qian");
  const std::string otherMark =
      okData(post("/auth/login", {{"username", "qian"}, {"password", "secret1"}}, kNoToken))
          .value("device", "");
  // The wait's seconds run on while the test does (the wait's text is tested above).
  auto waits = [](const Json& env) {
    // Compares only the beginning of the message, as the number of seconds after it varies. A
    // reply with data would mean that a login got through.
    return env.value("code", 0) == 1 &&
           env.value("msg", "").rfind("登录失败次数过多，请 ", 0) == 0 && !env.contains("data");
  };
  // Anyone else keeps the name waiting.
  const Json wrong = {{"username", "admin"}, {"password", "wrong1"}};
  // Five failures start the wait and the sixth request already meets it. The clock is not moved
  // from here on: advancing it would end the wait that the later checks, down to the last login,
  // depend on.
  for (int i = 0; i < 6; ++i)
    post("/auth/login", wrong, kNoToken);
  const Json right = {{"username", "admin"}, {"password", "580917"}};
  EXPECT_TRUE(waits(post("/auth/login", right, kNoToken)));
  struct Case {
    const char* what;
    std::string device;
  };
  // The stored hash is sent back below in place of the mark, to show that a value read from the
  // table does not let anyone in.
  const std::string markHash =
      sql("SELECT mark_hash FROM login_device WHERE username = 'admin'")[0]["mark_hash"];
  // The password is right in all three cases, so the mark alone decides. It has to belong to the
  // account that is logging in.
  for (const Case& c :
       {Case{"a mark of another account", otherMark}, Case{"a made-up mark", std::string(64, 'a')},
        Case{"the kept hash of the mark", markHash}}) {
    Json body = right;
    body["device"] = c.device;
    EXPECT_TRUE(waits(post("/auth/login", body, kNoToken))) << c.what;
  }
  // The station's own mark with the right password is let in, and is replaced by a new one.
  Json withMark = right;
  withMark["device"] = mark;
  const Json again = okData(post("/auth/login", withMark, kNoToken));
  const std::string newMark = again.value("device", "");
  EXPECT_NE(newMark, mark);
  EXPECT_FALSE(again.value("token", "").empty());
  EXPECT_TRUE(waits(post("/auth/login", withMark, kNoToken)))
      << "the replaced mark no longer counts";
  // The table holds hashes only.
  const std::string kept = sql("SELECT * FROM login_device").dump();
  // Searches the whole table as text, so a plain mark would be found in whichever column it stood.
  for (const std::string& m : {mark, newMark, otherMark})
    EXPECT_EQ(kept.find(m), std::string::npos);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM login_device WHERE mark_hash = '" + markHash + "'"), 0);
  // The highest rowid is the row inserted last, which belongs to the mark just issued to "admin".
  const std::string newHash =
      sql("SELECT mark_hash FROM login_device ORDER BY rowid DESC")[0]["mark_hash"];

  // Wrong passwords that bring the mark count on the mark: five of them, and it counts no more.
  Json wrongWithMark = wrong;
  wrongWithMark["device"] = newMark;
  // The name is still waiting, yet the replies are the ordinary refusal: a valid mark goes past
  // the name's wait and has its own count. A failed login does not replace the mark, so the same
  // one serves all five times.
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", wrongWithMark, kNoToken), "用户名或密码不正确") << i;
  withMark["device"] = newMark;
  // After five failures the mark is removed, and the right password falls back to the name's wait,
  // which is still running.
  EXPECT_TRUE(waits(post("/auth/login", withMark, kNoToken)));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM login_device WHERE mark_hash = '" + newHash + "'"), 0);
}

} // namespace
} // namespace cv
