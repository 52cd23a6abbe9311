// The move of a file into PostgreSQL, and backups carried between the two engines.
#include "app/move_to.h"

#include "base/clock.h"
#include "platform/os.h"
#include "storage/direct_connection.h"
#include "storage/move_to_postgres.h"
#include "storage/table_copy.h"
#include "testing/api_fixture.h"
#include "testing/reports_seed.h"

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace cv {
namespace {

using testing::okData;

class MoveToPostgres : public testing::ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    if (engine() != Engine::postgresql)
      GTEST_SKIP() << "needs a PostgreSQL server (CORVANTA_TEST_POSTGRES)";
    server_ = platform::environmentVariable("CORVANTA_TEST_POSTGRES").value_or("");
  }
  void TearDown() override {
    for (const std::string& name : made_)
      onServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    ApiFixture::TearDown();
  }
  void onServer(const std::string& statement) {
    auto db = DirectConnection::open(server_, false);
    ASSERT_TRUE(db) << db.error().msg;
    auto done = (*db)->conn().execScript(statement);
    ASSERT_TRUE(done) << done.error().msg;
  }
  // An empty database on the test server, dropped after the test.
  std::string emptyDatabase() {
    const std::string name = "cvt_move_" + std::to_string(std::random_device{}());
    onServer("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
    made_.push_back(name);
    return server_.substr(0, server_.find('/', server_.find("://") + 3)) + "/" + name;
  }
  // What a few lists and reports answer, as the interface shows them.
  std::map<std::string, Json> answers() {
    std::map<std::string, Json> all;
    for (const char* path : {"/orders?page_size=100", "/products", "/customers", "/sessions",
                             "/stats/sales", "/aftersales", "/stock/flows", "/config"})
      all[path] = okData(get(path));
    return all;
  }
  // The paths whose answers differ from `expected`'s, with both answers.
  std::string differences(const std::map<std::string, Json>& expected) {
    std::string text;
    for (const auto& [path, answer] : answers())
      if (answer != expected.at(path))
        text += path + ": " + answer.dump() + "\n  expected " + expected.at(path).dump() + "\n";
    return text;
  }
  std::string backupTo(const std::string& path) {
    return toStr(okData(post("/backup", {{"path", path}}))["path"]);
  }
  std::string server_;
  std::vector<std::string> made_;
};

TEST_F(MoveToPostgres, AMovedFileAndBackupsAcrossTheEnginesAnswerAsTheServerDid) {
  clock::setFixedNow("2026-12-20 15:30:05");
  const std::string serverDb = dbPath();
  testing::ReportsSeed seed(serverDb);
  seed.shop();
  for (int i = 0; i < 300; ++i)
    seed.row("live_order", {{"order_no", "M" + std::to_string(i)},
                            {"buyer_nickname", "买家" + std::to_string(i % 7)},
                            {"goods_amount", 1000 + i},
                            {"total_amount", 1000 + i},
                            {"refund_amount", i % 3},
                            {"created_at", "2026-12-1" + std::to_string(i % 10) + " 10:00:00"}});
  // A restore turns the network access off in its settings; it is off here from the start.
  seed.row("sys_config", {{"key", "lan_enabled"}, {"value", "0"}});
  const auto onServer = answers();

  // A backup made on the server is the program's own file: it opens on one PC as it was.
  const std::string file = backupTo(dataRoot() + "/from_server.db");
  const std::string toMove = dataRoot() + "/to_move.db"; // as the server held it
  std::filesystem::copy_file(file, toMove);
  restartOn(file);
  EXPECT_EQ(differences(onServer), "");
  // One made on that PC restores on the server.
  const std::string fromFile = backupTo(dataRoot() + "/from_file.db");
  restartOn(serverDb);
  okData(put("/config", {{"company_name", "恢复前"}}));
  okData(post("/backup/restore", {{"path", fromFile}}));
  EXPECT_EQ(differences(onServer), "");

  // The move into an empty database: every table's rows and sums equal, printed line by line.
  const std::string target = emptyDatabase();
  std::ostringstream out, err;
  EXPECT_EQ(runMoveTo(toMove, target, out, err), 0) << out.str() << err.str();
  std::istringstream lines(out.str());
  size_t equalTables = 0;
  for (std::string line; std::getline(lines, line);)
    equalTables += line.ends_with("  相等") ? 1 : 0;
  EXPECT_EQ(equalTables, programTables().size()) << out.str();
  restartOn(target);
  EXPECT_EQ(differences(onServer), "");

  // A database that holds anything is refused, and nothing is written into it.
  okData(put("/config", {{"company_name", "迁移后"}}));
  const int64_t orders = sqlInt("SELECT COUNT(1) FROM live_order");
  std::ostringstream again, refused;
  EXPECT_EQ(runMoveTo(toMove, target, again, refused), 1);
  EXPECT_EQ(refused.str(), std::string(kTargetNotEmptyText) + "\n");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order"), orders);
  EXPECT_EQ(toStr(sql("SELECT value FROM sys_config WHERE key = 'company_name'")[0]["value"]),
            "迁移后");
}

} // namespace
} // namespace cv
