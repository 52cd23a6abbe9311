/*
 * Drives the settings, log, print template, system information and open-folder endpoints over HTTP
 * and checks both the replies and the rows left in sys_config and sys_log. Requests with built
 * JSON go through the fixture's helpers, while malformed bodies are sent as raw text. The
 * fixture's first request also logs the administrator in and so writes a log row, which the counts
 * below allow for. State is prepared with writeSql or a fixed clock and read back with sql and
 * sqlInt. The server shares this process, so the folder opener and the current directory set by a
 * test apply to it too.
 */
#include "base/clock.h"
#include "platform/open_folder.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <sqlite3.h>

namespace cv {
namespace {

namespace fs = std::filesystem;
using testing::ApiFixture;
using testing::okData;
using testing::writeSql;

class SystemApi : public ApiFixture {
protected:
  // The opener is process-wide and the one installed below captures a local vector by reference.
  // Removing it here, even after a fatal assertion, keeps it from outliving that vector.
  void TearDown() override {
    platform::setFolderOpener(nullptr);
    ApiFixture::TearDown();
  }
  // Counts login rows as well, so a test must log in before it takes a baseline.
  int64_t logCount() { return sqlInt("SELECT COUNT(1) FROM sys_log"); }
};

TEST_F(SystemApi, ConfigListsEveryRowByKey) {
  Json list = okData(get("/config"))["list"];
  // Fatal on purpose: the fixed positions below mean nothing in a list of another length. They
  // follow the key order, and the skipped indexes, such as 7, are not compared.
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0], Json::parse(R"({"key":"aftersale_window_days","value":"15"})"));
  EXPECT_EQ(list[1], Json::parse(R"({"key":"auto_backup_enabled","value":"1"})"));
  EXPECT_EQ(list[2], Json::parse(R"({"key":"auto_backup_hour","value":"0"})"));
  EXPECT_EQ(list[3], Json::parse(R"({"key":"auto_backup_keep","value":"7"})"));
  EXPECT_EQ(list[4], Json::parse(R"({"key":"commission_type","value":"percent"})"));
  EXPECT_EQ(list[5], Json::parse(R"({"key":"commission_value","value":"10"})"));
  EXPECT_EQ(list[6], Json::parse(R"({"key":"company_name","value":"檀森软件"})"));
  EXPECT_EQ(list[8], Json::parse(R"({"key":"default_freight_cost","value":"0"})"));
  // The rates come back as the stored text, a JSON document inside a string, and not as a nested
  // object.
  EXPECT_EQ(
      list[11],
      Json::parse(
          R"({"key":"platform_fee_rates","value":"{\"抖音\":0,\"视频号\":0,\"快手\":0,\"其他\":0}"})"));
  EXPECT_EQ(list[14], Json::parse(R"({"key":"sample_return_days","value":"7"})"));
  EXPECT_EQ(list[15], Json::parse(R"({"key":"ship_deadline_hours","value":"48"})"));
}

TEST_F(SystemApi, PutConfigStoresOnlyTheWritableKeys) {
  // One request mixes a writable key, a writable key being emptied, a key that does not exist and
  // one that exists but is not writable. It still succeeds; the last two are dropped without an
  // error.
  EXPECT_EQ(okData(put("/config", {{"order_no_prefix", "AB"},
                                   {"company_name", ""},
                                   {"unknown", "x"},
                                   {"last_backup_time", "2020-01-01 00:00:00"}})),
            Json::parse(R"({"message":"参数已保存"})"));
  // Four names are asked for and three rows come back: no row was created for the unknown key, and
  // the backup time is still empty.
  EXPECT_EQ(
      sql("SELECT key, value FROM sys_config WHERE key IN ('order_no_prefix', 'company_name', "
          "'unknown', 'last_backup_time') ORDER BY key"),
      Json::parse(R"([{"key":"company_name","value":""},{"key":"last_backup_time","value":""},
                            {"key":"order_no_prefix","value":"AB"}])"));
  // One entry covers the whole request, however many keys it stored. The login's own row is
  // filtered out.
  EXPECT_EQ(sql("SELECT module, action, object_id, content FROM sys_log WHERE module <> '登录'"),
            Json::parse(R"([{"module":"系统设置","action":"修改基础参数","object_id":"",
                             "content":"更新本机基础参数"}])"));
  // An emptied company name falls back to the default where it is read.
  EXPECT_EQ(okData(get("/system/info"))["company"], "檀森软件");
}

