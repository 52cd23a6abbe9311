/*
 * Copies the program's tables between a SQLite database and a PostgreSQL one through a common
 * reader and writer interface. programTables derives the tables and their columns from the schema,
 * and copyTables drives one table at a time: begin, then eachRow feeding row, then end, and
 * followIds for tables with an integer key. Both writers keep state between begin and end, an open
 * INSERT in insert_ or unsent COPY text in rows_, so end has to run even after a failure. Column
 * order comes from ProgramTable on both sides, so values match by position.
 */
#include "storage/table_copy.h"

#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_session.h"
#include "storage/schema_sql.h"

#include <charconv>
#include <libpq-fe.h>
#include <regex>
#include <sqlite3.h>

namespace cv {
namespace {

// PostgreSQL's type ids of the column types the schema uses.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

constexpr int kFetchRows = 5000;
constexpr size_t kSendBytes = 1 << 20;

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

std::string columnList(const ProgramTable& table) {
  std::string list;
  for (const std::string& column : table.columns)
    list += (list.empty() ? "" : ", ") + quoted(column);
  return list;
}

std::string sqliteError(sqlite3* db) {
  return describeError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// A double as its shortest text that reads back as the same value.
std::string realText(double v) {
  // The longest such text has 24 characters, as in -2.2250738585072014e-308, so it fits. 0.1 stays
  // `0.1`.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

} // namespace

const std::vector<ProgramTable>& programTables() {
  // Built once, on the first call, by running the schema in an in-memory SQLite database and
  // asking it for its tables and columns, so the list follows kSchemaSql by itself.
  static const auto tables = [] {
    std::vector<ProgramTable> list;
    const auto keyed = keyedTables(kSchemaSql);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, R"(
SELECT m.name, c.name
FROM sqlite_master AS m
JOIN pragma_table_info(m.name) AS c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.rowid, c.cid)",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // The ORDER BY keeps a table's columns together, so a changed name means a new table.
      if (list.empty() || list.back().name != table)
        list.push_back({table, {}, keyed.count(table) > 0});
      list.back().columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return list;
  }();
  return tables;
}

std::vector<std::string> moneyAndStockColumns(const ProgramTable& table) {
  // The words must stand between underscores or the ends of the name: `unit_price` and `qty`
  // match, `priced` does not.
  static const std::regex kMoneyOrStock(
      "(^|_)(amount|price|cost|freight|stock|qty|difference)($|_)");
  std::vector<std::string> columns;
  for (const std::string& column : table.columns)
    if (std::regex_search(column, kMoneyOrStock)) columns.push_back(column);
  return columns;
}

// Follows the schema's order and skips tables the source lacks. It opens no transaction: after a
// failure, undoing the tables already written is up to the caller.
Result<void> copyTables(TableReader& from, TableWriter& to,
                        const std::function<Result<void>(std::string_view table)>& afterTable) {
  for (const ProgramTable& table : programTables()) {
    if (!CV_TRY(from.hasTable(table.name))) continue;
    CV_TRY(to.begin(table));
    // Kept rather than returned at once, because end must run after a failure too: it closes the
    // INSERT or the COPY and hands the error back, and its CV_TRY then stops the copy.
    const auto read = from.eachRow(table, [&](const Params& row) { return to.row(row); });
    CV_TRY(to.end(read ? nullptr : &read.error()));
    // This waits until the rows are in: PgTableWriter looks up the largest id written, and
    // SqliteTableWriter raises the counter that the inserts created.
    if (table.keyed) CV_TRY(to.followIds(table, CV_TRY(from.lastId(table))));
    if (afterTable) CV_TRY(afterTable(table.name));
  }
  return {};
}

Result<bool> SqliteTableReader::hasTable(const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  bool present = false;
  if (sqlite3_prepare_v2(db_,
                         "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return failure(sqliteError(db_));
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  present = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0;
  sqlite3_finalize(stmt);
  return present;
}

Result<void>
SqliteTableReader::eachRow(const ProgramTable& table,
                           const std::function<Result<void>(const Params& row)>& onRow) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "SELECT " + columnList(table) + " FROM " + quoted(table.name);
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    return failure(sqliteError(db_));
  // Frees the statement on each way out, including the return inside CV_TRY when onRow fails.
  struct Finalizer {
    sqlite3_stmt* stmt;
    ~Finalizer() { sqlite3_finalize(stmt); }
  } finalizer{stmt};
  const int n = static_cast<int>(table.columns.size());
  // One row object serves the whole table, so onRow must not keep a reference to it.
  Params row(n);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_NULL:
        row[i] = nullptr;
        break;
      case SQLITE_INTEGER:
        row[i] = static_cast<int64_t>(sqlite3_column_int64(stmt, i));
        break;
      case SQLITE_FLOAT:
        row[i] = sqlite3_column_double(stmt, i);
        break;
      default:
        row[i] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                             static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      }
    }
    CV_TRY(onRow(row));
  }
  if (rc != SQLITE_DONE) return failure(sqliteError(db_));
  return {};
}

