// The derived tables against a fresh computation after every kind of write: the substring
// condition answered through a search table against the plain LIKE over every row, and the
// kept list totals against their counts.
#include "common/query_builder.h"
#include "storage/derived_tables.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cv {
namespace {

using testing::TempDir;

// Three characters and more (served by the trigram tables), ASCII in either case, Chinese, a
// quote, one whose trigrams a row holds apart ("abcd" in "xabc bcdx"); one or two characters
// without ASCII (served by the order pairs), where a letter outside ASCII matches only itself; and
// fragments that must scan: short ones with ASCII, or with a LIKE wildcard.
const std::vector<std::string> kFragments = {
    "abc", "ABC",  "bCd", "小狐狸", "狐狸a", "138",    "0013", "say\"hi", "a b",  "CV2026",
    "ab",  "狐狸", "狐",  "小",     "的小",  "熊",     "号小", "Ä",       "ä",    "１",
    "狸a", "a%c",  "b_d", "ÄbC",    "äbc",   "202612", "0001", "新增订",  "x\"y", "abcd"};

Json ids(Manager& m, const std::string& sql, const Params& params) {
  return *m.DB().queryMaps(sql, params);
}

// The count and two pages (every row; the second and third) that a list reads through the
// search table when the fragment is common, against the same from the scan.
void expectCommonSearchMatches(Manager& m, const queryBuilder& qb, const std::string& rows,
                               const std::string& scan, const std::string& like) {
  const auto& common = qb.commonSearch();
  if (!common) return;
  const int64_t counted = *m.DB().queryInt(common->countSql(), common->key);
  EXPECT_EQ(counted, *m.DB().queryInt("SELECT COUNT(1) FROM (" + scan + ")", {like}));
  for (const auto& [limit, offset] : {std::pair{-1, 0}, std::pair{2, 1}})
    EXPECT_EQ(
        ids(m, rows + common->pageWhere() + " ORDER BY id DESC", common->pageParams(limit, offset)),
        ids(m, scan + " LIMIT ?2 OFFSET ?3", {like, limit, offset}));
}

void expectSearchesMatchTheScan(Manager& m) {
  // A fragment held by more rows than `commonFrom` takes the other way: 0 sends every one that
  // any row holds there.
  for (const int64_t commonFrom : {int64_t{50000}, int64_t{0}})
    for (const std::string& fragment : kFragments) {
      SCOPED_TRACE(fragment + " common from " + std::to_string(commonFrom));
      // The scan the lists ran before the search tables: a LIKE with wildcards taken literally.
      const std::string like = likeArg(fragment);
      const std::string orderScan =
          "SELECT id FROM live_order WHERE deleted = 0 AND (buyer_nickname LIKE ?1 ESCAPE '\\' "
          "OR phone LIKE ?1 ESCAPE '\\' OR order_no LIKE ?1 ESCAPE '\\') ORDER BY id DESC";
      queryBuilder orders;
      orders.add("o.deleted = 0");
      {
        Conn c = m.DB();
        ASSERT_TRUE(orders.addContains(c, {"o.buyer_nickname", "o.phone", "o.order_no"}, fragment,
                                       {"order_search", "o.id", commonFrom, "order_pairs"}));
      }
      EXPECT_EQ(ids(m, "SELECT o.id FROM live_order o" + orders.where() + " ORDER BY o.id DESC",
                    orders.params()),
                ids(m, orderScan, {like}));
      expectCommonSearchMatches(m, orders, "SELECT o.id FROM live_order o", orderScan, like);

      const std::string logScan =
          "SELECT id FROM sys_log WHERE content LIKE ?1 ESCAPE '\\' OR action LIKE ?1 ESCAPE "
          "'\\' OR object_id LIKE ?1 ESCAPE '\\' ORDER BY id DESC";
      queryBuilder logs;
      {
        Conn c = m.DB();
        ASSERT_TRUE(logs.addContains(c, {"content", "action", "object_id"}, fragment,
                                     {"log_search", "id", commonFrom}));
      }
      EXPECT_EQ(
          ids(m, "SELECT id FROM sys_log" + logs.where() + " ORDER BY id DESC", logs.params()),
          ids(m, logScan, {like}));
      expectCommonSearchMatches(m, logs, "SELECT id FROM sys_log", logScan, like);

      const std::string customerScan =
          "SELECT id FROM base_customer WHERE deleted = 0 AND (nickname LIKE ?1 ESCAPE '\\' OR "
          "phone LIKE ?1 ESCAPE '\\' OR address LIKE ?1 ESCAPE '\\') ORDER BY id DESC";
      queryBuilder customers;
      customers.add("c.deleted = 0");
      {
        Conn c = m.DB();
        ASSERT_TRUE(
            customers.addContains(c, {"c.nickname", "c.phone", "c.address"}, fragment,
                                  {"customer_search", "c.id", commonFrom, "customer_pairs"}));
      }
      EXPECT_EQ(ids(m,
                    "SELECT c.id FROM base_customer c" + customers.where() + " ORDER BY c.id DESC",
                    customers.params()),
                ids(m, customerScan, {like}));
      expectCommonSearchMatches(m, customers, "SELECT c.id FROM base_customer c", customerScan,
                                like);
    }
}

void expectTotalsMatchTheCounts(Manager& m) {
  const int64_t orders = *keptListTotal(m, "orders");
  EXPECT_EQ(orders, *m.DB().queryInt("SELECT COUNT(1) FROM live_order WHERE deleted = 0"));
  const int64_t shipments = *keptListTotal(m, "shipments");
  EXPECT_EQ(shipments, *m.DB().queryInt("SELECT COUNT(1) FROM ship_record s JOIN live_order o "
                                        "ON o.id = s.order_id WHERE o.deleted = 0"));
  const int64_t logs = *keptListTotal(m, "logs");
  EXPECT_EQ(logs, *m.DB().queryInt("SELECT COUNT(1) FROM sys_log"));
  const int64_t customers = *keptListTotal(m, "customers");
  EXPECT_EQ(customers, *m.DB().queryInt("SELECT COUNT(1) FROM base_customer WHERE deleted = 0"));
}

void expectDerivedMatchFresh(Manager& m) {
  expectSearchesMatchTheScan(m);
  expectTotalsMatchTheCounts(m);
}

void run(Manager& m, const std::string& sql) {
  ASSERT_TRUE(m.DB().exec(sql)) << sql;
}

void order(Manager& m, int64_t id, const std::string& nick, const std::string& phone,
           const std::string& no, int deleted = 0) {
  ASSERT_TRUE(m.DB().exec("INSERT INTO live_order(id, buyer_nickname, phone, order_no, deleted) "
                          "VALUES(?, ?, ?, ?, ?)",
                          id, nick, phone, no, deleted));
}

void ship(Manager& m, int64_t orderId) {
  ASSERT_TRUE(m.DB().exec("INSERT INTO ship_record(order_id) VALUES(?)", orderId));
}

void log(Manager& m, const std::string& content, const std::string& action,
         const std::string& object) {
  ASSERT_TRUE(m.DB().exec("INSERT INTO sys_log(content, action, object_id) VALUES(?, ?, ?)",
                          content, action, object));
}

void customer(Manager& m, int64_t id, const std::string& nick, const std::string& phone,
              const std::string& address, int deleted = 0) {
  ASSERT_TRUE(m.DB().exec("INSERT INTO base_customer(id, nickname, phone, address, deleted) "
                          "VALUES(?, ?, ?, ?, ?)",
                          id, nick, phone, address, deleted));
}

void seed(Manager& m) {
  order(m, 1, "可爱的小狐狸a", "13800001111", "CV202612200001");
  order(m, 2, "ABCD", "0013", "CV202612200002");
  order(m, 3, "xabcx", "", "CV202612200003", 1); // deleted: never listed
  order(m, 4, "ÄBC", "say\"hi", "cv202612200004");
  order(m, 5, "a b c", "x\"y", "CV202612200005");
  ship(m, 1);
  ship(m, 1);
  ship(m, 3);
  ship(m, 99); // an order that does not exist (yet)
  log(m, "CV202612200001 买家 小狐狸 新增订单", "新增订单", "1");
  log(m, "aBcD", "修改", "abc");
  log(m, "ÄbC äbc", "b_d a%c", "202612");
  log(m, "xabc bcdx", "", "");
  customer(m, 11, "可爱的小狐狸", "13800001111", "杭州市 小熊路 1 号");
  customer(m, 12, "ABCD", "0013", "say\"hi");
  customer(m, 13, "xabcx 小熊", "", "", 1); // deleted: never listed
  customer(m, 14, "ÄBC", "x\"y", "a%c b_d 202612");
}

TEST(StorageDerived, AnswerAsAFreshComputationAfterEveryKindOfWrite) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/d.db");
  ASSERT_TRUE(opened) << opened.error().msg;
  Manager& m = **opened;
  seed(m);
  expectDerivedMatchFresh(m);

