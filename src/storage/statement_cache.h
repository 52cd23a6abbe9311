// Prepared statements kept by SQL text for the life of the connection.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace cv {

// Used only by the thread that holds the connection.
class StatementCache {
public:
  ~StatementCache() { clear(); }
  // The prepared statement for `sql`, or nullptr when it does not compile.
  sqlite3_stmt* get(sqlite3* db, std::string_view sql);
  void clear();

private:
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

} // namespace cv