Result<int64_t> SqliteTableReader::lastId(const ProgramTable& table) {
  // SQLite creates sqlite_sequence with the first AUTOINCREMENT table; without it no counter
  // exists and the answer is 0. The counter can stand above the largest id left in the table, when
  // the newest rows were deleted.
  if (!CV_TRY(hasTable("sqlite_sequence"))) return 0;
  sqlite3_stmt* stmt = nullptr;
  int64_t last = 0;
  if (sqlite3_prepare_v2(db_, "SELECT CAST(seq AS INTEGER) FROM sqlite_sequence WHERE name = ?", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return failure(sqliteError(db_));
  sqlite3_bind_text(stmt, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) == SQLITE_ROW) last = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return last;
}

Result<bool> PgTableReader::hasTable(const std::string& table) {
  // to_regclass answers null for an unknown name, where a cast to regclass would raise an error
  // and fail a surrounding transaction.
  const PgResult res =
      CV_TRY(pg_.query("SELECT pg_catalog.to_regclass('" + table + "') IS NOT NULL"));
  return std::string_view(PQgetvalue(res.get(), 0, 0)) == "t";
}

Result<std::string> PgTableReader::rowOrder(const ProgramTable& table) {
  if (table.keyed) return std::string(" ORDER BY id");
  // A table without an integer key keeps its rows' order in its rowid column; one keyed by
  // another integer column has that as its first.
  const PgResult res = CV_TRY(pg_.query(
      "SELECT COUNT(1) FROM information_schema.columns WHERE table_schema = current_schema() "
      "AND table_name = '" +
      table.name + "' AND column_name = 'rowid'"));
  if (std::string_view(PQgetvalue(res.get(), 0, 0)) != "0") return std::string(" ORDER BY rowid");
  return " ORDER BY " + quoted(table.columns.front());
}

Result<void> PgTableReader::eachRow(const ProgramTable& table,
                                    const std::function<Result<void>(const Params& row)>& onRow) {
  // A cursor declared without HOLD lives only inside a transaction, so the caller must have one
  // open.
  CV_TRY(pg_.script("DECLARE cv_copy NO SCROLL CURSOR FOR SELECT " + columnList(table) + " FROM " +
                    quoted(table.name) + CV_TRY(rowOrder(table))));
  auto read = [&]() -> Result<void> {
    const int n = static_cast<int>(table.columns.size());
    Params row(n);
    for (;;) {
      // Asked once per batch, so a stop request waits for at most kFetchRows rows.
      if (stopped_ && stopped_()) return failure("interrupted");
      const PgResult res =
          CV_TRY(pg_.query("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM cv_copy"));
      const int rows = PQntuples(res.get());
      // An empty batch is the end: 12000 rows take fetches of 5000, 5000, 2000 and 0.
      if (rows == 0) return {};
      for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < n; ++i) {
          const char* text = PQgetvalue(res.get(), r, i);
          // PQgetvalue gives an empty string for NULL, so only PQgetisnull tells it from an empty
          // text.
          if (PQgetisnull(res.get(), r, i)) {
            row[i] = nullptr;
            continue;
          }
          switch (PQftype(res.get(), i)) {
          case kInt8:
          case kInt4:
          case kInt2:
            row[i] = static_cast<int64_t>(std::strtoll(text, nullptr, 10));
            break;
          case kFloat8:
          case kFloat4:
            row[i] = std::strtod(text, nullptr);
            break;
          default:
            row[i] = std::string(text, static_cast<size_t>(PQgetlength(res.get(), r, i)));
          }
        }
        CV_TRY(onRow(row));
      }
    }
  }();
  // After a failure the cursor is left to end with its transaction, which may refuse commands by
  // then.
  if (!read) return read;
  return pg_.script("CLOSE cv_copy");
}

Result<int64_t> PgTableReader::lastId(const ProgramTable& table) {
  // The sequence's last value is null until it is first used; COALESCE turns that into 0.
  const PgResult res = CV_TRY(pg_.query(
      "SELECT COALESCE(pg_catalog.pg_sequence_last_value(pg_catalog.pg_get_serial_sequence('" +
      table.name + "', 'id')), 0)"));
  return std::strtoll(PQgetvalue(res.get(), 0, 0), nullptr, 10);
}

SqliteTableWriter::~SqliteTableWriter() {
  sqlite3_finalize(insert_);
}

