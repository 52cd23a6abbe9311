// The rows of the program's tables carried from one database to another, across the engines:
// a backup read from PostgreSQL into an SQLite file, and an SQLite file (a backup being restored,
// or the shop's file being moved) written into PostgreSQL. One routine walks the tables; a
// reader and a writer per engine do the rest.
#pragma once

#include "base/result.h"
#include "storage/conn.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace cv {

class PgSession;

// A table of the program's schema and the columns the program uses, in the schema's order.
struct ProgramTable {
  std::string name;
  std::vector<std::string> columns;
  bool keyed = false; // an integer `id` handed out by the database
};
const std::vector<ProgramTable>& programTables();

// The columns of a table that hold money or stock, whose sums a move compares.
std::vector<std::string> moneyAndStockColumns(const ProgramTable& table);

class TableReader {
public:
  virtual ~TableReader() = default;
  virtual Result<bool> hasTable(const std::string& table) = 0;
  // Hands each row's values, in the order of `table.columns`, to `onRow`.
  virtual Result<void> eachRow(const ProgramTable& table,
                               const std::function<Result<void>(const Params& row)>& onRow) = 0;
  // The largest id the table ever handed out (0 when unknown).
  virtual Result<int64_t> lastId(const ProgramTable& table) = 0;
};

class TableWriter {
public:
  virtual ~TableWriter() = default;
  virtual Result<void> begin(const ProgramTable& table) = 0;
  virtual Result<void> row(const Params& values) = 0;
  // Ends the table begun; with `failed`, abandons it and answers that failure.
  virtual Result<void> end(const Error* failed) = 0;
  // Ids up to `lastId`, and up to the largest written, count as handed out.
  virtual Result<void> followIds(const ProgramTable& table, int64_t lastId) = 0;
};

// Copies every program table the reader holds into the writer, table by table; `afterTable`
// is told each table once it is copied, and a failure it answers stops the copy.
Result<void> copyTables(TableReader& from, TableWriter& to,
                        const std::function<Result<void>(std::string_view table)>& afterTable);

// The tables of an SQLite database open on `db`.
class SqliteTableReader : public TableReader {
public:
  explicit SqliteTableReader(sqlite3* db) : db_(db) {}
  Result<bool> hasTable(const std::string& table) override;
  Result<void> eachRow(const ProgramTable& table,
                       const std::function<Result<void>(const Params& row)>& onRow) override;
  Result<int64_t> lastId(const ProgramTable& table) override;

private:
  sqlite3* db_;
};

// A PostgreSQL session inside a transaction (whose snapshot the rows are read from); read by
// a cursor, a few thousand rows at a time. `stopped` is asked between them.
class PgTableReader : public TableReader {
public:
  PgTableReader(PgSession& pg, std::function<bool()> stopped = {})
      : pg_(pg), stopped_(std::move(stopped)) {}
  Result<bool> hasTable(const std::string& table) override;
  Result<void> eachRow(const ProgramTable& table,
                       const std::function<Result<void>(const Params& row)>& onRow) override;
  Result<int64_t> lastId(const ProgramTable& table) override;

private:
  Result<std::string> rowOrder(const ProgramTable& table);
  PgSession& pg_;
  std::function<bool()> stopped_;
};

// Inserts into the tables of an SQLite database open on `db` (inside the caller's transaction).
class SqliteTableWriter : public TableWriter {
public:
  explicit SqliteTableWriter(sqlite3* db) : db_(db) {}
  ~SqliteTableWriter() override;
  Result<void> begin(const ProgramTable& table) override;
  Result<void> row(const Params& values) override;
  Result<void> end(const Error* failed) override;
  Result<void> followIds(const ProgramTable& table, int64_t lastId) override;

private:
  sqlite3* db_;
  struct sqlite3_stmt* insert_ = nullptr;
};

// COPY into the tables of a PostgreSQL session (inside the caller's transaction).
class PgTableWriter : public TableWriter {
public:
  explicit PgTableWriter(PgSession& pg) : pg_(pg) {}
  Result<void> begin(const ProgramTable& table) override;
  Result<void> row(const Params& values) override;
  Result<void> end(const Error* failed) override;
  Result<void> followIds(const ProgramTable& table, int64_t lastId) override;

private:
  PgSession& pg_;
  std::string rows_;
};

} // namespace cv
