// A connection of its own to a database file or a PostgreSQL address, without the schema,
// the seed rows or anything else the program's start does: how another program reads and
// writes beside the running one (the tests' seeds and checks).
#pragma once

#include "base/result.h"
#include "storage/change_journal.h"
#include "storage/conn.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace cv {

class PgSession;
class StatementCache;

class DirectConnection {
public:
  // A file is opened read-only when `readOnly`, else for writing (created when missing) with a
  // busy timeout of five seconds.
  static Result<std::unique_ptr<DirectConnection>> open(const std::string& pathOrAddress,
                                                        bool readOnly);
  ~DirectConnection();
  DirectConnection(const DirectConnection&) = delete;
  DirectConnection& operator=(const DirectConnection&) = delete;

  Conn conn();

private:
  DirectConnection();
  std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
  std::unique_ptr<PgSession> pg_;
  ChangeJournal journal_;
};

} // namespace cv
