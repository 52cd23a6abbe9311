// The program's tables copied between a PostgreSQL database and an SQLite file of the
// program's schema: a backup on PostgreSQL is the program's own SQLite backup file, and a
// restore puts a file's rows into the database.
#pragma once

#include "base/result.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;

namespace cv {

class PgSession;

// Copies every program table of the file `db` (its tables, created empty) from `pg`, column by
// column as the file names them, and carries the identity counters into sqlite_sequence. Runs
// inside whatever transaction `pg` has open (a snapshot for a backup).
Result<void> copyPostgresToSqlite(PgSession& pg, sqlite3* db);

// Replaces the rows of every program table in `pg` by those of the file `db`, and sets each
// identity counter to the file's; only the file's tables among `tables` are copied; `afterTable` is
// told after each table. Runs inside the transaction the caller opened on `pg`.
Result<void> copySqliteToPostgres(sqlite3* db, PgSession& pg, const std::set<std::string>& tables,
                                  const std::function<Result<void>()>& afterTable);

} // namespace cv
