/*
 * Moves table rows between an SQLite file and a PostgreSQL session, in either direction. The
 * file's own catalogue drives both: it names the tables and the columns, and one quoted column
 * list serves the reading and the writing side, so positions agree. Toward the file, each table is
 * fetched as one result and inserted row by row; toward the database, the table is emptied and
 * then fed through COPY from a stepped SELECT. The id counters follow once all the rows are in.
 * The first error ends a copy with earlier tables already written, and no transaction is opened or
 * ended here, so undoing them is up to the caller.
 */
#include "storage/postgres/pg_copy.h"

#include "storage/conn.h"
#include "storage/postgres/pg_session.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace cv {
namespace {

// The escape makes the underscore literal, so only names that begin with "sqlite_" are left out.
// Among them is sqlite_sequence, whose counters are carried over separately.
constexpr const char* kFileTables = R"(
SELECT name
FROM sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY rowid)";

constexpr const char* kFileColumns = "SELECT name FROM pragma_table_info(?)";

// Reads the connection's most recent error, so it must be called before anything else runs on
// `db`.
Error fileError(sqlite3* db) {
  return Error{1, describeError(sqlite3_extended_errcode(db), sqlite3_errmsg(db))};
}

// The first column of each row of `sql` (bound to `arg` when given) as text.
Result<std::vector<std::string>> names(sqlite3* db, const char* sql, const std::string* arg) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    return tl::unexpected(fileError(db));
  if (arg) sqlite3_bind_text(stmt, 1, arg->c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  // Finalizing a statement whose step failed reports that same error again, so fileError can still
  // read it here.
  if (rc != SQLITE_DONE) return tl::unexpected(fileError(db));
  return out;
}

std::string quotedList(const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns)
    list += (list.empty() ? "\"" : ", \"") + c + "\"";
  return list;
}

Result<void> execFile(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return tl::unexpected(fileError(db));
  return {};
}

// A text field of COPY's text format.
void appendCopyField(std::string& line, const unsigned char* text, int size) {
  // In this format a tab ends a field, a newline ends a row and \N means null, so these bytes must
  // be escaped inside a value. A text that reads \N is sent as \\N and stays a text. Going byte by
  // byte is enough, as no byte of a multi-byte UTF-8 character equals one of the four.
  for (int i = 0; i < size; ++i) {
    const char c = static_cast<char>(text[i]);
    switch (c) {
    case '\\':
      line += "\\\\";
      break;
    case '\n':
      line += "\\n";
      break;
    case '\r':
      line += "\\r";
      break;
    case '\t':
      line += "\\t";
      break;
    default:
      line += c;
    }
  }
}

} // namespace

// A table or column the file has and the database lacks fails the SELECT and ends the copy.
Result<void> copyPostgresToSqlite(PgSession& pg, sqlite3* db) {
  for (const std::string& table : CV_TRY(names(db, kFileTables, nullptr))) {
    const std::vector<std::string> columns = CV_TRY(names(db, kFileColumns, &table));
    const std::string list = quotedList(columns);
    const PgResult rows = CV_TRY(pg.run("SELECT " + list + " FROM \"" + table + "\"", {}));
    std::string insert = "INSERT INTO \"" + table + "\"(" + list + ") VALUES(";
    for (size_t c = 0; c < columns.size(); ++c)
      insert += c ? ", ?" : "?";
    insert += ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return tl::unexpected(fileError(db));
    // Frees the statement at the end of each table and on an early return alike.
    struct Finalizer {
      sqlite3_stmt* stmt;
      ~Finalizer() { sqlite3_finalize(stmt); }
    } finalizer{stmt};
    for (int r = 0; r < PQntuples(rows.get()); ++r) {
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const int at = c + 1;
        if (PQgetisnull(rows.get(), r, c)) {
          sqlite3_bind_null(stmt, at);
          continue;
        }
        const char* text = PQgetvalue(rows.get(), r, c);
        // The numbers are the type ids of int8, int2, int4, float4 and float8. Other types are
        // bound as text, which the column's affinity in the file may still convert.
        switch (PQftype(rows.get(), c)) {
        case 20: // int8
        case 21:
        case 23:
          sqlite3_bind_int64(stmt, at, std::strtoll(text, nullptr, 10));
          break;
        case 700: // float4, float8
        case 701:
          sqlite3_bind_double(stmt, at, std::strtod(text, nullptr));
          break;
        default:
          sqlite3_bind_text(stmt, at, text, PQgetlength(rows.get(), r, c), SQLITE_TRANSIENT);
        }
      }
      if (sqlite3_step(stmt) != SQLITE_DONE) return tl::unexpected(fileError(db));
      // A statement must be reset before it can be bound again. Old bindings survive the reset,
      // which is why nulls are bound explicitly above.
      sqlite3_reset(stmt);
    }
  }
  // Ids handed out once stay used: each identity's counter, where it ran ahead of the rows.
  const PgResult counters = CV_TRY(
      pg.run("SELECT sequencename, COALESCE(last_value, 0) FROM pg_sequences "
             "WHERE schemaname = current_schema() AND sequencename LIKE '%\\_id\\_seq' ESCAPE '\\'",
             {}));
  for (int r = 0; r < PQntuples(counters.get()); ++r) {
    std::string table = PQgetvalue(counters.get(), r, 0);
    // "orders_id_seq" becomes "orders". The query's LIKE lets only names with this ending through,
    // so there are always seven characters to cut.
    table.resize(table.size() - 7); // _id_seq
    const std::string seq = PQgetvalue(counters.get(), r, 1);
    // Inserting the rows already set the counter to the largest id. With ids up to 40 and a
    // sequence at 45 it is raised to 45, so the next id is 46 and not a used 41.
    CV_TRY(execFile(db, "UPDATE sqlite_sequence SET seq = MAX(seq, " + seq + ") WHERE name = '" +
                            table + "'"));
    // A table that received no rows has no counter for the UPDATE to raise, so one is added if its
    // sequence was ever used.
    CV_TRY(execFile(db, "INSERT INTO sqlite_sequence(name, seq) SELECT '" + table + "', " + seq +
                            " WHERE " + seq +
                            " > 0 AND NOT EXISTS (SELECT 1 FROM sqlite_sequence "
                            "WHERE name = '" +
                            table + "')"));
  }
  return {};
}