Result<void> SqliteTableWriter::begin(const ProgramTable& table) {
  std::string marks;
  for (size_t i = 0; i < table.columns.size(); ++i)
    marks += i ? ", ?" : "?";
  const std::string sql =
      "INSERT INTO " + quoted(table.name) + "(" + columnList(table) + ") VALUES(" + marks + ")";
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
    return failure(sqliteError(db_));
  return {};
}

Result<void> SqliteTableWriter::row(const Params& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    // SQLITE_STATIC makes no copy of the text. That is enough, since values outlives the step
    // below and the next row binds its parameters anew.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            sqlite3_bind_null(insert_, at);
          else if constexpr (std::is_same_v<T, int64_t>)
            sqlite3_bind_int64(insert_, at, v);
          else if constexpr (std::is_same_v<T, double>)
            sqlite3_bind_double(insert_, at, v);
          else
            sqlite3_bind_text(insert_, at, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        },
        values[i]);
  }
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) return failure(sqliteError(db_));
  return {};
}

Result<void> SqliteTableWriter::end(const Error* failed) {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (failed) return tl::unexpected(*failed);
  return {};
}

Result<void> SqliteTableWriter::followIds(const ProgramTable& table, int64_t lastId) {
  // The inserts have moved the table's counter to the largest id written.
  sqlite3_stmt* stmt = nullptr;
  // MAX keeps the counter from going back: with rows up to 40 and lastId 57 it becomes 57, and the
  // next id is 58.
  if (sqlite3_prepare_v2(db_, "UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return failure(sqliteError(db_));
  sqlite3_bind_int64(stmt, 1, lastId);
  sqlite3_bind_text(stmt, 2, table.name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  // No counter row was there to update, as for a table that received no rows. One is added, so
  // that ids used and deleted in the source are not given out again.
  if (rc == SQLITE_DONE && sqlite3_changes(db_) == 0 && lastId > 0) {
    if (sqlite3_prepare_v2(db_, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)", -1, &stmt,
                           nullptr) != SQLITE_OK)
      return failure(sqliteError(db_));
    sqlite3_bind_text(stmt, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, lastId);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  if (rc != SQLITE_DONE) return failure(sqliteError(db_));
  return {};
}

Result<void> PgTableWriter::begin(const ProgramTable& table) {
  rows_.clear();
  return pg_.copyBegin("COPY " + quoted(table.name) + "(" + columnList(table) + ") FROM STDIN");
}

Result<void> PgTableWriter::row(const Params& values) {
  // Builds one line of COPY's text format: the integer 7, a null and the text `x` become `7`, tab,
  // `\N`, tab, `x`, line break.
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) rows_ += '\t';
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            rows_ += "\\N";
          } else if constexpr (std::is_same_v<T, int64_t>) {
            rows_ += std::to_string(v);
          } else if constexpr (std::is_same_v<T, double>) {
            rows_ += realText(v);
          } else {
            // These four characters have a meaning of their own in COPY text. Doubling the
            // backslash also keeps a text that reads `\N` from turning into null.
            for (char ch : v) {
              switch (ch) {
              case '\\':
                rows_ += "\\\\";
                break;
              case '\t':
                rows_ += "\\t";
                break;
              case '\n':
                rows_ += "\\n";
                break;
              case '\r':
                rows_ += "\\r";
                break;
              default:
                rows_ += ch;
              }
            }
          }
        },
        values[i]);
  }
  rows_ += '\n';
  if (rows_.size() < kSendBytes) return {};
  // The buffer is emptied even if sending failed; the error goes back through eachRow and reaches
  // end, which abandons the COPY.
  auto sent = pg_.copyPut(rows_);
  rows_.clear();
  return sent;
}

Result<void> PgTableWriter::end(const Error* failed) {
  // The last rows are sent only when the copy has gone well. If that send fails, the COPY is still
  // ended, with the send's error as the reason.
  if (!failed && !rows_.empty())
    if (auto sent = pg_.copyPut(rows_); !sent) {
      rows_.clear();
      return pg_.copyEnd(&sent.error());
    }
  rows_.clear();
  return pg_.copyEnd(failed);
}

Result<void> PgTableWriter::followIds(const ProgramTable& table, int64_t lastId) {
  const std::string name = quoted(table.name);
  // last is the larger of the source's counter and the largest id copied. setval's third argument
  // says whether the value counts as used: 57 with true makes the next id 58. With last at 0 the
  // call becomes setval(1, false) and ids start at 1, since 0 is below the minimum of an ordinary
  // ascending sequence.
  return pg_.script("SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence('" + table.name +
                    "', 'id'), GREATEST(m.last, 1), m.last > 0) FROM (SELECT GREATEST(" +
                    std::to_string(lastId) + ", COALESCE(MAX(id), 0)) AS last FROM " + name +
                    ") AS m");
}

} // namespace cv
