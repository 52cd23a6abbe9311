#include "storage/change_journal.h"

#include <atomic>
#include <sqlite3.h>

namespace cv {
namespace {

uint64_t newIdentity() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// A DELETE without WHERE empties a table in one step without reporting its rows to the update
// hook; answering SQLITE_IGNORE for a delete keeps the delete but makes SQLite remove the rows
// one by one. The schema table is left alone: there the answer would cancel a DROP.
int deleteRowByRow(void*, int action, const char* table, const char*, const char*, const char*) {
  if (action == SQLITE_DELETE && table && sqlite3_strnicmp(table, "sqlite_", 7) != 0)
    return SQLITE_IGNORE;
  return SQLITE_OK;
}

} // namespace

ChangeJournal::ChangeJournal() : identity_(newIdentity()) {}

void ChangeJournal::attach(sqlite3* db) {
  identity_ = newIdentity();
  lastCommit_ = forgottenUpTo_ = 0;
  pending_.clear();
  committed_.clear();
  sqlite3_update_hook(
      db,
      [](void* self, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
        onUpdate(self, op, dbName, table, rowid);
      },
      this);
  sqlite3_commit_hook(db, &ChangeJournal::onCommit, this);
  sqlite3_rollback_hook(db, &ChangeJournal::onRollback, this);
  sqlite3_set_authorizer(db, deleteRowByRow, nullptr);
}

void ChangeJournal::onUpdate(void* self, int, const char*, const char* table, int64_t rowid) {
  auto* j = static_cast<ChangeJournal*>(self);
  j->pending_.push_back({0, j->tableIndex(table), rowid});
}

// Called just before the commit completes. Should the commit still fail, its rows are
// reported as written although they are not: a reader then reads them again for nothing.
int ChangeJournal::onCommit(void* self) {
  auto* j = static_cast<ChangeJournal*>(self);
  ++j->lastCommit_;
  for (Entry& e : j->pending_) {
    e.commit = j->lastCommit_;
    j->committed_.push_back(e);
  }
  j->pending_.clear();
  while (j->committed_.size() > kCapacity) {
    j->forgottenUpTo_ = j->committed_.front().commit;
    j->committed_.pop_front();
  }
  return 0; // go on with the commit
}

void ChangeJournal::onRollback(void* self) {
  static_cast<ChangeJournal*>(self)->pending_.clear();
}

uint32_t ChangeJournal::tableIndex(const char* table) {
  for (uint32_t i = 0; i < tables_.size(); ++i)
    if (tables_[i] == table) return i;
  tables_.emplace_back(table);
  return static_cast<uint32_t>(tables_.size() - 1);
}

bool ChangeJournal::reaches(const Mark& since) const {
  return since.journal == identity_ && since.commit >= forgottenUpTo_ &&
         since.commit <= lastCommit_;
}

std::optional<std::vector<int64_t>> ChangeJournal::rowsWrittenSince(const Mark& since,
                                                                    std::string_view table) const {
  if (!reaches(since)) return std::nullopt;
  std::vector<int64_t> rows;
  uint32_t wanted = 0;
  while (wanted < tables_.size() && tables_[wanted] != table)
    ++wanted;
  if (wanted == tables_.size()) return rows;
  // Entries are in commit order: walk back from the newest to the first one after the mark.
  for (auto e = committed_.rbegin(); e != committed_.rend() && e->commit > since.commit; ++e)
    if (e->table == wanted) rows.push_back(e->rowid);
  return rows;
}

} // namespace cv