Result<void> copySqliteToPostgres(sqlite3* db, PgSession& pg, const std::set<std::string>& tables,
                                  const std::function<Result<void>()>& afterTable) {
  for (const std::string& table : CV_TRY(names(db, kFileTables, nullptr))) {
    // The loop runs over the file's tables, so one that is in `tables` but not in the file is
    // never reached and keeps its rows.
    if (!tables.contains(table)) continue;
    const std::vector<std::string> columns = CV_TRY(names(db, kFileColumns, &table));
    const std::string list = quotedList(columns);
    // COPY only adds rows, so the old ones must go first or their keys would clash with the
    // file's.
    CV_TRY(pg.script("DELETE FROM \"" + table + "\""));
    sqlite3_stmt* stmt = nullptr;
    const std::string select = "SELECT " + list + " FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return tl::unexpected(fileError(db));
    struct Finalizer {
      sqlite3_stmt* stmt;
      ~Finalizer() { sqlite3_finalize(stmt); }
    } finalizer{stmt};
    // Each call steps the SELECT once and gives true with a line, false at the end, or the file's
    // error. The rows are not gathered here, however large the table.
    CV_TRY(pg.copyIn("COPY \"" + table + "\"(" + list + ") FROM STDIN", [&](std::string& line) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return Result<bool>(false);
      if (rc != SQLITE_ROW) return Result<bool>(tl::unexpected(fileError(db)));
      line.clear();
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        if (c) line += '\t';
        // Null gets its own marker because an empty field means an empty text: 7, null and "a"
        // become 7, tab, \N, tab, a.
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
          line += "\\N";
        else
          appendCopyField(line, sqlite3_column_text(stmt, c), sqlite3_column_bytes(stmt, c));
      }
      line += '\n';
      return Result<bool>(true);
    }));
    CV_TRY(afterTable());
  }
  // Each identity continues after the file's counter, or its largest id.
  sqlite3_stmt* stmt = nullptr;
  // SQLite creates sqlite_sequence with the first AUTOINCREMENT table; in a file without it the
  // prepare fails and there is nothing to carry over.
  if (sqlite3_prepare_v2(db, "SELECT name, seq FROM sqlite_sequence", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    // The counters are collected and the statement finalized before PostgreSQL is called, so an
    // error there can return without leaking it.
    std::vector<std::pair<std::string, int64_t>> counters;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      counters.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                            sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    // The last argument of setval says whether the value is already used. A counter of 45 over ids
    // up to 40 gives 45 and true, so 46 comes next; with both at 0 it gives 1 and false, so the
    // first id is 1.
    for (const auto& [table, seq] : counters)
      if (tables.contains(table))
        CV_TRY(pg.run("SELECT setval(pg_get_serial_sequence($1, 'id'), "
                      "GREATEST($2::bigint, (SELECT COALESCE(MAX(id), 0) FROM \"" +
                          table +
                          "\"), 1), GREATEST($2::bigint, (SELECT COALESCE(MAX(id), 0) FROM \"" +
                          table + "\")) > 0)",
                      {table, seq}));
  }
  return {};
}

} // namespace cv
