// The PostgreSQL half against the SQLite half: the same statements, as the areas write them,
// answer the same on both engines. Runs with CORVANTA_TEST_POSTGRES set.
#include "storage/manager.h"
#include "storage/postgres/pg_session.h"
#include "testing/api_fixture.h"
#include "testing/postgres_database.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

using testing::PostgresDatabase;
using testing::TempDir;

// Opens the program's storage on both engines: SQLite in a temporary directory, PostgreSQL in a
// database on the server that PostgresDatabase::server gives. Without a server SetUp skips the
// test and the pointers stay null, which the resets in TearDown allow.
class StoragePostgres : public ::testing::Test {
protected:
  void SetUp() override {
    const auto server = PostgresDatabase::server();
    if (!server) GTEST_SKIP() << "needs CORVANTA_TEST_POSTGRES";
    pgDatabase_ = std::make_unique<PostgresDatabase>(*server);
    auto pg = Manager::Open(pgDatabase_->address());
    ASSERT_TRUE(pg) << pg.error().msg;
    pg_ = std::move(*pg);
    auto lite = Manager::Open(dir_.path() + "/corvanta.db");
    ASSERT_TRUE(lite) << lite.error().msg;
    sqlite_ = std::move(*lite);
  }
  void TearDown() override {
    // The managers go first, because they use the database and the file.
    pg_.reset();
    sqlite_.reset();
    pgDatabase_.reset();
  }
  // Runs `body` once on each engine.
  template <typename F> void onBoth(F&& body) {
    // An ASSERT that fails in body leaves only body, so the other engine still gets its turn; the
    // trace tells which one failed.
    for (Manager* m : {sqlite_.get(), pg_.get()}) {
      SCOPED_TRACE(m->engine() == Engine::postgresql ? "postgresql" : "sqlite");
      body(*m);
    }
  }

  TempDir dir_;
  std::unique_ptr<PostgresDatabase> pgDatabase_;
  std::unique_ptr<Manager> pg_, sqlite_;
};

// SQLite's answer is the expected value, so no results are written down. A new case needs a
// statement and its parameters, and an ORDER BY if its rows could come in a different order.
TEST_F(StoragePostgres, StatementsAnswerAsOnSqlite) {
  struct Case {
    const char* sql;
    Params params;
  };
  // Some values to expect: 2026-01-01 lies before the year's first Monday, so `%W` gives 00, and
  // 2026-01-05, that Monday, gives 01. `7 / 2` is 3, but `CAST(7 AS REAL) / 2` is 3.5. In `3 + +2`
  // only the sign is dropped, giving 5. GROUP BY 4 names the fourth column, the plain x, so two
  // rows come back.
  const Case cases[] = {
      // LIKE and lower() fold ASCII letters only; NOT LIKE too; the escape is honoured.
      {"SELECT 'ABC' LIKE '%b%' AS a, 'Äb' LIKE 'ä%' AS b, 'a_c' LIKE 'A\\_C' ESCAPE '\\' AS c, "
       "'abc' LIKE 'a\\_c' ESCAPE '\\' AS d, 'xyz' NOT LIKE '%Y%' AS e, lower('ÄBC') AS f, "
       "upper('äbc') AS g",
       {}},
      {"SELECT substr('abcdef', -2) AS a, substr('abcdef', 2, 3) AS b, substr('abcdef', 0, 2) AS "
       "c, "
       "substr('abcdef', -3, 2) AS d, substr(?1, ?2) AS e",
       {std::string("柯凡达"), int64_t{2}}},
      {"SELECT printf('%04d', 7) AS a, printf('%s-%d', 'x', 12) AS b, printf('%5s|', 'ab') AS c, "
       "printf('%-4d|', 3) AS d, printf('%.2f', 3.14159) AS e, printf('%03d', -7) AS f",
       {}},
      // Week labels across the turn of the year, and texts that are no time.
      {"SELECT strftime('%Y-W%W', ?) AS w, strftime('%Y-%m-%d %H:%M:%S', ?) AS t",
       {std::string("2026-01-01 08:00:00"), std::string("2026-01-04")}},
      {"SELECT strftime('%Y-W%W', ?) AS w, strftime('%Y-W%W', ?) AS x, strftime('%W', ?) AS y",
       {std::string("2026-01-05"), std::string("2024-12-31 23:59:59"), std::string("没有时间")}},
      // Texts that are no time; SQLite's echo of impossible days (02-30, 24:00) is not copied.
      {"SELECT datetime(?) AS a, datetime(?) AS b, datetime(?, '+1 days') AS c",
       {std::string("2026-13-01"), std::string("2026-1-1"), std::string("2026-02-30 10:00")}},
      {"SELECT datetime('2026-01-31 10:00:00', '+48 hours') AS a, datetime('2026-03-01', '-1 "
       "days') "
       "AS b, datetime('nonsense', '+1 days') AS c, datetime(?1, ?2) AS d, date(?1) AS e",
       {std::string("2026-05-05 23:30:00"), std::string("+45 minutes")}},
      {"SELECT group_concat(x, '；') AS g, SUM(x > 'a') AS n, COUNT(1) AS c "
       "FROM (SELECT 'a' AS x UNION ALL SELECT 'b' UNION ALL SELECT NULL) t",
       {}},
      {"SELECT COUNT(1) AS n, SUM(value) AS s FROM json_each(?)", {std::string("[3,5,7]")}},
      {"SELECT CAST('42' AS INTEGER) AS i, CAST(7 AS REAL) / 2 AS r, 7 / 2 AS q, 1 = 1 AS t, "
       "1 = 2 AS f, '?' AS mark, ? AS p, ?1 || ?1 AS twice",
       {std::string("x")}},
      {"SELECT SUM(x) AS s, AVG(x) AS a, MAX(x) AS m, +x AS plus, 3 + +2 AS n "
       "FROM (SELECT 2 AS x UNION ALL SELECT 3) t GROUP BY 4 ORDER BY 4",
       {}},
      // A negative LIMIT is none.
      {"SELECT x FROM (SELECT 1 AS x UNION ALL SELECT 2) t ORDER BY x LIMIT ?", {int64_t{-1}}},
  };
  // Each statement in a parallel plan, where a function that is not safe there fails.
  ASSERT_TRUE(pg_->DB().execScript("SET force_parallel_mode = on"));
  for (const Case& c : cases) {
    auto fromSqlite = sqlite_->DB().queryMaps(c.sql, c.params);
    auto fromPg = pg_->DB().queryMaps(c.sql, c.params);
    // A statement that fails ends the test, while a differing answer is only recorded and the
    // remaining cases still run.
    ASSERT_TRUE(fromSqlite) << fromSqlite.error().msg << " in " << c.sql;
    ASSERT_TRUE(fromPg) << fromPg.error().msg << " in " << c.sql;
    EXPECT_EQ(*fromPg, *fromSqlite) << c.sql;
  }
}