  const std::vector<std::pair<const char*, std::string>> writes = {
      {"amended buyer",
       "UPDATE live_order SET buyer_nickname = 'BCDE', phone = '1380' WHERE id = 1"},
      {"cancelled (columns untouched)", "UPDATE live_order SET status = '已关闭' WHERE id = 2"},
      {"refunded", "UPDATE live_order SET status = '已退款', refund_amount = 5 WHERE id = 2"},
      {"moved date", "UPDATE live_order SET created_at = '2025-01-01 00:00:00' WHERE id = 4"},
      {"soft-deleted", "UPDATE live_order SET deleted = 1 WHERE id = 1"},
      {"deleted again", "UPDATE live_order SET deleted = 2 WHERE id = 1"},
      {"brought back", "UPDATE live_order SET deleted = 0 WHERE id = 13"},
      {"renumbered", "UPDATE live_order SET id = 40 WHERE id = 14"},
      {"order for the waiting shipment",
       "INSERT INTO live_order(id, buyer_nickname, order_no) VALUES(99, 'zABCz', 'N99')"},
      {"shipment moved", "UPDATE ship_record SET order_id = 2 WHERE order_id = 3"},
      {"shipment removed", "DELETE FROM ship_record WHERE id = 1"},
      {"renamed in Chinese",
       "UPDATE live_order SET buyer_nickname = '小熊猫', phone = '１３８' WHERE id = 5"},
      {"Chinese in the phone and number, no nickname",
       "INSERT INTO live_order(id, buyer_nickname, phone, order_no) "
       "VALUES(100, '', '熊', '单号小熊')"},
      {"order removed", "DELETE FROM live_order WHERE id = 2"},
      {"deleted order removed", "DELETE FROM live_order WHERE id = 1"},
      {"every order removed", "DELETE FROM live_order"},
      {"log changed", "UPDATE sys_log SET content = 'xyz 小狐狸', object_id = 'ABC' WHERE id = 2"},
      {"log removed", "DELETE FROM sys_log WHERE id = 1"},
      {"customer renamed",
       "UPDATE base_customer SET nickname = '小熊猫', address = 'abcd' WHERE id = 11"},
      {"customer deleted", "UPDATE base_customer SET deleted = 1 WHERE id = 12"},
      {"customer brought back", "UPDATE base_customer SET deleted = 0 WHERE id = 13"},
      {"customer renumbered", "UPDATE base_customer SET id = 40 WHERE id = 14"},
      {"customer removed", "DELETE FROM base_customer WHERE id = 11"},
  };
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    run(m, sql);
    expectDerivedMatchFresh(m);
  }
  // A rolled-back write leaves nothing behind in the derived tables either.
  {
    auto tx = m.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("INSERT INTO live_order(buyer_nickname) VALUES('abcabc')"));
  }
  expectDerivedMatchFresh(m);
}

