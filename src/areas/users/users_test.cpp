#include "auth/password.h"
#include "base/clock.h"
#include "testing/api_fixture.h"

#include <sqlite3.h>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

class UsersApi : public ApiFixture {};

TEST_F(UsersApi, LoginChecksInOrder) {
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
  const int64_t logsBefore = sqlInt("SELECT COUNT(1) FROM sys_log");
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/auth/login", c.body, kNoToken), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log"), logsBefore);
  EXPECT_EQ(get("/auth/me", plain).value("code", 0), 401) << "disabling ended the open session";
}

TEST_F(UsersApi, LoginTrimsTheNameAndLogs) {
  Json data =
      okData(post("/auth/login", {{"username", "  admin "}, {"password", "580917"}}, kNoToken));
  EXPECT_EQ(data["username"], "admin");
  EXPECT_EQ(data["role"], "admin");
  const std::string token = data["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(sql("SELECT username, module, action, object_id, content FROM sys_log"),
            Json::parse(R"([{"username":"管理员","module":"登录","action":"登录成功",
                             "object_id":"admin","content":"用户登录系统"}])"));
  EXPECT_EQ(okData(get("/auth/me", token)), Json::parse(R"({"username":"admin","role":"admin"})"));
}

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
  EXPECT_EQ(get("/auth/me", token).value("code", 0), 401);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_user"), 1);
}

TEST_F(UsersApi, LegacyDigestIsAcceptedAndUpgraded) {
  const std::string legacy = auth::LegacyHash("admin", "580917");
  {
    // Put the older digest in place through a plain connection to the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    const std::string update = "UPDATE sys_user SET password = '" + legacy + "' WHERE id = 1";
    ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_FAIL(post("/auth/login", {{"username", "admin"}, {"password", "wrong12"}}, kNoToken),
              "用户名或密码不正确");
  EXPECT_EQ(sql("SELECT password FROM sys_user")[0]["password"], legacy) << "no upgrade on failure";
  login("admin", "580917");
  const std::string upgraded = sql("SELECT password FROM sys_user")[0]["password"];
  EXPECT_NE(upgraded, legacy);
  EXPECT_TRUE(auth::VerifyPassword(upgraded, "admin", "580917"));
  login("admin", "580917");
}

TEST_F(UsersApi, ChangeOwnPassword) {
  struct Case {
    Json body;
    const char* text;
  };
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
  EXPECT_EQ(okData(post("/auth/change-password",
                        {{"old_password", "580917"}, {"new_password", "新密码\t123"}}, token)),
            Json::parse(R"({"message":"密码修改成功"})"));
  okData(get("/auth/me", token)); // the session stays valid
  EXPECT_FAIL(post("/auth/login", {{"username", "admin"}, {"password", "580917"}}, kNoToken),
              "用户名或密码不正确");
  login("admin", "新密码\t123");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改密码' AND object_id = 'admin' "
                   "AND content = '用户修改了自己的登录密码'"),
            1);
  restart();
  login("admin", "新密码\t123"); // a restart does not reset the administrator
}

TEST_F(UsersApi, AdministratorsOnly) {
  const std::string plain = loginNewUser("wang");
  EXPECT_FAIL(get("/users", plain), "仅管理员可查看用户列表");
  EXPECT_FAIL(postRaw("/users", "{", plain), "仅管理员可新增用户");
  EXPECT_FAIL(postRaw("/users/1/status", "{", plain), "仅管理员可启用或禁用用户");
  EXPECT_FAIL(postRaw("/users/1/reset-password", "{", plain), "仅管理员可重置用户密码");
  okData(post("/auth/change-password", {{"old_password", "secret1"}, {"new_password", "secret2"}},
              plain));
}

TEST_F(UsersApi, CreateUser) {
  const std::string name32(32 * 3, 'x');
  std::string chinese32, chinese33;
  for (int i = 0; i < 32; ++i)
    chinese32 += "字";
  chinese33 = chinese32 + "字";
  struct Case {
    Json body;
    const char* text;
  };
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

  EXPECT_EQ(
      okData(post("/users",
                  {{"username", chinese32}, {"password", "六个字的密码"}, {"role", "Admin"}})),
      Json::parse(R"({"message":"用户新增成功"})"));
  okData(post("/users", {{"username", " boss "}, {"password", "secret1"}, {"role", " admin "}}));
  Json list = okData(get("/users"))["list"];
  ASSERT_EQ(list.size(), 3u);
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
  login("qian", "reset123");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '重置密码' AND object_id = 'qian' "
                   "AND content = '管理员重置了用户登录密码'"),
            1);
}

TEST_F(UsersApi, RepeatedWrongPasswordsMakeTheNameWait) {
  const Json wrong = {{"username", "admin"}, {"password", "wrong1"}};
  const Json right = {{"username", "admin"}, {"password", "580917"}};
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", wrong, kNoToken), "用户名或密码不正确") << i;
  EXPECT_FAIL(post("/auth/login", right, kNoToken), "登录失败次数过多，请 30 秒后再试");
  // The wait counts down on the monotonic clock (checked right away: the real seconds that pass
  // between the requests count too).
  clock::advanceMonotonic(std::chrono::seconds(10));
  EXPECT_FAIL(post("/auth/login", right, kNoToken), "登录失败次数过多，请 20 秒后再试");
  clock::advanceMonotonic(std::chrono::seconds(20));
  okData(post("/auth/login", right, kNoToken));
  EXPECT_FAIL(post("/auth/login", wrong, kNoToken), "用户名或密码不正确");
  // Unknown names count the same way, and each name on its own.
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", {{"username", "ghost"}, {"password", "x"}}, kNoToken),
                "用户名或密码不正确");
  EXPECT_FAIL(post("/auth/login", {{"username", "ghost"}, {"password", "x"}}, kNoToken),
              "登录失败次数过多，请 30 秒后再试");
  okData(post("/auth/login", right, kNoToken));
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
    return env.value("code", 0) == 1 &&
           env.value("msg", "").rfind("登录失败次数过多，请 ", 0) == 0 && !env.contains("data");
  };
  // Anyone else keeps the name waiting.
  const Json wrong = {{"username", "admin"}, {"password", "wrong1"}};
  for (int i = 0; i < 6; ++i)
    post("/auth/login", wrong, kNoToken);
  const Json right = {{"username", "admin"}, {"password", "580917"}};
  EXPECT_TRUE(waits(post("/auth/login", right, kNoToken)));
  struct Case {
    const char* what;
    std::string device;
  };
  const std::string markHash =
      sql("SELECT mark_hash FROM login_device WHERE username = 'admin'")[0]["mark_hash"];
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
  for (const std::string& m : {mark, newMark, otherMark})
    EXPECT_EQ(kept.find(m), std::string::npos);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM login_device WHERE mark_hash = '" + markHash + "'"), 0);
  const std::string newHash =
      sql("SELECT mark_hash FROM login_device ORDER BY rowid DESC")[0]["mark_hash"];

  // Wrong passwords that bring the mark count on the mark: five of them, and it counts no more.
  Json wrongWithMark = wrong;
  wrongWithMark["device"] = newMark;
  for (int i = 0; i < 5; ++i)
    EXPECT_FAIL(post("/auth/login", wrongWithMark, kNoToken), "用户名或密码不正确") << i;
  withMark["device"] = newMark;
  EXPECT_TRUE(waits(post("/auth/login", withMark, kNoToken)));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM login_device WHERE mark_hash = '" + newHash + "'"), 0);
}

} // namespace
} // namespace cv
