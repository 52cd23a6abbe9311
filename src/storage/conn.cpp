/*
 * Runs parameterized SQL on one shared connection and hands back change counts, JSON rows or a
 * view of the current row. A Conn takes the connection's mutex as it is built, and the calls that
 * step SQLite follow one path: fetch a cached statement, bind, step to the end, then reset when
 * the scope closes. When a PostgreSQL session is set, each call is passed to that half before any
 * SQLite handle is used. Writes are first shown to the change journal, which may refuse them. A
 * Transaction is a Conn that rolls back unless committed, and a successful commit gives the
 * connection back early.
 */
#include "storage/conn.h"

#include "storage/change_journal.h"
#include "storage/postgres/pg_session.h"
#include "storage/statement_cache.h"

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace cv {
namespace {

// Set while this thread holds the connection, to catch a handler that asks for the plain
// connection inside its own transaction (which would wait for itself forever).
thread_local bool tlsHoldsConnection = false;

// SQLite numbers placeholders from 1, so params[0] goes to index 1 and params[2] to index 3.
void bindParams(sqlite3_stmt* stmt, const Params& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The last branch takes std::string. Its length is passed explicitly, so a NUL inside
          // the text does not cut it short, and SQLITE_TRANSIENT makes SQLite copy the bytes.
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, int64_t>)
            sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>)
            sqlite3_bind_double(stmt, index, v);
          else
            sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        params[i]);
  }
}

Json columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
  case SQLITE_INTEGER:
    return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
  case SQLITE_FLOAT:
    return sqlite3_column_double(stmt, col);
  case SQLITE_NULL:
    return nullptr;
  default: { // text, and byte strings read as text
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    // The length is asked for after sqlite3_column_text, because that call may convert the value
    // and the byte count must be that of the converted text.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
  }
  }
}

// Resets the statement when the scope ends, so the cached statement is ready for reuse.
struct StatementReset {
  // Borrowed from the statement cache, so it is reset here but not finalized.
  sqlite3_stmt* stmt;
  // A reset alone keeps the old bindings, so they are cleared separately. Running on scope exit
  // covers early returns and exceptions from a row callback too.
  ~StatementReset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

} // namespace

std::string describeError(int code, std::string_view message) {
  const std::string cause = "（" + std::string(message) + "）";
  // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xff gives 10, SQLITE_IOERR.
  switch (code & 0xff) {
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    return "数据库文件已损坏" + cause;
  case SQLITE_FULL:
    return "磁盘空间不足，数据未能写入" + cause;
  case SQLITE_IOERR:
    return "读写数据库文件失败" + cause;
  case SQLITE_READONLY:
    return "数据库文件不可写" + cause;
  default:
    break;
  }
  // These failures share the general SQLITE_ERROR code, so only the message text tells them apart.
  if (message == "integer overflow") return "数值超出可计算范围" + cause;
  if (message.starts_with("no such table") || message.starts_with("no such column") ||
      message.find("has no column named") != std::string_view::npos)
    return "数据库结构与当前版本不一致" + cause;
  return std::string(message);
}

Conn::Conn(std::mutex* connectionMutex, sqlite3* const* db, StatementCache* cache,
           const ChangeJournal* journal, PgSession* pg)
    : lock_(connectionMutex ? acquire(*connectionMutex) : std::unique_lock<std::mutex>()), db_(*db),
      cache_(cache), journal_(journal), pg_(pg) {
  // The flag is set only by a Conn that took the lock itself; one built with a null mutex leaves
  // it alone, and its destructor does too.
  if (lock_.owns_lock()) tlsHoldsConnection = true;
}

std::unique_lock<std::mutex> Conn::acquire(std::mutex& connectionMutex) {
  // Waiting here would wait for ourselves forever; failing the request is the better fault.
  if (tlsHoldsConnection)
    throw std::logic_error("the connection was asked for twice by one thread");
  // The flag belongs to the thread, so a Conn that owns the lock has to be destroyed on the thread
  // that acquired it.
  return std::unique_lock(connectionMutex);
}

Conn::Conn(Conn&& other) noexcept
    : lock_(std::move(other.lock_)), db_(other.db_), cache_(other.cache_), journal_(other.journal_),
      pg_(other.pg_), closedText_(other.closedText_) {
  // The source has lost its lock as well, so its destructor neither clears the flag nor unlocks,
  // and a moved-from Transaction sends no ROLLBACK.
  other.db_ = nullptr;
  other.pg_ = nullptr;
}