// A file of the seed's rows with every derived table complete, closed.
bool writeSeededFile(const std::string& path) {
  auto m = Manager::Open(path);
  if (!m) return false;
  seed(**m);
  return bool((*m)->Close());
}

int64_t parts(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT COUNT(1) FROM sqlite_master WHERE name GLOB 'order_search*' OR name "
                     "GLOB 'log_search*' OR name GLOB 'list_total*' OR name GLOB 'order_pairs*' "
                     "OR name GLOB 'customer_search*' OR name GLOB 'customer_pairs*'",
                     -1, &st, nullptr);
  sqlite3_step(st);
  const int64_t n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

void runRaw(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Every derived table and trigger, as a file of a version without them has none.
constexpr const char* kDropDerived = R"(
DROP TRIGGER order_search_insert; DROP TRIGGER order_search_delete;
DROP TRIGGER order_search_update; DROP TABLE order_search;
DROP TRIGGER log_search_insert; DROP TRIGGER log_search_delete;
DROP TRIGGER log_search_update; DROP TABLE log_search;
DROP TRIGGER list_total_order_insert; DROP TRIGGER list_total_order_delete;
DROP TRIGGER list_total_order_update; DROP TRIGGER list_total_ship_insert;
DROP TRIGGER list_total_ship_delete; DROP TRIGGER list_total_ship_update;
DROP TRIGGER list_total_log_insert; DROP TRIGGER list_total_log_delete;
DROP TRIGGER list_total_customer_insert; DROP TRIGGER list_total_customer_delete;
DROP TRIGGER list_total_customer_update; DROP TABLE list_total;
DROP TRIGGER order_pairs_insert; DROP TRIGGER order_pairs_delete;
DROP TRIGGER order_pairs_update; DROP TABLE order_pairs;
DROP TRIGGER customer_search_insert; DROP TRIGGER customer_search_delete;
DROP TRIGGER customer_search_update; DROP TABLE customer_search;
DROP TRIGGER customer_pairs_insert; DROP TRIGGER customer_pairs_delete;
DROP TRIGGER customer_pairs_update; DROP TABLE customer_pairs;)";