TEST_F(SystemApi, PutConfigRefusesAnyMemberThatIsNotText) {
  struct Case {
    const char* what;
    std::string body;
  };
  // The first case puts a valid member ahead of the bad one. A handler that stored members as it
  // read them would leave ZZ behind, which the check after the loop would catch.
  const Case cases[] = {
      {"a number after a valid member", R"({"order_no_prefix":"ZZ","default_freight":5})"},
      {"a boolean", R"({"company_name":true})"},
      {"null", R"({"company_name":null})"},
      {"an array body", R"(["order_no_prefix"])"},
      {"not JSON", R"({"order_no_prefix":)"},
      {"no body", ""},
  };
  // Logging in before the count matters, because the login itself adds a log row.
  const httplib::Headers token{{"X-Token", login("admin", "580917")}};
  const int64_t logs = logCount();
  for (const auto& c : cases) {
    auto res = client().Put("/api/config", token, c.body, "application/json");
    // The result is empty when the transport fails, and reading the body would then dereference
    // nothing.
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), "参数格式不正确") << c.what;
  }
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_config WHERE key = 'order_no_prefix' AND value = 'CV'"), 1);
  EXPECT_EQ(logCount(), logs);
}

TEST_F(SystemApi, LogFiltersCombine) {
  // Three setting changes on three days, then a login today.
  clock::setFixedNow("2026-12-01 09:00:00");
  // This leaves two rows on 12-01, the automatic login and the change. With one change on 12-05,
  // and a change and a login on 12-06, the total is 5.
  okData(put("/config", {{"order_no_prefix", "A"}}));
  // The last second of the day: a bare end date of 12-05 finds this row only if it is widened to
  // the end of that day.
  clock::setFixedNow("2026-12-05 23:59:59");
  okData(put("/config", {{"order_no_prefix", "B"}}));
  // One second later, so the same widened end date must leave this row out.
  clock::setFixedNow("2026-12-06 00:00:00");
  okData(put("/config", {{"order_no_prefix", "C"}}));
  login("admin", "580917"); // 登录 / 登录成功 / admin / 用户登录系统, also on 12-06
  // The administrator's own login (first request above) was logged on 12-01 too.
  const Json all = okData(get("/logs"));
  ASSERT_EQ(all["total"], 5);
  // The login and the third change share one create_time, so newest first also requires that the
  // later row wins a tie.
  EXPECT_EQ(all["list"][0]["module"], "登录") << "newest first";
  EXPECT_EQ(all["list"][0]["create_time"], "2026-12-06 00:00:00");
  EXPECT_EQ(all["list"][0].size(), 7u) << all["list"][0].dump();

  struct Case {
    const char* query;
    int64_t total;
  };
  // Queries are percent-encoded UTF-8 because they are appended to the path as they stand. For
  // example, 12-02 to 12-05 finds only the change at 23:59:59, while an end of 23:59:58 misses it
  // and finds the two rows of 12-01. The keyword dmi matches the object id admin of the two
  // logins; setting changes have an empty object id.
  const Case cases[] = {
      {"?module=%E7%B3%BB%E7%BB%9F%E8%AE%BE%E7%BD%AE", 3},  // 系统设置
      {"?module=%20%E7%99%BB%E5%BD%95%20", 2},              // " 登录 ", trimmed
      {"?module=%E7%B3%BB%E7%BB%9F", 0},                    // 系统: exact match only
      {"?keyword=%E6%9C%AC%E6%9C%BA", 3},                   // 本机, in the content
      {"?keyword=%E4%BF%AE%E6%94%B9%E5%9F%BA%E7%A1%80", 3}, // 修改基础, in the action
      {"?keyword=dmi", 2},                                  // in the object id
      {"?start=2026-12-02&end=2026-12-05", 1},              // bare dates widened
      {"?start=2026-12-06", 2},
      {"?end=2026-12-05%2023:59:58", 2},
      {"?module=%E7%99%BB%E5%BD%95&start=2026-12-06&keyword=admin", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(okData(get(std::string("/logs") + c.query))["total"], c.total) << c.query;

  // Page 2 of size 2 skips two rows, so it starts at index 2 of the full list. The total still
  // counts all 5 matches, not the rows on the page.
  const Json page = okData(get("/logs?page=2&pageSize=2"));
  EXPECT_EQ(page["page"], 2);
  EXPECT_EQ(page["pageSize"], 2);
  EXPECT_EQ(page["total"], 5);
  ASSERT_EQ(page["list"].size(), 2u);
  EXPECT_EQ(page["list"][0]["id"], all["list"][2]["id"]);
}

TEST_F(SystemApi, PrintTemplatesStartFromTheDefaults) {
  // Nothing has been saved, so the whole answer comes from the defaults. The two templates differ
  // in more than their texts: show_express is off for the receipt and on for shipping.
  EXPECT_EQ(okData(get("/print/templates")), Json::parse(R"({
    "receipt":{"title":"柯凡达 Corvanta 订单小票","paper":"80mm","show_phone":true,"show_address":true,
               "show_items":true,"show_amount":true,"show_express":false,"show_remark":true,
               "footer":"感谢您的支持，祝您购物愉快！"},
    "shipping":{"title":"出货单","paper":"A4","show_phone":true,"show_address":true,"show_items":true,
                "show_amount":true,"show_express":true,"show_remark":true,"footer":"发货前请核对商品与数量。"}})"));
}

TEST_F(SystemApi, StoredTemplatesAreReadOverTheDefaults) {
  // Partial, mistyped and unreadable stored texts.
  writeSql(dbPath(), R"(
    UPDATE sys_config SET value = '{"title":"小票","show_express":true,"paper":7,"footer":null}'
    WHERE key = 'print_template_receipt';
    UPDATE sys_config SET value = '{"title":' WHERE key = 'print_template_shipping';)");
  const Json t = okData(get("/print/templates"));
  // Defaults are applied member by member. The title and show_express are taken from the stored
  // text; paper is a number and footer is null, so both keep their defaults, as do the absent
  // members.
  EXPECT_EQ(t["receipt"], Json::parse(R"({"title":"小票","paper":"80mm","show_phone":true,
      "show_address":true,"show_items":true,"show_amount":true,"show_express":true,"show_remark":true,
      "footer":"感谢您的支持，祝您购物愉快！"})"));
  // A text that cannot be parsed gives up the whole template to its defaults instead of failing
  // the request.
  EXPECT_EQ(t["shipping"]["title"], "出货单");
  EXPECT_EQ(t["shipping"]["footer"], "发货前请核对商品与数量。");
}

TEST_F(SystemApi, SavingTemplatesStoresBothInFull) {
  // Sends three members of one template and leaves the other out entirely.
  EXPECT_EQ(okData(put(
                "/print/templates",
                {{"receipt", {{"title", "我的小票"}, {"show_phone", false}, {"footer", "谢谢"}}}})),
            Json::parse(R"({"message":"打印模板已保存"})"));
  // Saving does not merge with the defaults: absent members are written as empty text or false,
  // and the absent shipping template is written too. The values are compared as text, so the
  // member order counts.
  EXPECT_EQ(sql("SELECT key, value FROM sys_config WHERE key LIKE 'print_template_%' ORDER BY key"),
            Json::parse(R"([
    {"key":"print_template_receipt","value":"{\"title\":\"我的小票\",\"paper\":\"\",\"show_phone\":false,\"show_address\":false,\"show_items\":false,\"show_amount\":false,\"show_express\":false,\"show_remark\":false,\"footer\":\"谢谢\"}"},
    {"key":"print_template_shipping","value":"{\"title\":\"\",\"paper\":\"\",\"show_phone\":false,\"show_address\":false,\"show_items\":false,\"show_amount\":false,\"show_express\":false,\"show_remark\":false,\"footer\":\"\"}"}])"));
  // Once stored, empty text and false are values of the right type and override the defaults,
  // unlike members missing from the stored text.
  EXPECT_EQ(okData(get("/print/templates"))["shipping"], Json::parse(R"({"title":"","paper":"",
      "show_phone":false,"show_address":false,"show_items":false,"show_amount":false,
      "show_express":false,"show_remark":false,"footer":""})"));
  EXPECT_EQ(sql("SELECT action, content FROM sys_log WHERE module = '系统设置'"),
            Json::parse(R"([{"action":"修改打印模板","content":"更新订单小票与出货单模板"}])"));
}

TEST_F(SystemApi, SavingTemplatesRefusesAMistypedBody) {
  // Wrong types at each depth, inside a template, in place of a template and in place of the body,
  // followed by a body that is cut short.
  const char* bodies[] = {R"({"receipt":{"show_phone":"yes"}})", R"({"receipt":"x"})",
                          R"({"shipping":{"title":1}})", "[1]", "{"};
  const httplib::Headers token{{"X-Token", login("admin", "580917")}};
  for (const char* body : bodies) {
    auto res = client().Put("/api/print/templates", token, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), "参数格式不正确") << body;
  }
  // Both templates were empty before, so a single non-empty value would mean that a refused body
  // was stored.
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_config WHERE key LIKE 'print_template_%' AND value <> ''"),
      0);
}

