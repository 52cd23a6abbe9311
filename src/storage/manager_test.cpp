/*
 * Exercises Manager against real SQLite files: first start, restart, failed opens, transactions,
 * files moved underneath, rebuilt indexes and rows read as JSON text. Each test works in a
 * temporary folder of its own, so no state passes from one to the next. Statements go through
 * DB(), whose unnamed Conn gives the connection back at the end of the full expression. A named
 * Conn or an uncommitted transaction keeps it, so it has to leave its scope or commit before the
 * same thread calls DB() or the count helper again.
 */
#include "areas/users/users.h"
#include "http/envelope.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace cv {
namespace {

using testing::TempDir;

// Holds the connection for this one statement only. The caller must not hold a Conn or an open
// transaction on the same manager, and the SQL has to succeed, as the result is dereferenced
// without a check.
int64_t count(Manager& m, const std::string& sql) {
  return *m.DB().queryInt(sql);
}

TEST(StorageManager, FirstStartCreatesTheSeededDatabase) {
  TempDir dir;
  // Neither "nested" nor "dir" exists yet, so Open has to create the whole chain of folders before
  // SQLite can create the file.
  auto m = Manager::Open(dir.path() + "/nested/dir/corvanta.db", users::seedAdministrator);
  ASSERT_TRUE(m) << m.error().msg;
  Manager& db = **m;
  // The listed tables with the quick-switch PINs, the import log and the two stock count
  // tables, and beside them the program's derived ones (each search table with the shadow
  // tables of its index), the login marks of the stations, the costs of sessions and parcels and
  // the exchanges' terms and replacements.
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                      "'sqlite_%' AND name NOT GLOB 'order_search*' AND name NOT GLOB "
                      "'log_search*' AND name NOT GLOB 'customer_search*' AND name NOT IN "
                      "('list_total', 'sales_day', 'product_sold', 'customer_sums', "
                      "'commission_day', 'session_sums', 'login_device', 'session_cost', "
                      "'ship_cost', 'order_pairs', 'customer_pairs', 'after_sale_exchange', "
                      "'order_replacement')"),
            22);
  // The count above leaves these names out and would not notice one missing, so six of them are
  // asked for by name.
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name IN "
                      "('order_search', 'log_search', 'list_total', 'sales_day', 'product_sold', "
                      "'customer_sums')"),
            6);
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sys_config"), 16);
  EXPECT_EQ(toStr((*db.DB().queryOne("SELECT value FROM sys_config WHERE key = 'company_name'"))
                      ->at("value")),
            "檀森软件");
  // The star strips the Result; what remains is the row itself, empty when the query found none,
  // which is what the assertion below tests.
  auto admin = *db.DB().queryOne("SELECT id, username, role, status FROM sys_user");
  ASSERT_TRUE(admin);
  EXPECT_EQ(*admin, Json::parse(R"({"id":1,"username":"admin","role":"admin","status":1})"));
  // The three times differ on every run, so SQL compares them with each other and returns 1 when
  // they are equal; the whole row can then be matched against fixed text.
  auto sys = *db.DB().queryOne(
      "SELECT session_no, title, anchor_name, platform, status, is_system, remark, "
      "start_time = end_time AND end_time = created_at AS same_times FROM live_session");
  ASSERT_TRUE(sys);
  EXPECT_EQ(*sys, Json::parse(R"({"session_no":"SYS0001","title":"非直播订单","anchor_name":"系统",
      "platform":"其他","status":"已下播","is_system":1,"remark":"非直播渠道成交订单统一归入本场次",
      "same_times":1})"));
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM schema_version WHERE version = 1"), 1);
  EXPECT_EQ(toStr((*db.DB().queryOne("PRAGMA journal_mode"))->begin().value()), "wal");
}