// A file written by a version without the derived tables, or one that lost a trigger and was
// written to meanwhile, gets them rebuilt on the next start; so does a restored backup.
TEST(StorageDerived, RebuiltWhenMissingOrIncomplete) {
  TempDir dir;
  const std::string path = dir.path() + "/d.db";
  ASSERT_TRUE(writeSeededFile(path));
  const int64_t complete = parts(path);
  // What an older version leaves: the listed tables alone, written to.
  runRaw(path, kDropDerived);
  runRaw(
      path,
      "INSERT INTO live_order(buyer_nickname, phone, order_no) VALUES('older abc', '13812', 'O1');"
      "INSERT INTO base_customer(nickname, address) VALUES('老客户 abc', '小熊路');"
      "INSERT INTO ship_record(order_id) VALUES(2);"
      "INSERT INTO sys_log(content) VALUES('older abc');");
  {
    auto m = Manager::Open(path);
    ASSERT_TRUE(m) << m.error().msg;
    EXPECT_EQ(parts(path), complete);
    expectDerivedMatchFresh(**m);
    ASSERT_TRUE((*m)->Close());
  }
  // A trigger lost, then rows written that the tables never saw.
  runRaw(path, "DROP TRIGGER order_search_update; DROP TRIGGER list_total_ship_insert;"
               "DROP TRIGGER order_pairs_update;"
               "UPDATE live_order SET buyer_nickname = 'renamed xyz' WHERE id = 1;"
               "UPDATE live_order SET buyer_nickname = '改名小熊' WHERE id = 2;"
               "INSERT INTO ship_record(order_id) VALUES(1);");
  {
    auto m = Manager::Open(path);
    ASSERT_TRUE(m) << m.error().msg;
    EXPECT_EQ(parts(path), complete);
    expectDerivedMatchFresh(**m);
    // A backup without the derived tables, restored over the live file.
    const std::string backup = dir.path() + "/b.db";
    ASSERT_TRUE((*m)->BackupTo(backup));
    runRaw(backup, kDropDerived);
    runRaw(
        backup,
        "INSERT INTO live_order(buyer_nickname, order_no) VALUES('only in the backup abc', 'B1');");
    ASSERT_TRUE((*m)->RestoreFrom(backup));
    EXPECT_EQ(*(*m)->DB().queryInt("SELECT COUNT(1) FROM live_order WHERE buyer_nickname = "
                                   "'only in the backup abc'"),
              1);
    expectDerivedMatchFresh(**m);
  }
}

// A file whose trigger was written by another version (here one that keeps nothing), or whose
// search table lacks its merge setting, gets the table built again on the next start.
TEST(StorageDerived, RebuiltWhenATriggerOrASettingDiffers) {
  TempDir dir;
  const std::string path = dir.path() + "/d.db";
  ASSERT_TRUE(writeSeededFile(path));
  const int64_t complete = parts(path);
  runRaw(path, "INSERT INTO base_customer(id, nickname) VALUES(1, 'c');"
               "DROP TRIGGER customer_sums_order_insert;"
               "CREATE TRIGGER customer_sums_order_insert AFTER INSERT ON live_order BEGIN "
               "SELECT 1; END;"
               "INSERT INTO live_order(customer_id, total_amount, order_no) VALUES(1, 700, 'D1');"
               "DELETE FROM log_search_config WHERE k = 'automerge';");
  {
    auto m = Manager::Open(path);
    ASSERT_TRUE(m) << m.error().msg;
    EXPECT_EQ(parts(path), complete);
    expectDerivedMatchFresh(**m);
    EXPECT_EQ(*(*m)->DB().queryInt("SELECT sales_amount FROM customer_sums WHERE customer_id = 1"),
              700);
    for (const char* table : {"order_search", "log_search"})
      EXPECT_EQ(*(*m)->DB().queryInt(std::string("SELECT v FROM ") + table +
                                     "_config WHERE k = 'automerge'"),
                16)
          << table;
  }
}

// A start that stopped while it built a table aside leaves its file beside the database; the
// next start removes it, whether or not it builds that table again.
TEST(StorageDerived, AsideFilesOfAnInterruptedStartAreRemoved) {
  TempDir dir;
  const std::string path = dir.path() + "/d.db";
  ASSERT_TRUE(writeSeededFile(path));
  const std::string leftover = path + "-aside-log_search";
  runRaw(leftover, "CREATE TABLE half(x)");
  ASSERT_TRUE(std::filesystem::exists(leftover));
  auto m = Manager::Open(path);
  ASSERT_TRUE(m) << m.error().msg;
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

} // namespace
} // namespace cv
