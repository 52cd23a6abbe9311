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

namespace cv {

// Where a report takes its sums from: the kept summaries wherever they answer the request
// exactly (otherwise the orders themselves), or always the orders and their lines (what the
// kept summaries are checked against).
enum class Source { kept, fresh };

// The derived tables that are missing or incomplete.
Result<std::vector<std::string>> missingDerivedTables(Conn& c);

// Builds every derived table that is missing or incomplete; `onBuild` is told each table's
// name before it is built.
Result<void> ensureDerivedTables(Conn& c, const std::function<void(std::string_view)>& onBuild);

// The kept total of a list without a filter: "orders" (the order list), "shipments" or "logs".
// Takes
// the connection for its one statement.
Result<int64_t> keptListTotal(Manager& m, std::string_view list);

} // namespace cv
