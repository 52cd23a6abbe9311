// Program-owned derived tables beside the listed ones: trigram indexes of the columns the list
// keywords search, and the totals of the two longest lists, kept by triggers on the listed
// tables. A file without them opens in any version; each is built again, in one transaction
// with its triggers, whenever one of its parts is missing (a new file, an older file, a
// restored backup), so a crash never leaves a table without its rows.
#pragma once

#include "base/result.h"
#include "storage/conn.h"
#include "storage/manager.h"
#include "storage/order_rules.h"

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

// session_sums: the session-profit figures per live session, anchor and block of 4096 order ids
// over the orders whose goods left stock: goods and refunds of the counted orders, the frozen
// cost of the lines and the freight paid (a replacement's included: no sale, but the session's
// cost), the cost of goods that completed claims on counted orders restocked (at the cost of
// the order's first line of the claimed SKU), plus the anchor's commission on the block's
// counted orders. The commission, like commission_day's, depends on terms that change with the
// date: writes to orders and lines mark their blocks unpriced (terms = ''), and the profit area
// prices them again from the orders and lines. The fill writes every block unpriced. Each
// engine keeps the figures with its own triggers from the texts below.
#define CV_SESSION_SUMS_TABLE                                                                     \
  "CREATE TABLE IF NOT EXISTS session_sums ("                                                     \
  "  session_id BIGINT NOT NULL, anchor_name TEXT NOT NULL, id_block BIGINT NOT NULL,"            \
  "  sales BIGINT NOT NULL DEFAULT 0, refunds BIGINT NOT NULL DEFAULT 0,"                         \
  "  line_cost BIGINT NOT NULL DEFAULT 0, restocked_cost BIGINT NOT NULL DEFAULT 0,"              \
  "  freight_cost BIGINT NOT NULL DEFAULT 0, commission BIGINT NOT NULL DEFAULT 0,"               \
  "  terms TEXT NOT NULL DEFAULT '', PRIMARY KEY(session_id, anchor_name, id_block));"
#define CV_SESSION_SUMS_COLUMNS                                                                   \
  "session_sums(session_id, anchor_name, id_block, sales, refunds, line_cost, restocked_cost, "   \
  "freight_cost)"
// A figure of counted orders only, 0 for a replacement.
#define CV_SESSION_SALE(figure) "CASE WHEN " CV_REPLACEMENT_ROW("o") " THEN 0 ELSE " figure " END"
// The figures of an order `o`, each written as `open` figure `close`, its claims named `claim`
// in the claim rule: "+a" on SQLite, whose unary + on each column of the rule keeps it on the
// order's claims instead of every claim of the status, "a" elsewhere.
#define CV_SESSION_ORDER_FIGURES(open, close, claim)                                                     \
  open CV_SESSION_SALE("o.goods_amount") close ", "                                               \
  open CV_SESSION_SALE("o.refund_amount") close ", "                                              \
  open "(SELECT COALESCE(SUM(i.cost_price * i.qty), 0) FROM live_order_item i "                   \
  "WHERE i.order_id = o.id)" close ", "                                                           \
  open CV_SESSION_SALE("(SELECT COALESCE(SUM(a.qty * (SELECT l.cost_price "                        \
  "FROM live_order_item l WHERE l.order_id = a.order_id AND +l.sku_id = a.sku_id "                \
  "ORDER BY l.id LIMIT 1)), 0) FROM after_sale a WHERE a.order_id = o.id AND "                    \
  CV_RESTOCKED_CLAIM_ROW(claim) ")") close ", "                                                    \
  open "(SELECT COALESCE(SUM(c.cost), 0) FROM ship_cost c WHERE c.order_id = o.id)" close
#define CV_SESSION_SUMS_FILL(claim)                                                               \
  "INSERT INTO " CV_SESSION_SUMS_COLUMNS " SELECT o.session_id, o.anchor_name, o.id / 4096, "     \
  CV_SESSION_ORDER_FIGURES("SUM(", ")", claim) " FROM live_order o WHERE " CV_GOODS_OUT_ORDER_ROW("o")   \
  " GROUP BY o.session_id, o.anchor_name, o.id / 4096"
#define CV_SESSION_SUMS_UNPRICED ", terms = ''"
// An order's own change moves its figures when it changes what they are or where they go; a
// change of status between two counted ones (shipped, received) moves nothing.
#define CV_SESSION_SUMS_ORDER_COLUMNS                                                             \
  "id, session_id, anchor_name, deleted, status, goods_amount, refund_amount"
#define CV_SESSION_SUMS_ORDER_MOVED(was, is)                                                      \
  was ".id <> " is ".id OR " was ".session_id <> " is ".session_id OR " was ".anchor_name <> " is \
  ".anchor_name OR " was ".goods_amount <> " is ".goods_amount OR " was ".refund_amount <> " is   \
  ".refund_amount OR (" CV_GOODS_OUT_ORDER_ROW(was) ") <> (" CV_GOODS_OUT_ORDER_ROW(is) ")"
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
