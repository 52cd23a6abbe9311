// The one way tests write rows straight into a database file: a connection of its own, as
// another program would write, behind every area's seed functions. The program's connection
// sees the rows at its next statement.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace cv::testing {

class SqliteSeed {
public:
  // A value bound to a `?` of a seeding statement.
  using Arg = std::variant<int64_t, std::string>;

  // Opens `dbPath` for writing (creating it when missing) with a busy timeout of five seconds;
  // a file that does not open fails the test.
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
  sqlite3* db_ = nullptr;
};

// Runs `sql` (one or more statements) on a connection of its own to `dbPath`.
void writeSql(const std::string& dbPath, const std::string& sql);

} // namespace cv::testing
