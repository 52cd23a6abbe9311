// The PostgreSQL half of the connection: one libpq connection, its prepared statements by SQL
// text, and the program's SQL (SQLite's dialect) turned into PostgreSQL's on the way in.
#pragma once

#include "base/result.h"
#include "storage/conn.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

struct pg_conn;
struct pg_result;

namespace cv {

struct PgResultFree {
  void operator()(pg_result* r) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultFree>;

// True for an address of the form postgresql://… (or postgres://…).
bool isPostgresAddress(std::string_view address);
// The address with its password left out, for showing and logging.
std::string addressWithoutPassword(std::string_view address);

// A statement in PostgreSQL's dialect, from one in the program's: `?` and `?N` placeholders
// become `$N` (not inside quoted texts or comments), CAST(… AS INTEGER/REAL) takes the 64-bit
// and double types the schema uses, and an INSERT into a table with an integer key returns
// the new key (`returnsKey`).
struct PgStatement {
  std::string sql;
  bool returnsKey = false;
};
PgStatement toPostgres(std::string_view sql, const std::unordered_set<std::string>& keyedTables);

class PgSession {
public:
  // Connects, sets the session up (search path for the compatibility functions, lock wait)
  // and fails with the Chinese cause: an unreachable server, a wrong password, a missing
  // database.
  static Result<std::unique_ptr<PgSession>> connect(const std::string& address);
  ~PgSession();
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // Runs one statement with `params` bound to its placeholders, prepared once per SQL text.
  // `returnsKey` is set when the statement was given a RETURNING of the new key.
  Result<PgResult> run(std::string_view sql, const Params& params, bool* returnsKey = nullptr);
  // Runs a script of statements without parameters (simple protocol).
  Result<void> script(const std::string& sql);
  // Runs one statement in PostgreSQL's own dialect, untranslated and unprepared, and answers
  // its rows.
  Result<PgResult> query(const std::string& sql);
  // COPY … FROM STDIN: copyBegin starts it, copyPut sends rows in COPY's text format, and
  // copyEnd finishes it, or abandons it with `abandon` as the reason (nothing is kept).
  Result<void> copyBegin(const std::string& copySql);
  Result<void> copyPut(std::string_view rows);
  Result<void> copyEnd(const Error* abandon = nullptr);
  // The tables whose new rows answer their integer key (lastInsertId).
  void setKeyedTables(std::unordered_set<std::string> tables) { keyedTables_ = std::move(tables); }
  // Forgets every prepared statement (after the schema changed under them).
  Result<void> forgetStatements();
  bool inTransaction() const;
  // COMMIT, failing (and rolling back) when a statement of the transaction failed.
  Result<void> commit();

private:
  explicit PgSession(pg_conn* conn) : conn_(conn) {}
  struct Prepared {
    std::string name; // of the statement prepared without parameter types
    bool returnsKey = false;
    // Set instead of `name` when the text needs the parameter types of the values bound to
    // it: prepared once per set of types.
    std::string typedSql;
  };
  Result<PgResult> runStatement(std::string_view sql, const Params& params, bool* returnsKey);
  Result<PgResult> execPrepared(const std::string& name, const Params& params);
  // The name of the prepared statement, or nullopt when, prepared without types, its
  // placeholders need them.
  Result<std::optional<std::string>> prepare(const std::string& sql, const Params& params,
                                             bool typed);
  // Reconnects a connection the server dropped, outside a transaction.
  void recover();

  pg_conn* conn_;
  std::unordered_set<std::string> keyedTables_;
  std::unordered_map<std::string, Prepared> statements_;
  std::unordered_map<std::string, std::string> typedStatements_; // by text and value types
  int nextName_ = 0;
};

// The text of a failed result as the user reads it, like describeError for SQLite.
Error pgError(const pg_result* res, pg_conn* conn);

} // namespace cv