TEST(StorageManager, DefaultsOfPartialRows) {
  TempDir dir;
  auto m = Manager::Open(dir.path() + "/c.db", users::seedAdministrator);
  ASSERT_TRUE(m);
  // Names a single column, so the values compared below come from the schema's defaults.
  ASSERT_TRUE((*m)->DB().exec("INSERT INTO base_product(name) VALUES('杯子')"));
  ASSERT_TRUE((*m)->DB().exec("INSERT INTO live_order(order_no) VALUES('X1')"));
  EXPECT_EQ(*(*(*m)->DB().queryOne("SELECT unit, status, deleted, code FROM base_product")),
            Json::parse(R"({"unit":"件","status":1,"deleted":0,"code":""})"));
  EXPECT_EQ(*(*(*m)->DB().queryOne("SELECT order_type, status FROM live_order")),
            Json::parse(R"({"order_type":"直播订单","status":"待发货"})"));
  // Codes are unique among live rows only.
  ASSERT_TRUE((*m)->DB().exec("UPDATE base_product SET code = 'P1'"));
  // The new row is live by default (deleted = 0) and meets the live P1, so the insert is refused.
  EXPECT_FALSE((*m)->DB().exec("INSERT INTO base_product(code) VALUES('P1')"));
  ASSERT_TRUE((*m)->DB().exec("UPDATE base_product SET deleted = 1"));
  // The same insert passes now, because the row that still carries P1 is marked deleted.
  EXPECT_TRUE((*m)->DB().exec("INSERT INTO base_product(code) VALUES('P1')"));
  // User names are compared by exact case: the seeded "admin" is taken, while "Admin" on the next
  // line counts as another name.
  EXPECT_FALSE((*m)->DB().exec("INSERT INTO sys_user(username) VALUES('admin')"));
  EXPECT_TRUE((*m)->DB().exec("INSERT INTO sys_user(username) VALUES('Admin')"));
}

TEST(StorageManager, RestartKeepsRowsAndRestoresMissingSeeds) {
  TempDir dir;
  const std::string path = dir.path() + "/c.db";
  int64_t schemaObjects = 0;
  {
    auto m = Manager::Open(path, users::seedAdministrator);
    ASSERT_TRUE(m);
    // Counted before c is taken, since count asks for the connection itself. The number is
    // compared again after the restart.
    schemaObjects = count(**m, "SELECT COUNT(1) FROM sqlite_master");
    // Declared after m and so destroyed before it: the connection is given back before the manager
    // closes the file.
    auto c = (*m)->DB();
    // An emptied value, a changed value, a removed row, an altered account and a session marked
    // deleted: the next open may put back only the removed row.
    ASSERT_TRUE(c.exec("UPDATE sys_config SET value = '' WHERE key = 'company_name'"));
    ASSERT_TRUE(c.exec("UPDATE sys_config SET value = 'XS' WHERE key = 'order_no_prefix'"));
    ASSERT_TRUE(c.exec("DELETE FROM sys_config WHERE key = 'default_freight'"));
    ASSERT_TRUE(c.exec("UPDATE sys_user SET password = 'changed', status = 0 WHERE id = 1"));
    ASSERT_TRUE(c.exec("UPDATE live_session SET deleted = 1 WHERE is_system = 1"));
  }
  auto m = Manager::Open(path, users::seedAdministrator);
  ASSERT_TRUE(m);
  Manager& db = **m;
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sys_user"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sys_user WHERE password = 'changed' AND status = 0"),
            1);
  // Counts deleted rows too, so a second system session seeded beside the deleted one would give
  // 2.
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM live_session"), 1)
      << "a deleted system session stays deleted";
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM schema_version"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sys_config WHERE key = 'company_name' AND value = ''"),
            1);
  EXPECT_EQ(
      count(db, "SELECT COUNT(1) FROM sys_config WHERE key = 'order_no_prefix' AND value = 'XS'"),
      1);
  // The one row that was removed is back with its seeded value, not with anything remembered from
  // before.
  EXPECT_EQ(
      count(db, "SELECT COUNT(1) FROM sys_config WHERE key = 'default_freight' AND value = '0'"),
      1);
  // Migrating a current file must neither add nor drop a table, index or trigger.
  EXPECT_EQ(count(db, "SELECT COUNT(1) FROM sqlite_master"), schemaObjects);
}

