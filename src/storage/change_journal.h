// The rows this connection has written, by table and rowid, numbered by the commit that wrote
// them. Figures folded from large tables can then be kept between requests and corrected for
// the rows written since they were read, instead of reading everything again. Writes by other
// connections are not seen here; `PRAGMA data_version` tells a reader about those.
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

  // The rowids of `table` written (inserted, updated or deleted) by the commits after `since`,
  // possibly repeated, or nullopt when the journal does not reach back that far: a mark of
  // another journal or handle, or more writes since then than the journal keeps.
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
  uint32_t tableIndex(const char* table);
  bool reaches(const Mark& since) const;

  uint64_t identity_;
  uint64_t lastCommit_ = 0;
  uint64_t forgottenUpTo_ = 0; // commits up to this one are no longer (completely) kept
  std::vector<std::string> tables_;
  std::vector<Entry> pending_; // written by the open transaction, commit 0 until it commits
  std::deque<Entry> committed_;
};

} // namespace cv