Conn::~Conn() {
  // This body runs before lock_ is destroyed, so the flag is cleared while the mutex is still
  // held.
  if (lock_.owns_lock()) tlsHoldsConnection = false;
}

Error Conn::lastError() const {
  if (!db_) return Error{1, closedText_};
  // SQLite keeps only the latest error of a handle. Callers build this value in their return
  // statement, before StatementReset touches the statement again.
  return Error{1, describeError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_))};
}

Result<ExecResult> Conn::exec(std::string_view sql, const Params& params) {
  if (pg_) return pgExec(sql, params);
  if (!db_) return failure(closedText_);
  if (auto refused = journal_->refusal(sql)) return failure(std::move(*refused));
  sqlite3_stmt* stmt = cache_->get(db_, sql);
  if (!stmt) return tl::unexpected(lastError());
  StatementReset reset{stmt};
  bindParams(stmt, params);
  int rc;
  // Rows, such as those of a RETURNING clause, are discarded, but stepping goes on until the
  // statement has finished.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return tl::unexpected(lastError());
  // Both figures belong to the connection: after a statement that is not an INSERT, UPDATE or
  // DELETE they still describe an earlier one. Rows changed by triggers are not counted.
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

Result<Json> Conn::queryMaps(std::string_view sql, const Params& params) {
  if (pg_) return pgQueryMaps(sql, params);
  if (!db_) return failure(closedText_);
  sqlite3_stmt* stmt = cache_->get(db_, sql);
  if (!stmt) return tl::unexpected(lastError());
  StatementReset reset{stmt};
  bindParams(stmt, params);
  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c)
    names.emplace_back(sqlite3_column_name(stmt, c));
  Json rows = Json::array();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    Json row = Json::object();
    for (int c = 0; c < columns; ++c)
      row[names[static_cast<size_t>(c)]] = columnValue(stmt, c);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return tl::unexpected(lastError());
  return rows;
}

Result<Json> Conn::queryRawJson(std::string_view sql, const Params& params) {
  if (pg_) return pgQueryRawJson(sql, params);
  if (!db_) return failure("sql: database is closed");
  sqlite3_stmt* stmt = cache_->get(db_, sql);
  if (!stmt) return tl::unexpected(lastError());
  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> keys; // each column's name, written once: "name":
  for (int c = 0; c < columns; ++c) {
    std::string key;
    appendJsonString(key, sqlite3_column_name(stmt, c));
    // Stored keys already end in a colon, so the new name is compared with one added.
    if (std::find(keys.begin(), keys.end(), key + ':') != keys.end()) {
      // Two columns of one name make one member in a row object: let queryMaps decide.
      std::string out;
      appendJson(out, CV_TRY(queryMaps(sql, params)));
      return rawJson(std::move(out));
    }
    keys.push_back(key + ':');
  }
  // Set up only after the duplicate-name exit, since queryMaps fetches, binds and resets for
  // itself.
  StatementReset reset{stmt};
  bindParams(stmt, params);
  // Each row is written into one small text and appended to the answer's own bytes, so the
  // answer is never copied whole.
  RawJsonBytes out{'['};
  std::string row;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Only the opening bracket is present before the first row, so a size above 1 means a comma is
    // due: values 1 and 2 of column a give [{"a":1},{"a":2}].
    row.assign(out.size() > 1 ? ",{" : "{");
    for (int c = 0; c < columns; ++c) {
      if (c) row += ',';
      row += keys[static_cast<size_t>(c)];
      switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER:
        row += std::to_string(sqlite3_column_int64(stmt, c));
        break;
      case SQLITE_NULL:
        row += "null";
        break;
      case SQLITE_FLOAT:
        // Reals go through the same JSON writer as the fallback above, so both paths write a
        // number alike.
        appendJson(row, Json(sqlite3_column_double(stmt, c)));
        break;
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        appendJsonString(
            row, std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
      }
      }
    }
    row += '}';
    appendBytes(out, row);
  }
  if (rc != SQLITE_DONE) return tl::unexpected(lastError());
  out.push_back(']');
  return rawRowsJson(std::move(out));
}