TEST(StorageManager, FailuresOfOpen) {
  TempDir dir;
  const std::string notADb = dir.path() + "/garbage.db";
  std::ofstream(notADb) << std::string(4096, 'x');
  auto bad = Manager::Open(notADb, users::seedAdministrator);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg.rfind("初始化数据库参数失败: ", 0), 0u) << bad.error().msg;

  const std::string fileAsDir = dir.path() + "/plain";
  std::ofstream(fileAsDir) << "x";
  // The parent of this path is a regular file, so creating the folder fails before SQLite is asked
  // for anything, and the message names the path.
  auto noDir = Manager::Open(fileAsDir + "/corvanta.db", users::seedAdministrator);
  ASSERT_FALSE(noDir);
  EXPECT_NE(noDir.error().msg.find("plain"), std::string::npos) << noDir.error().msg;
}

TEST(StorageManager, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  auto m = Manager::Open(dir.path() + "/t.db", users::seedAdministrator);
  ASSERT_TRUE(m);
  {
    auto tx = (*m)->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("INSERT INTO base_supplier(name) VALUES('甲')"));
  }
  // The transaction above left its scope without a commit, and its destructor took the insert
  // back.
  EXPECT_EQ(count(**m, "SELECT COUNT(1) FROM base_supplier"), 0);
  {
    auto tx = (*m)->begin();
    ASSERT_TRUE(tx->exec("INSERT INTO base_supplier(name) VALUES('乙')"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(**m, "SELECT COUNT(1) FROM base_supplier"), 1);
  auto rows = (*m)->DB().queryMaps("SELECT name, 1 AS name FROM base_supplier");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0]["name"], 1) << "the later of two equal column names wins";
  // An empty table is a success with an empty list, not a failure.
  EXPECT_TRUE((*(*m)->DB().queryMaps("SELECT * FROM base_product")).empty());
  {
    // Asking for the plain connection inside one's own transaction fails instead of hanging.
    auto tx = (*m)->begin();
    ASSERT_TRUE(tx);
    EXPECT_THROW((*m)->DB(), std::logic_error);
    ASSERT_TRUE(tx->commit());
    // tx is still in scope here, so it is the commit, not the destructor, that has to free the
    // connection.
    EXPECT_TRUE((*m)->DB().queryInt("SELECT 1")) << "after the commit the connection is free";
  }
  // Finding no row is a success holding nothing: the star needs the query to have worked, and the
  // expectation is about the missing row.
  EXPECT_FALSE(*(*m)->DB().queryOne("SELECT * FROM base_product"));
}

// Opens a fresh database at `path` with one product named `name`, closed again.
void writeOtherDatabase(const std::string& path, const std::string& name) {
  auto other = Manager::Open(path);
  ASSERT_TRUE(other) << other.error().msg;
  ASSERT_TRUE((*other)->DB().exec("INSERT INTO base_product(name) VALUES(?)", name));
  // Closing the last connection writes the log into the main file, so a plain copy of that one
  // file later carries the product.
  ASSERT_TRUE((*other)->Close());
}

