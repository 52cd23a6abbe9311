// The schema on PostgreSQL, derived from the one description (schema.sql) that SQLite runs as
// it is, with the functions of SQLite's that the program's statements call and the simplest
// correct forms of the derived tables.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace cv {

// schema.sql in PostgreSQL's dialect: 64-bit integers and doubles, INTEGER PRIMARY KEY
// AUTOINCREMENT as an identity column whose sequence follows keys inserted explicitly (as
// SQLite's does), no WITHOUT ROWID. Idempotent like the script.
std::string postgresSchema(const char* sqliteSchema);

// The tables of the script whose key is an integer `id`: an INSERT into one returns it.
std::unordered_set<std::string> keyedTables(const char* sqliteSchema);

// Functions and operators that behave as SQLite's do, created in the schema `public`, which
// every session searches before pg_catalog: lower/upper and LIKE folding ASCII letters only,
// substr with SQLite's positions, datetime/date/strftime over texts, group_concat, sum over
// booleans, json_each over an array of ids, last_insert_rowid. Idempotent.
extern const char* const kPgCompatSql;

// The derived tables in their simplest correct form: totals and summaries as views over the
// base tables, and commission_day as a table whose keys triggers mark unpriced (its figures
// are written by the commission area). The search tables have none: a keyword is a LIKE over
// the base table on this engine. Idempotent.
extern const char* const kPgDerivedSql;

// The tables that several program servers on one database share and a single server keeps in
// its own memory or reads from its file alone: the logins (by token hash) and the last number
// given per prefix and day. Idempotent.
extern const char* const kPgSharedSql;
// Whether `table` is one of kPgSharedSql's, which a restore leaves as they are: the logins go
// on, and the counters are checked against the restored numbers as they are taken.
bool isSharedServerTable(std::string_view table);

} // namespace cv
