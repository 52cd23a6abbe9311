/*
 * Runs a real Manager on a temporary database and compares what the change journal names with the
 * writes just made. Each test takes a mark, writes on plain connections or in transactions, and
 * then asks for the rows written since that mark. A table is followed before the mark is taken,
 * because earlier writes to it are not recorded. An empty answer means nothing was written, while
 * nullopt means the journal cannot say.
 */
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace cv {
namespace {

using testing::TempDir;

// Sorts and drops repeats, since the journal lists a row once per write, newest first. A nullopt
// fails the test here and yields an empty list, so the caller's comparison still runs.
std::vector<int64_t> written(Manager& m, const ChangeJournal::Mark& since, const char* table) {
  auto rows = m.DB().journal().rowsWrittenSince(since, table);
  EXPECT_TRUE(rows) << "the journal should reach back to the mark";
  if (!rows) return {};
  std::sort(rows->begin(), rows->end());
  rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
  return *rows;
}

ChangeJournal::Mark markOf(Manager& m) {
  return m.DB().journal().mark();
}

TEST(StorageJournal, ReportsTheRowsOfCommittedWritesByTable) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/c.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  for (const char* table : {"live_order", "live_order_item", "base_product"})
    m.follow(table);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(m.DB().exec("INSERT INTO live_order(order_no) VALUES(?)", "N" + std::to_string(i)));
  const auto before = markOf(m);

  ASSERT_TRUE(m.DB().exec("UPDATE live_order SET status = '已发货' WHERE id = 2"));
  {
    auto tx = m.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("INSERT INTO live_order_item(order_id, qty) VALUES(3, 1)"));
    ASSERT_TRUE(tx->exec("DELETE FROM live_order WHERE id = 4"));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto undone = m.begin();
    ASSERT_TRUE(undone);
    ASSERT_TRUE(undone->exec("UPDATE live_order SET status = '已关闭' WHERE id = 1"));
  } // rolled back: row 1 keeps what it had
  // The rollback raised no commit number, so only the delete below comes after this mark.
  const auto middle = markOf(m);
  // A delete without WHERE must still name every row it removed.
  ASSERT_TRUE(m.DB().exec("DELETE FROM live_order_item"));

  EXPECT_EQ(written(m, before, "live_order"), (std::vector<int64_t>{2, 4}));
  // Row 1 was inserted and later deleted, so the journal holds it twice and the helper leaves one.
  EXPECT_EQ(written(m, before, "live_order_item"), (std::vector<int64_t>{1}));
  EXPECT_EQ(written(m, middle, "live_order"), (std::vector<int64_t>{}));
  EXPECT_EQ(written(m, middle, "live_order_item"), (std::vector<int64_t>{1}));
  // A mark at the newest commit still reaches back: the answer is an empty list, not nullopt.
  EXPECT_EQ(written(m, markOf(m), "live_order_item"), (std::vector<int64_t>{}));
  EXPECT_EQ(written(m, before, "base_product"), (std::vector<int64_t>{}));
}

TEST(StorageJournal, OldMarksStopReachingBackAfterTooManyWritesOrAReopen) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/c.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  m.follow("sys_log");
  const auto start = markOf(m);
  {
    auto tx = m.begin();
    ASSERT_TRUE(tx);
    // Writes one row more than the journal holds, all in one commit n. Trimming drops the oldest
    // entry and sets the forgotten limit to n, so the start mark, below n, stops reaching back,
    // while a mark taken at n still does.
    for (size_t i = 0; i <= ChangeJournal::kCapacity; ++i)
      ASSERT_TRUE(tx->exec("INSERT INTO sys_log(username) VALUES('u')"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_FALSE(m.DB().journal().rowsWrittenSince(start, "sys_log"));
  const auto afterBulk = markOf(m);
  ASSERT_TRUE(m.DB().exec("INSERT INTO sys_log(username) VALUES('u')"));
  EXPECT_EQ(written(m, afterBulk, "sys_log").size(), 1u);

  // A restore reopens the connection: nothing before it can be accounted for.
  const std::string copy = dir.path() + "/copy.db";
  ASSERT_TRUE(m.BackupTo(copy));
  const auto beforeRestore = markOf(m);
  ASSERT_TRUE(m.RestoreFrom(copy));
  EXPECT_FALSE(m.DB().journal().rowsWrittenSince(beforeRestore, "sys_log"));
}

// Pins the update hook's blind spot: the rows a REPLACE removes are never reported, so a kept
// figure would keep counting them. Such statements are refused on followed tables only.
TEST(StorageJournal, RefusesReplaceOnFollowedTablesOnly) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/c.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  ASSERT_TRUE(m.DB().exec("INSERT INTO live_order(order_no) VALUES('N1')"));
  m.follow("live_order");
  const auto before = markOf(m);
  // The refused cases cover the forms of REPLACE, lower case, a schema prefix and a quoted name.
  // The accepted ones use an unfollowed table, the replace() function and the word inside a string
  // literal.
  const struct {
    const char* sql;
    bool refused;
  } cases[] = {
      {"INSERT OR REPLACE INTO live_order(id, order_no) VALUES(1, 'N2')", true},
      {"REPLACE INTO live_order(id, order_no) VALUES(1, 'N2')", true},
      {"replace into main.\"live_order\"(id, order_no) VALUES(1, 'N2')", true},
      {"UPDATE OR REPLACE live_order SET order_no = 'N2' WHERE id = 1", true},
      {"INSERT OR REPLACE INTO sys_config(key, value) VALUES('k', 'v')", false},
      {"UPDATE live_order SET order_no = replace(order_no, 'N', 'M') WHERE id = 1", false},
      {"UPDATE live_order SET remark = 'REPLACE INTO live_order' WHERE id = 1", false},
  };
  for (const auto& c : cases) {
    auto run = m.DB().exec(c.sql);
    EXPECT_EQ(!run, c.refused) << c.sql;
    if (c.refused && !run) {
      EXPECT_EQ(run.error().msg, "不能以 REPLACE 写入 live_order：被替换的行不会记入变更日志")
          << c.sql;
    }
  }
  // Comes from the two accepted updates, both of row 1.
  EXPECT_EQ(written(m, before, "live_order"), (std::vector<int64_t>{1}));
  EXPECT_FALSE(m.DB().journal().rowsWrittenSince(before, "sys_config"))
      << "a table nobody follows is not journaled";
}

} // namespace
} // namespace cv