TEST(StorageManager, AFileMovedDeletedOrReplacedUnderneathIsNoticed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to move or delete a database file that is open";
#endif
  TempDir dir;
  const std::string path = dir.path() + "/c.db", elsewhere = dir.path() + "/elsewhere.db";
  writeOtherDatabase(dir.path() + "/foreign.db", "别人的");
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // "replaced" has to stay last: its file is left at the path and opened again after the loop.
  const Case cases[] = {
      {"moved", [&] { std::filesystem::rename(path, elsewhere); }},
      {"deleted", [&] { std::filesystem::remove(path); }},
      {"replaced", [&] { std::filesystem::copy_file(dir.path() + "/foreign.db", path); }},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left under either name; removing a name that does not exist is
    // no error. The log needs no clearing, as each case checks that it is gone.
    std::filesystem::remove(path);
    std::filesystem::remove(elsewhere);
    auto m = Manager::Open(path, users::seedAdministrator);
    ASSERT_TRUE(m) << m.error().msg;
    ASSERT_TRUE((*m)->DB().exec("INSERT INTO base_product(name) VALUES('写入了的')"));
    // The write must still have a log beside the path, or the later check that the log has left
    // would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    // copy_file refuses an existing target, so the original is unlinked first. The open handle
    // goes on using the unlinked file while another one stands at its path.
    if (std::string(c.what) == "replaced") std::filesystem::remove(path);
    c.change();
    // DB() finds that the path no longer leads to the file it opened, closes the handle and lends
    // a Conn without one, so the insert fails instead of landing in a lost file.
    auto write = (*m)->DB().exec("INSERT INTO base_product(name) VALUES('丢失的')");
    ASSERT_FALSE(write) << c.what;
    EXPECT_EQ(write.error().msg, "数据库文件已被移动或删除，请重启程序") << c.what;
    // The handle is already closed by now; the remembered flag keeps this answer from turning into
    // the one for a busy file.
    auto begun = (*m)->begin();
    ASSERT_FALSE(begun) << c.what;
    EXPECT_EQ(begun.error().msg, "数据库文件已被移动或删除，请重启程序") << c.what;
    // The log went back into the file it belongs to and left the path.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.what;
    // Closing again with no handle left is a success.
    EXPECT_TRUE((*m)->Close());
  }
  // The replacement is untouched and still whole; the moved file kept the acknowledged write.
  auto replaced = Manager::Open(path);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(count(**replaced, "SELECT COUNT(1) FROM base_product WHERE name = '别人的'"), 1);
  EXPECT_EQ(count(**replaced, "SELECT COUNT(1) FROM base_product"), 1);
}

TEST(StorageManager, AMovedFileKeepsEveryAcknowledgedWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to move or delete a database file that is open";
#endif
  TempDir dir;
  const std::string path = dir.path() + "/c.db", elsewhere = dir.path() + "/elsewhere.db";
  {
    auto m = Manager::Open(path);
    ASSERT_TRUE(m);
    for (int i = 0; i < 50; ++i) {
      // Live codes must be unique, so each row gets its own, P0 to P49.
      auto written = (*m)->DB().exec("INSERT INTO base_product(code, name) VALUES(?, '写入了的')",
                                     "P" + std::to_string(i));
      ASSERT_TRUE(written) << written.error().msg;
    }
    // Moves only the main file; its log stays behind under the old name.
    std::filesystem::rename(path, elsewhere);
    // This refused statement is also what saves the rows: DB() notices the move and writes the log
    // into the moved file before closing the handle.
    EXPECT_FALSE((*m)->DB().exec("INSERT INTO base_product(code, name) VALUES('X', '丢失的')"));
  }
  // No log lies beside the new name, so all 50 rows have to be in the main file itself.
  auto moved = Manager::Open(elsewhere);
  ASSERT_TRUE(moved);
  EXPECT_EQ(count(**moved, "SELECT COUNT(1) FROM base_product"), 50);
}

// A file from an older version lacks indexes and derived tables: each one built is a step
// told to the progress callback, numbered out of all of them; a new file and a current one
// build nothing that needs telling.
TEST(StorageManager, TellsEachIndexBuiltOnAnOlderFile) {
  TempDir dir;
  const std::string path = dir.path() + "/p.db";
  std::vector<std::string> steps;
  // Keeps a reference to steps, which is declared before every manager and so outlives the
  // callback each one holds.
  auto collect = [&](const std::string& step) { steps.push_back(step); };
  {
    auto m = Manager::Open(path, {}, collect);
    ASSERT_TRUE(m);
    EXPECT_TRUE(steps.empty()) << "a new file";
    // Dropping two indexes and one trigger makes the file look like an older one. Three objects
    // are missing, so the next open has to tell steps 1/3, 2/3 and 3/3.
    ASSERT_TRUE((*m)->DB().exec("DROP INDEX idx_order_customer"));
    ASSERT_TRUE((*m)->DB().exec("DROP INDEX idx_ship_time"));
    ASSERT_TRUE((*m)->DB().exec("DROP TRIGGER list_total_ship_insert"));
    ASSERT_TRUE((*m)->Close());
  }
  {
    auto m = Manager::Open(path, {}, collect);
    ASSERT_TRUE(m) << m.error().msg;
    EXPECT_EQ(steps, (std::vector<std::string>{"正在建立数据索引（1/3），请稍候…",
                                               "正在建立数据索引（2/3），请稍候…",
                                               "正在建立数据索引（3/3），请稍候…"}));
    // Being told of a step is not enough: all three dropped objects must exist again.
    EXPECT_EQ(count(**m, "SELECT COUNT(1) FROM sqlite_master WHERE name IN ('idx_order_customer', "
                         "'idx_ship_time', 'list_total_ship_insert')"),
              3);
    ASSERT_TRUE((*m)->Close());
  }
  // Without this the three steps of the previous open would still be in the list and the last
  // check would fail.
  steps.clear();
  auto m = Manager::Open(path, {}, collect);
  ASSERT_TRUE(m);
  EXPECT_TRUE(steps.empty()) << "a current file";
}