TEST_F(SystemApi, SystemInfoReportsPathsAndTheNewestBackup) {
  Json info = okData(get("/system/info"));
  const std::string dataDir = dataRoot() + "/Corvanta";
  // The whole object is compared, so an added or missing member fails the test as well as a
  // changed value.
  EXPECT_EQ(info, Json({{"app_name", "柯凡达 Corvanta（单机版）"},
                        {"version", "1.0.0"},
                        {"product_id", "corvanta"},
                        {"company", "檀森软件"},
                        {"db_path", dbPath()},
                        {"data_dir", dataDir},
                        {"images_dir", dataDir + "/images"},
                        {"logs_dir", dataDir + "/logs"},
                        {"backup_dir", dataDir + "/backups"},
                        {"last_backup_time", ""},
                        {"engine", engine() == Engine::postgresql ? "postgresql" : "sqlite"},
                        {"database", dbPath()}}));
  // Only SQLite keeps the database as a file in the data folder.
  if (engine() == Engine::sqlite) {
    EXPECT_EQ(dbPath(), dataDir + "/corvanta.db");
  }
  writeSql(dbPath(),
           "UPDATE sys_config SET value = '2026-01-01 08:00:00' WHERE key = 'last_backup_time'");
  // With no backup in the history, the setting supplies the time.
  EXPECT_EQ(okData(get("/system/info"))["last_backup_time"], "2026-01-01 08:00:00");
  // The history wins over the setting, and only backups count, not restores.
  writeSql(dbPath(), R"(
    INSERT INTO backup_log(file_path, backup_time, type) VALUES('a.db', '2026-03-01 10:00:00', 'backup');
    INSERT INTO backup_log(file_path, backup_time, type) VALUES('b.db', '2026-02-01 10:00:00', 'backup');
    INSERT INTO backup_log(file_path, backup_time, type) VALUES('c.db', '2026-04-01 10:00:00', 'restore');
    UPDATE sys_config SET value = '' WHERE key = 'last_backup_time';)");
  // The March row was inserted before the February one, so the newest must be found by backup_time
  // and not by insertion order. The April row is later still but is a restore.
  EXPECT_EQ(okData(get("/system/info"))["last_backup_time"], "2026-03-01 10:00:00");
}

