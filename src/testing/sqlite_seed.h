// The one way tests write rows straight into a database: a connection of its own through the
// storage layer (a file, or the PostgreSQL database of an API test), as another program would
// write, behind every area's seed functions. The program's connection sees the rows at its
// next statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace cv {
class DirectConnection;
}

namespace cv::testing {

class SqliteSeed {
public:
  // A value bound to a `?` of a seeding statement.
  using Arg = std::variant<int64_t, std::string>;

  // Opens the database at `dbPath` (a file, created when missing, or a PostgreSQL address)
  // for writing; one that does not open fails the test.
  explicit SqliteSeed(const std::string& dbPath);
  ~SqliteSeed();
  SqliteSeed(const SqliteSeed&) = delete;
  SqliteSeed& operator=(const SqliteSeed&) = delete;

  // Runs one statement with `args` bound in order and returns the last inserted row id; a
  // statement that does not run fails the test.
  int64_t run(const std::string& sql, const std::vector<Arg>& args = {});
  // Runs a script of statements without arguments (bulk rows, a trigger, a broken table);
  // a failing script fails the test.
  void exec(const std::string& sql);

private:
  std::unique_ptr<DirectConnection> db_;
};

// Runs `sql` (one or more statements) on a connection of its own to `dbPath`.
void writeSql(const std::string& dbPath, const std::string& sql);

} // namespace cv::testing