// Rows written straight to JSON text read exactly as the row objects dump, whatever the values,
// and go through the envelope unchanged.
TEST(StorageManager, RowsAsJsonTextMatchTheRowObjects) {
  TempDir dir;
  auto m = Manager::Open(dir.path() + "/j.db");
  ASSERT_TRUE(m);
  // Covers numbers at the edge of their range, characters that JSON must escape, bytes that are
  // not valid UTF-8, a repeated column name, an empty result and several rows.
  const std::vector<std::string> queries = {
      "SELECT 1 AS a, -9223372036854775808 AS b, NULL AS c, 0.1 AS d, 10.0 AS e, 1e300 AS f",
      "SELECT 'plain' AS t, '引号\"与\\反斜杠' AS u, char(1, 9, 10, 31, 127) AS v, 'é中文' AS w",
      "SELECT CAST(x'61ff62c0af' AS TEXT) AS bad, x'00' AS blob",
      // A surrogate, a valid four-byte character, one past U+10FFFF, a cut-off character and an
      // overlong three-byte form.
      "SELECT CAST(x'eda080' AS TEXT) AS a, CAST(x'f09f9880' AS TEXT) AS b, "
      "CAST(x'f4908080' AS TEXT) AS c, CAST(x'e4b8' AS TEXT) AS d, CAST(x'e0808f' AS TEXT) AS e",
      "SELECT 1 AS same, 2 AS other, 3 AS same", // one member, as in a row object
      "SELECT 1 AS a WHERE 0",                   // no rows
      "SELECT value AS n, 'r' || value AS s FROM json_each('[1,2,3]')",
  };
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    // The row objects serve as the reference: each query runs a second time below as raw text, and
    // both must give the same bytes.
    const Json rows = *(*m)->DB().queryMaps(sql);
    const Json raw = *(*m)->DB().queryRawJson(sql);
    ASSERT_NE(rawJsonText(raw), nullptr);
    const std::string text(rawJsonText(raw)->begin(), rawJsonText(raw)->end());
    // Indent -1 writes everything on one line, false leaves UTF-8 unescaped, and replace puts
    // U+FFFD in place of invalid bytes, where the default handler would throw on the broken
    // strings above.
    EXPECT_EQ(text, rows.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(envelopeText(ok(raw)), Json({{"code", 0}, {"msg", "ok"}, {"data", rows}})
                                         .dump(-1, ' ', false, Json::error_handler_t::replace));
    // The same rows one level deeper, as a paged list returns them: raw text must also be written
    // out correctly when it is nested inside another object.
    const Json data = {{"list", rows}, {"total", 1}};
    EXPECT_EQ(envelopeText(ok(Json{{"list", raw}, {"total", 1}})),
              Json({{"code", 0}, {"msg", "ok"}, {"data", data}})
                  .dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // A failure has no data member at all, and the quote in its message must come out escaped.
  EXPECT_EQ(envelopeText(failCode(401, "登录状态已失效\"")),
            R"({"code":401,"msg":"登录状态已失效\""})");
}

} // namespace
} // namespace cv
