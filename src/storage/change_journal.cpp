#include "storage/change_journal.h"

#include <atomic>
#include <cctype>
#include <sqlite3.h>

namespace cv {
namespace {

uint64_t newIdentity() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

// The words and names of a statement in order, upper-cased, quoted names unquoted; string
// literals, comments and punctuation other than "." are left out.
std::vector<std::string> words(std::string_view sql) {
  std::vector<std::string> out;
  size_t i = 0;
  auto closeOf = [](char c) { return c == '[' ? ']' : c; };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n')
        ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      const size_t end = sql.find('\'', i + 1);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      const size_t end = sql.find(closeOf(c), i + 1);
      const size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.emplace_back(sql.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      std::string word;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      out.push_back(std::move(word));
    } else {
      if (c == '.') out.emplace_back(".");
      ++i;
    }
  }
  return out;
}

} // namespace

ChangeJournal::ChangeJournal() : identity_(newIdentity()) {}

void ChangeJournal::attach(sqlite3* db) {
  attached_ = true;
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
  sqlite3_set_authorizer(db, &ChangeJournal::authorize, this);
}

void ChangeJournal::follow(std::string_view table) {
  if (followed(table) < 0) tables_.emplace_back(table);
}

int ChangeJournal::followed(std::string_view table) const {
  for (size_t i = 0; i < tables_.size(); ++i)
    if (sameName(tables_[i], table)) return static_cast<int>(i);
  return -1;
}

// A DELETE without WHERE empties a table in one step without reporting its rows to the update
// hook; answering SQLITE_IGNORE for a delete keeps the delete but makes SQLite remove the rows
// one by one. Only followed tables pay for it.
int ChangeJournal::authorize(void* self, int action, const char* table, const char*, const char*,
                             const char*) {
  if (action == SQLITE_DELETE && table && static_cast<ChangeJournal*>(self)->followed(table) >= 0)
    return SQLITE_IGNORE;
  return SQLITE_OK;
}

std::optional<std::string> ChangeJournal::refusal(std::string_view sql) const {
  if (tables_.empty()) return std::nullopt;
  const std::vector<std::string> w = words(sql);
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] != "REPLACE") continue;
    size_t at = 0; // the word naming the table written
    if (i + 2 < w.size() && w[i + 1] == "INTO")
      at = i + 2;
    else if (i >= 2 && w[i - 1] == "OR" && w[i - 2] == "UPDATE" && i + 1 < w.size())
      at = i + 1;
    else
      continue;
    if (at + 2 < w.size() && w[at + 1] == ".") at += 2; // schema.table
    if (const int table = followed(w[at]); table >= 0)
      return "不能以 REPLACE 写入 " + tables_[static_cast<size_t>(table)] +
             "：被替换的行不会记入变更日志";
  }
  return std::nullopt;
}

void ChangeJournal::onUpdate(void* self, int, const char*, const char* table, int64_t rowid) {
  auto* j = static_cast<ChangeJournal*>(self);
  if (const int index = j->followed(table); index >= 0)
    j->pending_.push_back({0, static_cast<uint32_t>(index), rowid});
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

bool ChangeJournal::reaches(const Mark& since) const {
  return attached_ && since.journal == identity_ && since.commit >= forgottenUpTo_ &&
         since.commit <= lastCommit_;
}

std::optional<std::vector<int64_t>> ChangeJournal::rowsWrittenSince(const Mark& since,
                                                                    std::string_view table) const {
  if (!reaches(since)) return std::nullopt;
  const int index = followed(table);
  if (index < 0) return std::nullopt;
  const auto wanted = static_cast<uint32_t>(index);
  std::vector<int64_t> rows;
  // Entries are in commit order: walk back from the newest to the first one after the mark.
  for (auto e = committed_.rbegin(); e != committed_.rend() && e->commit > since.commit; ++e)
    if (e->table == wanted) rows.push_back(e->rowid);
  return rows;
}

} // namespace cv
