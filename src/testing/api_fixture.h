// Test support: the real program started in-process on 127.0.0.1 with a fresh data folder,
// spoken to over HTTP.
#pragma once

#include "app/app.h"
#include "base/json.h"
#include "platform/files.h"
#include "testing/postgres_database.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <string>
#include <vector>

namespace cv::testing {

// A temporary folder removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

class ApiFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program anew on the same data folder (login sessions are lost).
  void restart();
  // Starts it anew on the same data folder with the database `database` (a file or an address).
  void restartOn(const std::string& database);

  // Envelopes of API calls (path below /api). `token` defaults to the administrator's.
  Json get(const std::string& path, const std::string& token = kAdmin);
  Json post(const std::string& path, const Json& body, const std::string& token = kAdmin);
  Json postRaw(const std::string& path, const std::string& body, const std::string& token = kAdmin);
  // A raw upload (application/octet-stream).
  Json postBytes(const std::string& path, const std::string& body,
                 const std::string& token = kAdmin);
  Json put(const std::string& path, const Json& body, const std::string& token = kAdmin);
  Json del(const std::string& path, const std::string& token = kAdmin);

  // Logs in and returns the token; fails the test when the login is refused.
  std::string login(const std::string& username, const std::string& password);
  // Creates a plain user through the API and returns its token.
  std::string loginNewUser(const std::string& username, const std::string& role = "user");

  // Rows of a query run on a separate connection to the database.
  Json sql(const std::string& query);
  int64_t sqlInt(const std::string& query);

  // The names of the database's tables (on PostgreSQL its views too), sorted.
  std::vector<std::string> tableNames();
  // Makes every UPDATE of `table` whose new row meets `when` (SQL over NEW, or "" for every
  // update) fail with `message`, as a failing disk would: a trigger in the engine's dialect.
  void refuseUpdates(const std::string& table, const std::string& when, const std::string& message);

  // The engine the program runs on: PostgreSQL when CORVANTA_TEST_POSTGRES holds a superuser
  // address, each test then on a database of its own, created for it and dropped after it.
  Engine engine() const { return pg_ ? Engine::postgresql : Engine::sqlite; }

  httplib::Client& client() { return *client_; }
  const std::string& dataRoot() const { return dir_->path(); }
  // The database file, or on PostgreSQL the test's database address (which SqliteSeed and
  // writeSql take as well).
  std::string dbPath() const {
    if (!database_.empty()) return database_;
    if (pg_) return pg_->address();
    return platform::joinPath(platform::joinPath(dir_->path(), "Corvanta"), "corvanta.db");
  }
  int port() const { return port_; }
  // The connections and requests the program's API holds at this moment.
  ConnectionPool::Load apiLoad() { return app_->apiLoad(); }

  // Stands for the administrator's token, logged in on first use.
  static inline const std::string kAdmin = "<admin>";
  static inline const std::string kNoToken = "<none>";

private:
  void start();
  std::string tokenFor(const std::string& token);

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<httplib::Client> client_;
  std::string adminToken_;
  int port_ = 0;
  std::unique_ptr<PostgresDatabase> pg_; // the test's database on PostgreSQL
  std::string database_;                 // the one restartOn gave, in place of both
};

// Skips a test about the SQLite file itself (its format, pragmas, damage, query plans) when
// the fixture runs on PostgreSQL.
#define CV_SQLITE_ONLY(reason)                                                                     \
  if (engine() == ::cv::Engine::postgresql) GTEST_SKIP() << "SQLite only: " << (reason)

// Checks an envelope with code 1, exactly `text` and no data; for EXPECT_FAIL.
::testing::AssertionResult isFailure(const char* envExpr, const char* textExpr,
                                     const ::cv::Json& env, const std::string& text);

// Expects a refusal with exactly `text`; more context can be streamed with <<.
#define EXPECT_FAIL(envelope, text) EXPECT_PRED_FORMAT2(::cv::testing::isFailure, envelope, text)

// Asks `done` again every millisecond until it holds or `limit` has passed; whether it held.
// For a state no event announces (a request taken in by the server, a file written by another
// process).
bool pollUntil(const std::function<bool()>& done,
               std::chrono::steady_clock::duration limit = std::chrono::seconds(30));

// Expects a success envelope and yields its data.
::cv::Json okData(const ::cv::Json& envelope);

} // namespace cv::testing