TEST_F(SystemApi, OpenDirChecksThePathAndOpensItsFolder) {
  std::vector<std::string> opened;
  // Records the folder instead of starting a file manager, which also lets the test count the
  // calls.
  platform::setFolderOpener([&](const std::string& folder) { opened.push_back(folder); });
  const std::string dir = dataRoot() + "/Corvanta";
  // The folder as the system spells an absolute path (on Windows with "\\").
  const std::string shown = platform::absolutePath(dir).value();
  EXPECT_EQ(okData(post("/system/open-dir", {{"path", "  " + dir + "  "}})),
            Json({{"path", shown}}));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // request looks for it.
  std::ofstream(dir + "/a-file.txt") << "x";
  EXPECT_EQ(okData(post("/system/open-dir", {{"path", dir + "/a-file.txt"}})),
            Json({{"path", shown}}))
      << "a file opens its folder";

  // A folder whose name reads like an option still reaches the file manager as a path.
  const fs::path cwd = fs::current_path();
  fs::create_directory(dataRoot() + "/--help");
  fs::current_path(dataRoot());
  // The relative name resolves against the process's current directory. The reply is only kept
  // here and judged once the directory is restored, so no check runs while it is changed.
  const Json answer = post("/system/open-dir", {{"path", "--help"}});
  fs::current_path(cwd);
  const std::string option = platform::absolutePath(dataRoot() + "/--help").value();
  EXPECT_EQ(okData(answer), Json({{"path", option}}));
  EXPECT_EQ(opened, (std::vector<std::string>{shown, shown, option}));

  // A blank path, a path that is not text and a missing body all get the same answer.
  EXPECT_FAIL(post("/system/open-dir", {{"path", " "}}), "路径不能为空");
  EXPECT_FAIL(postRaw("/system/open-dir", R"({"path":3})"), "路径不能为空");
  EXPECT_FAIL(postRaw("/system/open-dir", ""), "路径不能为空");
  // The message quotes the path after trimming, without the trailing space that was sent.
  EXPECT_FAIL(post("/system/open-dir", {{"path", dir + "/nothing "}}),
              "路径不存在：" + dir + "/nothing");
  // Still three: none of the refused requests reached the opener.
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(SystemApi, DailyBackupSettingsAreChecked) {
  struct Case {
    const char* what;
    Json body;
    const char* text;
  };
  // The last case pairs a valid company name with a bad copy count, so the check after the loop
  // shows that one bad value keeps the rest from being stored.
  const Case cases[] = {
      {"a switch that is neither 0 nor 1", {{"auto_backup_enabled", "2"}}, "自动备份开关不正确"},
      {"hour 24", {{"auto_backup_hour", "24"}}, "自动备份时间需为 0-23 点"},
      {"an hour that is no number", {{"auto_backup_hour", "早上"}}, "自动备份时间需为 0-23 点"},
      {"no copy kept",
       {{"company_name", "新名字"}, {"auto_backup_keep", "0"}},
       "自动备份保留份数需为 1-99"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(put("/config", c.body), c.text) << c.what;
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_config WHERE key = 'company_name' AND value = '新名字'"), 0);
  okData(
      put("/config",
          {{"auto_backup_enabled", "0"}, {"auto_backup_hour", "23"}, {"auto_backup_keep", "30"}}));
  // Key order gives enabled, hour, keep. The hour 23 is the highest one accepted.
  EXPECT_EQ(sql("SELECT value FROM sys_config WHERE key LIKE 'auto_backup_%' ORDER BY key"),
            Json::parse(R"([{"value":"0"},{"value":"23"},{"value":"30"}])"));
}

} // namespace
} // namespace cv
