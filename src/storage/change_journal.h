// The rows this connection has written to the followed tables, by table and rowid, numbered by
// the commit that wrote them. Figures folded from large tables can then be kept between
// requests and corrected for the rows written since they were read, instead of reading
// everything again.
//
// What a reader may rely on, and what keeps it true:
// - Only followed tables are journaled. A reader follows its tables (Manager::follow) before
//   it takes its first mark; asking about any other table answers "does not reach back".
// - Every row a committed statement inserts, updates or deletes in a followed table is named,
//   possibly more than once; a rolled-back transaction names none.
// - SQLite's update hook misses two kinds of removal, so both are kept away from the followed
//   tables: a DELETE without WHERE (the truncate shortcut) is made to remove its rows one by one
//   through the authorizer, and a REPLACE (INSERT OR REPLACE, REPLACE INTO, UPDATE OR REPLACE),
//   whose removal of the conflicting rows is not reported, is refused before it runs. The
//   followed tables declare no ON CONFLICT REPLACE constraint for the same reason.
// - Writes by other connections are not seen here; `PRAGMA data_version` tells a reader about
//   those. A reopened handle (a restore swaps the file) starts a new journal.
// - The journal keeps kCapacity rows; a mark older than that no longer reaches back.
//
// Only the thread holding the connection touches the journal: SQLite calls its hooks inside
// the statements run on the connection, and readers ask it through their Conn.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace cv {

class ChangeJournal {
public:
  // Where a reader stands: the journal it read and the last commit it had seen.
  struct Mark {
    uint64_t journal = 0;
    uint64_t commit = 0;
  };

  ChangeJournal();

  // Installs the hooks on a newly opened handle. What happened before, on an earlier handle
  // (a restore swaps the file), cannot be accounted for: older marks stop reaching back.
  void attach(sqlite3* db);

  Mark mark() const { return {identity_, lastCommit_}; }

  // Journals the writes to `table` from now on. Call before the connection is shared.
  void follow(std::string_view table);

  // The failure text for a statement that would write a followed table with REPLACE, or
  // nullopt for any other statement.
  std::optional<std::string> refusal(std::string_view sql) const;

  // The rowids of `table` written (inserted, updated or deleted) by the commits after `since`,
  // possibly repeated, or nullopt when the journal does not reach back that far: a table that
  // is not followed, a mark of another journal or handle, or more writes since then than the
  // journal keeps.
  std::optional<std::vector<int64_t>> rowsWrittenSince(const Mark& since,
                                                       std::string_view table) const;

  // The most rows the journal remembers; the oldest commits are forgotten beyond it.
  static constexpr size_t kCapacity = size_t{1} << 17;

private:
  struct Entry {
    uint64_t commit;
    uint32_t table;
    int64_t rowid;
  };

  static void onUpdate(void* self, int op, const char* db, const char* table, int64_t rowid);
  static int onCommit(void* self);
  static void onRollback(void* self);
  static int authorize(void* self, int action, const char* table, const char*, const char*,
                       const char*);
  // The index of a followed table in tables_, or -1.
  int followed(std::string_view table) const;
  bool reaches(const Mark& since) const;

  uint64_t identity_;
  // Never on PostgreSQL, whose writes come from other processes too: nothing reaches back.
  bool attached_ = false;
  uint64_t lastCommit_ = 0;
  uint64_t forgottenUpTo_ = 0;      // commits up to this one are no longer (completely) kept
  std::vector<std::string> tables_; // the followed tables
  std::vector<Entry> pending_;      // written by the open transaction, commit 0 until it commits
  std::deque<Entry> committed_;
};

} // namespace cv
