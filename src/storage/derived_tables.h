// Program-owned derived tables beside the listed ones: trigram indexes of the columns the list
// keywords search, and the totals of the two longest lists, kept by triggers on the listed
// tables. A file without them opens in any version; each is built again, in one transaction
// with its triggers, whenever one of its parts is missing (a new file, an older file, a
// restored backup), so a crash never leaves a table without its rows.
#pragma once

#include "base/result.h"
#include "storage/conn.h"
#include "storage/manager.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The key of an order's row in commission_day, on an order alias `row`, as SQL text. An order
// is regular when its created_at lies between its own day's 00:00:00 and 23:59:59 as text;
// the day of a regular order is its first ten characters, and exactly the regular orders of
// that day lie between those two times, so a window of whole days holds a day's row whole or
// not at all. An irregular order keeps its whole created_at as its day, which a window then
// compares as it would compare the order itself.
// clang-format off
#define CV_COMMISSION_REGULAR(row)                                                                \
  "(" row ".created_at BETWEEN substr(" row ".created_at, 1, 10) || ' 00:00:00' AND "             \
  "substr(" row ".created_at, 1, 10) || ' 23:59:59')"
#define CV_COMMISSION_DAY(row)                                                                    \
  "CASE WHEN " CV_COMMISSION_REGULAR(row) " THEN substr(" row ".created_at, 1, 10) ELSE " row    \
  ".created_at END"
// clang-format on

namespace cv {

// Where a report takes its sums from: the kept summaries wherever they answer the request
// exactly (otherwise the orders themselves), or always the orders and their lines (what the
// kept summaries are checked against).
enum class Source { kept, fresh };

// The statements of a script one by one (a trigger's body stays in its statement).
std::vector<std::string> statementsOf(const char* script);

// The derived tables that are missing or incomplete.
Result<std::vector<std::string>> missingDerivedTables(Conn& c);

// Builds every derived table that is missing or incomplete; `onBuild` is told each table's
// name before it is built (or copied in). With `asideOf`, the database file of `c` holding
// rows, the search tables are filled on threads of their own while `meanwhile` (the other
// work of the start) runs on `c`; `meanwhile` and the threads must not write the tables the
// search tables are filled from.
Result<void> ensureDerivedTables(Conn& c, const std::string& asideOf,
                                 const std::function<Result<void>()>& meanwhile,
                                 const std::function<void(std::string_view)>& onBuild);

// Removes the files a start that stopped half-way left beside `file` while it built tables
// aside.
void removeAsideFiles(const std::string& file);

// The kept total of a list without a filter: "orders" (the order list), "shipments", "logs" or
// "customers". Takes the connection for its one statement.
Result<int64_t> keptListTotal(Manager& m, std::string_view list);

} // namespace cv
