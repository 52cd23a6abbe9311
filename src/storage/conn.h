// Statements on the one SQLite connection. A Conn holds the connection for as long as it lives:
// one statement when taken from Manager::DB, a whole transaction when it is a Transaction.
#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_result;

namespace cv {

class ChangeJournal;
class PgSession;
class StatementCache;

// The engine a database runs on: the embedded file, or a PostgreSQL server.
enum class Engine { sqlite, postgresql };

// A value bound to a `?` placeholder.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Value>;

template <typename T> Value toValue(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Value>)
    return std::forward<T>(v);
  else if constexpr (std::is_same_v<D, std::nullptr_t>)
    return nullptr;
  else if constexpr (std::is_same_v<D, bool>)
    return int64_t{v ? 1 : 0};
  else if constexpr (std::is_integral_v<D>)
    return static_cast<int64_t>(v);
  else if constexpr (std::is_floating_point_v<D>)
    return static_cast<double>(v);
  else
    return std::string(std::forward<T>(v));
}

// The text of an SQLite failure as the user reads it: failures the user can act on (a damaged
// file, a full disk, an older file layout, a figure too large) in Chinese with SQLite's own
// text attached; other texts unchanged.
std::string describeError(int code, std::string_view message);

// Arguments bound one by one, as opposed to a ready list of Params.
template <typename T>
concept BindableArg = !std::is_same_v<std::decay_t<T>, Params>;

struct ExecResult {
  int64_t rowsAffected = 0;
  int64_t lastInsertId = 0;
};

// The current row of a statement being stepped, read column by column (0-based) without
// building any JSON. Valid only during the call it is handed to; a text view lasts until the
// next row or until the same column is read as a number.
class RowView {
public:
  int columns() const;
  bool isNull(int col) const;
  int64_t integer(int col) const; // as SQLite converts: text and reals to integers, null 0
  double real(int col) const;
  std::string_view text(int col) const; // numbers as their text, null as empty

private:
  friend class Conn;
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  RowView(const pg_result* res, int row) : stmt_(nullptr), res_(res), row_(row) {}
  // The PostgreSQL half (postgres/pg_conn.cpp).
  int pgColumns() const;
  bool pgIsNull(int col) const;
  int64_t pgInteger(int col) const;
  double pgReal(int col) const;
  std::string_view pgText(int col) const;
  sqlite3_stmt* stmt_;
  const pg_result* res_ = nullptr; // the PostgreSQL half: a row of a fetched result
  int row_ = 0;
};

// A row is a JSON object from column name (or alias, in query order) to null, integer, real
// or text; a list of rows is a JSON array, empty when nothing matched.
class Conn {
public:
  Conn(Conn&&) noexcept;
  Conn& operator=(Conn&&) = delete;
  ~Conn();

  Result<ExecResult> exec(std::string_view sql, const Params& params = {});
  Result<Json> queryMaps(std::string_view sql, const Params& params = {});
  // The first row, or std::nullopt when the query matched none.
  Result<std::optional<Json>> queryOne(std::string_view sql, const Params& params = {});
  // The first column of the first row as an integer (0 when there is no row or it is null).
  Result<int64_t> queryInt(std::string_view sql, const Params& params = {});
  // The rows as a rawJson value holding the JSON text of queryMaps' answer, written straight
  // from the statement without building a row object: for long lists sent as they are.
  Result<Json> queryRawJson(std::string_view sql, const Params& params = {});

  // Hands each result row to `onRow` as a JSON array of its values in column order, one row at
  // a time and without collecting them, for results too large to hold as row objects; stops
  // at the first failure `onRow` returns.
  Result<void> eachRow(std::string_view sql, const Params& params,
                       const std::function<Result<void>(const Json& row)>& onRow);

  // Hands each result row to `onRow` as a RowView, for reports that fold many rows into a few
  // figures: no row is copied, so the cost is SQLite's stepping alone.
  Result<void> eachRowView(std::string_view sql, const Params& params,
                           const std::function<void(const RowView& row)>& onRow);

  // What this connection has written lately (see ChangeJournal).
  const ChangeJournal& journal() const { return *journal_; }

  Engine engine() const { return pg_ ? Engine::postgresql : Engine::sqlite; }

  // Runs several statements without parameters (a schema script).
  Result<void> execScript(const std::string& sql);

  template <BindableArg... A> Result<ExecResult> exec(std::string_view sql, A&&... a) {
    return exec(sql, Params{toValue(std::forward<A>(a))...});
  }
  template <BindableArg... A> Result<Json> queryMaps(std::string_view sql, A&&... a) {
    return queryMaps(sql, Params{toValue(std::forward<A>(a))...});
  }
  template <BindableArg... A> Result<std::optional<Json>> queryOne(std::string_view sql, A&&... a) {
    return queryOne(sql, Params{toValue(std::forward<A>(a))...});
  }
  template <BindableArg... A> Result<Json> queryRawJson(std::string_view sql, A&&... a) {
    return queryRawJson(sql, Params{toValue(std::forward<A>(a))...});
  }
  template <BindableArg... A> Result<int64_t> queryInt(std::string_view sql, A&&... a) {
    return queryInt(sql, Params{toValue(std::forward<A>(a))...});
  }

protected:
  friend class Manager;
  friend class DirectConnection;
  // Locks the connection; throws when this thread holds it already (a handler asking for the
  // plain connection inside its own transaction), which the server answers with HTTP 500.
  static std::unique_lock<std::mutex> acquire(std::mutex& connectionMutex);
  // Locks `connectionMutex` (unless null: the caller holds it already) and only then reads the
  // handle from `db`, because a restore swaps the handle while it holds the lock.
  Conn(std::mutex* connectionMutex, sqlite3* const* db, StatementCache* cache,
       const ChangeJournal* journal, PgSession* pg = nullptr);
  Error lastError() const;

  // The PostgreSQL half of each statement (postgres/pg_conn.cpp).
  Result<ExecResult> pgExec(std::string_view sql, const Params& params);
  Result<Json> pgQueryMaps(std::string_view sql, const Params& params);
  Result<Json> pgQueryRawJson(std::string_view sql, const Params& params);
  Result<void> pgEachRow(std::string_view sql, const Params& params,
                         const std::function<Result<void>(const Json& row)>& onRow);
  Result<void> pgEachRowView(std::string_view sql, const Params& params,
                             const std::function<void(const RowView& row)>& onRow);

  // Declared in this order so that the lock is taken before the handle is read.
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
  StatementCache* cache_;
  const ChangeJournal* journal_;
  PgSession* pg_; // set on PostgreSQL, where db_ stays null
  // The answer of every statement while there is no handle.
  const char* closedText_ = "sql: database is closed";
};

// A transaction on the connection (BEGIN IMMEDIATE; on PostgreSQL BEGIN and the database's
// writer lock, see Manager::begin). Rolled back on destruction unless
// committed, so that every way out of a handler before its commit undoes its writes.
class Transaction : public Conn {
public:
  Transaction(Transaction&&) noexcept = default;
  ~Transaction();
  // Commits and, on success, releases the connection; the transaction is unusable afterwards.
  Result<void> commit();

private:
  friend class Manager;
  explicit Transaction(Conn&& conn) : Conn(std::move(conn)) {}
  bool finished_ = false;
};

} // namespace cv