// New ids come back (explicit ones move the next one on), a failed statement inside a
// transaction undoes only itself, a constraint failure reads as SQLite's, a rollback undoes all.
TEST_F(StoragePostgres, IdsTransactionsAndFailuresBehaveAsOnSqlite) {
  onBoth([](Manager& m) {
    auto first = m.DB().exec("INSERT INTO base_supplier(name) VALUES(?)", "甲");
    ASSERT_TRUE(first) << first.error().msg;
    EXPECT_EQ(first->lastInsertId, 1);
    ASSERT_TRUE(m.DB().exec("INSERT INTO base_supplier(id, name) VALUES(10, '乙')"));
    // The explicit 10 has moved the counter, so the next id is 11, not 2.
    EXPECT_EQ(m.DB().exec("INSERT INTO base_supplier(name) VALUES('丙')")->lastInsertId, 11);
    {
      auto tx = m.begin();
      ASSERT_TRUE(tx) << tx.error().msg;
      ASSERT_TRUE(tx->exec("UPDATE base_supplier SET contact = 'a' WHERE id = 1"));
      // The clash relies on a newly opened database already having a company_name row in
      // sys_config.
      auto clash = tx->exec("INSERT INTO sys_config(key, value) VALUES('company_name', 'x')");
      ASSERT_FALSE(clash);
      EXPECT_EQ(clash.error().msg, "UNIQUE constraint failed: sys_config.key");
      // A second kind of failure, an unknown column, must leave the transaction usable as well.
      EXPECT_FALSE(tx->queryInt("SELECT no_such_column FROM base_supplier"));
      ASSERT_TRUE(tx->exec("UPDATE base_supplier SET contact = 'b' WHERE id = 10"));
      ASSERT_TRUE(tx->commit());
    }
    // Ids 1 and 10: the update before the two failures and the one after them were both committed.
    EXPECT_EQ(*m.DB().queryInt("SELECT COUNT(1) FROM base_supplier WHERE contact <> ''"), 2);
    {
      auto tx = m.begin();
      ASSERT_TRUE(tx);
      // No commit follows, so leaving the block must undo the delete.
      ASSERT_TRUE(tx->exec("DELETE FROM base_supplier"));
    }
    EXPECT_EQ(*m.DB().queryInt("SELECT COUNT(1) FROM base_supplier"), 3) << "rolled back";
    int64_t sum = 0;
    // `id > 5` is an integer in SQLite and a boolean in PostgreSQL, and row.integer must read both
    // as 0 or 1. The sum takes 10 + 0 for id 1, 100 + 1 for id 10 and 110 + 1 for id 11, which is
    // 222.
    ASSERT_TRUE(m.DB().eachRowView("SELECT id, id > 5, name FROM base_supplier ORDER BY id", {},
                                   [&](const RowView& row) {
                                     sum += row.integer(0) * 10 + row.integer(1);
                                     EXPECT_FALSE(row.text(2).empty());
                                   }));
    EXPECT_EQ(sum, 10 + 101 + 111);
  });
}

// Uses no fixture, so it runs without a server too.
TEST(StoragePostgresAddress, IsShownWithoutItsPassword) {
  // This password holds a colon: the cut runs from the first colon after the scheme to the `@`,
  // and the port's colon stays.
  EXPECT_EQ(addressWithoutPassword("postgresql://shop:s3cr:et@db.local:5433/corvanta"),
            "postgresql://shop@db.local:5433/corvanta");
  EXPECT_EQ(addressWithoutPassword("postgresql://shop@db.local/corvanta"),
            "postgresql://shop@db.local/corvanta");
  // The password comes first among the options here and last in the next check; neither may leave
  // a stray `?` or `&`.
  EXPECT_EQ(
      addressWithoutPassword("postgresql://shop@db.local:5433/corvanta?password=p&sslmode=require"),
      "postgresql://shop@db.local:5433/corvanta?sslmode=require");
  EXPECT_EQ(addressWithoutPassword("postgresql://db.local/c?sslmode=require&password=p"),
            "postgresql://db.local/c?sslmode=require");
  EXPECT_TRUE(isPostgresAddress("postgres://db.local/c"));
  EXPECT_FALSE(isPostgresAddress("/home/shop/corvanta.db"));
}

TEST_F(StoragePostgres, TheManagerNamesItsEngineAndAddress) {
  EXPECT_EQ(pg_->Path(), pgDatabase_->address());
  EXPECT_EQ(pg_->engine(), Engine::postgresql);
  EXPECT_EQ(sqlite_->engine(), Engine::sqlite);
}

} // namespace
} // namespace cv
