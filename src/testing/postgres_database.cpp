#include "testing/postgres_database.h"

#include "platform/os.h"
#include "storage/direct_connection.h"

#include <gtest/gtest.h>
#include <random>

namespace cv::testing {
namespace {

// Runs one statement on the server's maintenance database; false (and a test failure) when it
// does not run.
bool onServer(const std::string& server, const std::string& statement) {
  auto db = DirectConnection::open(server, false);
  if (!db) {
    ADD_FAILURE() << db.error().msg;
    return false;
  }
  if (auto done = (*db)->conn().execScript(statement); !done) {
    ADD_FAILURE() << done.error().msg << " in " << statement;
    return false;
  }
  return true;
}

} // namespace

std::optional<std::string> PostgresDatabase::server() {
  auto server = platform::environmentVariable("CORVANTA_TEST_POSTGRES");
  if (!server || server->empty()) return std::nullopt;
  return server;
}

PostgresDatabase::PostgresDatabase(const std::string& server) : server_(server) {
  // Tests run in parallel processes: a random name per process keeps their databases apart.
  static const std::string run = std::to_string(std::random_device{}());
  static int made = 0;
  name_ = "cvt_" + run + "_" + std::to_string(++made);
  if (!onServer(server, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)") ||
      !onServer(server, "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'")) {
    name_.clear();
    return;
  }
  const size_t hostStart = server.find("://") == std::string::npos ? 0 : server.find("://") + 3;
  const size_t slash = server.find('/', hostStart);
  const size_t query = server.find('?', hostStart);
  const std::string base = server.substr(0, std::min(slash, query));
  address_ = base + "/" + name_ + (query == std::string::npos ? "" : server.substr(query));
}

PostgresDatabase::~PostgresDatabase() {
  if (!name_.empty()) onServer(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

} // namespace cv::testing