Result<void> Conn::eachRow(std::string_view sql, const Params& params,
                           const std::function<Result<void>(const Json& row)>& onRow) {
  if (pg_) return pgEachRow(sql, params, onRow);
  if (!db_) return failure(closedText_);
  sqlite3_stmt* stmt = cache_->get(db_, sql);
  if (!stmt) return tl::unexpected(lastError());
  StatementReset reset{stmt};
  bindParams(stmt, params);
  const int columns = sqlite3_column_count(stmt);
  Json row = Json::array();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // One array is reused for all rows, so a callback that wants to keep a row must copy it.
    row.clear();
    for (int c = 0; c < columns; ++c)
      row.push_back(columnValue(stmt, c));
    CV_TRY(onRow(row));
  }
  if (rc != SQLITE_DONE) return tl::unexpected(lastError());
  return {};
}

int RowView::columns() const {
  // A set res_ marks a PostgreSQL row, whose stmt_ is null; the other accessors choose their half
  // in the same way.
  if (res_) [[unlikely]]
    return pgColumns();
  return sqlite3_column_count(stmt_);
}

bool RowView::isNull(int col) const {
  if (res_) [[unlikely]]
    return pgIsNull(col);
  // Ask this before reading the column as another type, because SQLite leaves the reported type
  // undefined after a conversion.
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

int64_t RowView::integer(int col) const {
  if (res_) [[unlikely]]
    return pgInteger(col);
  return sqlite3_column_int64(stmt_, col);
}

double RowView::real(int col) const {
  if (res_) [[unlikely]]
    return pgReal(col);
  return sqlite3_column_double(stmt_, col);
}

std::string_view RowView::text(int col) const {
  if (res_) [[unlikely]]
    return pgText(col);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string_view();
}

Result<void> Conn::eachRowView(std::string_view sql, const Params& params,
                               const std::function<void(const RowView& row)>& onRow) {
  if (pg_) return pgEachRowView(sql, params, onRow);
  if (!db_) return failure(closedText_);
  sqlite3_stmt* stmt = cache_->get(db_, sql);
  if (!stmt) return tl::unexpected(lastError());
  StatementReset reset{stmt};
  bindParams(stmt, params);
  // One view serves the whole loop, as it reads whatever row the statement currently stands on.
  const RowView row(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    onRow(row);
  if (rc != SQLITE_DONE) return tl::unexpected(lastError());
  return {};
}

Result<std::optional<Json>> Conn::queryOne(std::string_view sql, const Params& params) {
  // Every matching row is collected before the first is taken, so a query that can match many
  // should carry its own LIMIT 1.
  Json rows = CV_TRY(queryMaps(sql, params));
  if (rows.empty()) return std::optional<Json>();
  return std::optional<Json>(std::move(rows[0]));
}

Result<int64_t> Conn::queryInt(std::string_view sql, const Params& params) {
  auto row = CV_TRY(queryOne(sql, params));
  // A result of 0 can therefore mean either no row or a stored zero.
  if (!row || row->empty()) return int64_t{0};
  return toInt(row->begin().value());
}

Result<void> Conn::execScript(const std::string& sql) {
  if (pg_) return pg_->script(sql);
  if (auto refused = journal_->refusal(sql)) return failure(std::move(*refused));
  char* err = nullptr;
  // Execution stops at the first failing statement; earlier ones stay in effect unless an open
  // transaction is rolled back.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases SQLite's buffer.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return failure(msg);
  }
  return {};
}

Transaction::~Transaction() {
  if (pg_ && !finished_) CV_IGNORE(pg_->script("ROLLBACK"));
  // The base destructor runs after this body, so the rollback still happens under the lock.
  if (db_ && !finished_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  if (pg_) {
    CV_TRY(pg_->commit()); // the destructor rolls back what is left
  } else if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return tl::unexpected(lastError()); // the destructor rolls back what is left
  }
  finished_ = true;
  // Hand the connection back at once: the caller writes its log row right after the commit,
  // while the transaction object is still in scope.
  if (lock_.owns_lock()) {
    // Without clearing the flag, this thread's next request for the connection would throw in
    // acquire.
    tlsHoldsConnection = false;
    lock_.unlock();
  }
  // With both pointers null, later queries on this object answer that the database is closed
  // instead of running outside the lock.
  db_ = nullptr;
  pg_ = nullptr;
  return {};
}

} // namespace cv
