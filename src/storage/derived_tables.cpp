#include "storage/derived_tables.h"

#include "platform/files.h"
#include "storage/order_rules.h"

#include <sqlite3.h>

#include <array>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cv {
namespace {

struct DerivedTable {
  const char* name;
  const char* create; // the table when missing, its triggers, named <name>_..., and settings
  const char* clear;
  const char* fill; // one or more statements
  int parts;        // the table and its triggers
  // Answers 1 when the settings `create` gives the table are in place (nullptr: it has none).
  const char* settled = nullptr;
  // Fills the table where SQL alone would be slow (then `fill` is empty).
  Result<void> (*fillRows)(Conn&) = nullptr;
  // Built beside the connection on a start (see AsideBuild): the fill reads the listed tables
  // alone.
  bool aside = false;
};

// A search table takes every order or log row in a transaction of its own, and FTS5 writes
// each transaction as a new segment and merges segments level by level, 4 of a level at a
// time by default, crediting each commit with a full page of merge work per level however
// small its segment. On a million rows that meant merging the segments the fill left behind
// a few hundred pages every 64 commits: 25 ms pauses and half a millisecond an order on
// average. The fill is therefore optimized into one segment, and merges wait for 16 segments
// of a level, so the large segment is seldom merged again while searches still read few.
#define CV_SEARCH_MERGES(table) "INSERT INTO " table "(" table ", rank) VALUES('automerge', 16);"
#define CV_SEARCH_SETTLED(table)                                                                   \
  "SELECT COUNT(1) FROM " table "_config WHERE k = 'automerge' AND v = 16"
#define CV_SEARCH_OPTIMIZE(table) ";INSERT INTO " table "(" table ") VALUES('optimize')"

// Each search table holds its columns in lower case (lower() folds ASCII letters only, as
// LIKE does) and no text of its own (content=''), so a phrase query finds exactly the rows
// that `col LIKE '%fragment%'` finds. A contentless table removes a row by being handed the
// values it was given, which the triggers compute again from the old row.

// Orders: the rows the order list shows (deleted = 0).
constexpr const char* kCreateOrderSearch = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS order_search
  USING fts5(buyer_nickname, phone, order_no, content='', tokenize='trigram case_sensitive 1');
CREATE TRIGGER order_search_insert AFTER INSERT ON live_order
WHEN new.deleted = 0
BEGIN
  INSERT INTO order_search(rowid, buyer_nickname, phone, order_no)
  VALUES(new.id, lower(new.buyer_nickname), lower(new.phone), lower(new.order_no));
END;
CREATE TRIGGER order_search_delete AFTER DELETE ON live_order
WHEN old.deleted = 0
BEGIN
  INSERT INTO order_search(order_search, rowid, buyer_nickname, phone, order_no)
  VALUES('delete', old.id, lower(old.buyer_nickname), lower(old.phone), lower(old.order_no));
END;
CREATE TRIGGER order_search_update
AFTER UPDATE OF id, buyer_nickname, phone, order_no, deleted ON live_order
BEGIN
  INSERT INTO order_search(order_search, rowid, buyer_nickname, phone, order_no)
  SELECT 'delete', old.id, lower(old.buyer_nickname), lower(old.phone), lower(old.order_no)
  WHERE old.deleted = 0;
  INSERT INTO order_search(rowid, buyer_nickname, phone, order_no)
  SELECT new.id, lower(new.buyer_nickname), lower(new.phone), lower(new.order_no)
  WHERE new.deleted = 0;
END;)" CV_SEARCH_MERGES("order_search");

constexpr const char* kFillOrderSearch = R"(
INSERT INTO order_search(rowid, buyer_nickname, phone, order_no)
SELECT id, lower(buyer_nickname), lower(phone), lower(order_no)
FROM live_order
WHERE deleted = 0)" CV_SEARCH_OPTIMIZE("order_search");

// Orders again, for the fragments of one or two characters the trigram table cannot take:
// every distinct run of one or two characters, none of them ASCII, in the three columns (a
// name is two or three Chinese characters, so these are the common searches). Such a run
// matches LIKE exactly, as LIKE folds ASCII letters only. The positions of a text are the
// keys of a JSON array as long as the text, which SQL builds without a loop; texts that are
// all ASCII are passed over before that.
// clang-format off
#define CV_PAIR_SOURCES(cols)                                                                     \
  "json_each(json_array(" cols ")) t, "                                                          \
  "json_each('[' || rtrim(replace(hex(zeroblob(length(t.value))), '00', '0,'), ',') || ']') k, " \
  "json_each('[1,2]') w"
#define CV_PAIR_CHARS "substr(t.value, k.key + 1, w.value)"
#define CV_PAIR_KEPT                                                                              \
  "length(CAST(t.value AS BLOB)) > length(t.value) AND k.key + w.value <= length(t.value) "      \
  "AND unicode(substr(t.value, k.key + 1)) >= 128 "                                              \
  "AND (w.value = 1 OR unicode(substr(t.value, k.key + 2)) >= 128)"
#define CV_PAIRS_ADD(table, row, cols)                                                            \
  "INSERT OR IGNORE INTO " table "(chars, id) SELECT " CV_PAIR_CHARS ", " row ".id FROM "        \
  CV_PAIR_SOURCES(cols) " WHERE " row ".deleted = 0 AND " CV_PAIR_KEPT ";"
#define CV_PAIRS_REMOVE(table, row, cols)                                                         \
  "DELETE FROM " table " WHERE id = " row ".id AND chars IN (SELECT " CV_PAIR_CHARS " FROM "     \
  CV_PAIR_SOURCES(cols) " WHERE " row ".deleted = 0 AND " CV_PAIR_KEPT ");"
#define CV_ORDER_RUNS(row) row ".buyer_nickname, " row ".phone, " row ".order_no"
#define CV_CUSTOMER_RUNS(row) row ".nickname, " row ".phone, " row ".address"

constexpr const char* kCreateOrderPairs =
    "CREATE TABLE IF NOT EXISTS order_pairs ("
    "  chars TEXT NOT NULL, id INTEGER NOT NULL, PRIMARY KEY(chars, id)) WITHOUT ROWID;"
    "CREATE TRIGGER order_pairs_insert AFTER INSERT ON live_order BEGIN "
    CV_PAIRS_ADD("order_pairs", "new", CV_ORDER_RUNS("new")) " END;"
    "CREATE TRIGGER order_pairs_delete AFTER DELETE ON live_order BEGIN "
    CV_PAIRS_REMOVE("order_pairs", "old", CV_ORDER_RUNS("old")) " END;"
    "CREATE TRIGGER order_pairs_update AFTER UPDATE OF id, buyer_nickname, phone, order_no, "
    "deleted ON live_order BEGIN " CV_PAIRS_REMOVE("order_pairs", "old", CV_ORDER_RUNS("old"))
    CV_PAIRS_ADD("order_pairs", "new", CV_ORDER_RUNS("new")) " END;";

// Customers, the same for the three columns the customer list searches.
constexpr const char* kCreateCustomerPairs =
    "CREATE TABLE IF NOT EXISTS customer_pairs ("
    "  chars TEXT NOT NULL, id INTEGER NOT NULL, PRIMARY KEY(chars, id)) WITHOUT ROWID;"
    "CREATE TRIGGER customer_pairs_insert AFTER INSERT ON base_customer BEGIN "
    CV_PAIRS_ADD("customer_pairs", "new", CV_CUSTOMER_RUNS("new")) " END;"
    "CREATE TRIGGER customer_pairs_delete AFTER DELETE ON base_customer BEGIN "
    CV_PAIRS_REMOVE("customer_pairs", "old", CV_CUSTOMER_RUNS("old")) " END;"
    "CREATE TRIGGER customer_pairs_update AFTER UPDATE OF id, nickname, phone, address, deleted "
    "ON base_customer BEGIN " CV_PAIRS_REMOVE("customer_pairs", "old", CV_CUSTOMER_RUNS("old"))
    CV_PAIRS_ADD("customer_pairs", "new", CV_CUSTOMER_RUNS("new")) " END;";

#undef CV_PAIR_SOURCES
#undef CV_PAIR_CHARS
#undef CV_PAIR_KEPT
#undef CV_PAIRS_ADD
#undef CV_PAIRS_REMOVE
#undef CV_ORDER_RUNS
#undef CV_CUSTOMER_RUNS
// clang-format on

// The fill computes the runs the triggers compute in SQL, which on five million orders would
// take most of a minute: every order's runs are collected per run text, the ids ascending as
// they are read (kept as differences in 7-bit groups, a byte or two each, so that five million
// orders take tens of megabytes), and then written run by run, in the table's key order.
class PairRuns {
public:
  // Adds the runs of `text` for order `id`; ids come in ascending order.
  void add(std::string_view text, int64_t id) {
    // Characters as SQLite's length() and substr() count them: a byte below 0xC0 alone, or a
    // lead byte with the continuation bytes after it; the text ends at a NUL.
    chars_.clear();
    for (size_t i = 0; i < text.size() && text[i] != '\0';) {
      size_t end = i + 1;
      if (static_cast<unsigned char>(text[i]) >= 0xC0)
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
          ++end;
      chars_.push_back(text.substr(i, end - i));
      i = end;
    }
    auto ascii = [](std::string_view ch) { return static_cast<unsigned char>(ch[0]) < 0x80; };
    for (size_t k = 0; k < chars_.size(); ++k) {
      if (ascii(chars_[k])) continue;
      keep(std::string(chars_[k]), id);
      if (k + 1 < chars_.size() && !ascii(chars_[k + 1]))
        keep(std::string(chars_[k]) + std::string(chars_[k + 1]), id);
    }
  }

  // Writes every run's ids with `insert` (chars, ids as a JSON array), up to 20,000 to a
  // statement.
  Result<void> write(Conn& c, const char* insert) const {
    constexpr size_t kIdsPerStatement = 20000;
    for (const auto& [chars, ids] : runs_) {
      std::string list = "[";
      size_t listed = 0;
      int64_t id = 0;
      for (size_t i = 0; i < ids.bytes.size();) {
        int64_t step = 0;
        for (int shift = 0;; shift += 7) {
          const auto byte = static_cast<unsigned char>(ids.bytes[i++]);
          step |= static_cast<int64_t>(byte & 0x7F) << shift;
          if (byte < 0x80) break;
        }
        id += step;
        if (listed++) list += ',';
        list += std::to_string(id);
        if (listed == kIdsPerStatement || i == ids.bytes.size()) {
          CV_TRY(c.exec(insert, chars, list + "]"));
          list = "[";
          listed = 0;
        }
      }
    }
    return {};
  }

private:
  struct Ids {
    std::string bytes;
    int64_t last = 0;
  };
  // An order's run once, however often its columns hold it.
  void keep(std::string chars, int64_t id) {
    Ids& ids = runs_[std::move(chars)];
    if (!ids.bytes.empty() && ids.last == id) return;
    auto step = static_cast<uint64_t>(id - ids.last);
    for (; step >= 0x80; step >>= 7)
      ids.bytes += static_cast<char>((step & 0x7F) | 0x80);
    ids.bytes += static_cast<char>(step);
    ids.last = id;
  }
  // Ordered as SQLite orders text by bytes.
  std::map<std::string, Ids, std::less<>> runs_;
  std::vector<std::string_view> chars_;
};

// Fills a pairs table from `select` (an id and three texts, in id order).
Result<void> fillPairs(Conn& c, const char* select, const char* insert) {
  PairRuns runs;
  CV_TRY(c.eachRowView(select, {}, [&](const RowView& row) {
    const int64_t id = row.integer(0);
    for (int col = 1; col <= 3; ++col)
      if (!row.isNull(col)) runs.add(row.text(col), id);
  }));
  return runs.write(c, insert);
}

Result<void> fillOrderPairs(Conn& c) {
  return fillPairs(c,
                   "SELECT id, buyer_nickname, phone, order_no FROM live_order WHERE deleted = 0 "
                   "ORDER BY id",
                   "INSERT INTO order_pairs(chars, id) SELECT ?, value FROM json_each(?)");
}

Result<void> fillCustomerPairs(Conn& c) {
  return fillPairs(c,
                   "SELECT id, nickname, phone, address FROM base_customer WHERE deleted = 0 "
                   "ORDER BY id",
                   "INSERT INTO customer_pairs(chars, id) SELECT ?, value FROM json_each(?)");
}

// Customers: the rows the customer list shows (deleted = 0).
constexpr const char* kCreateCustomerSearch = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS customer_search
  USING fts5(nickname, phone, address, content='', tokenize='trigram case_sensitive 1');
CREATE TRIGGER customer_search_insert AFTER INSERT ON base_customer
WHEN new.deleted = 0
BEGIN
  INSERT INTO customer_search(rowid, nickname, phone, address)
  VALUES(new.id, lower(new.nickname), lower(new.phone), lower(new.address));
END;
CREATE TRIGGER customer_search_delete AFTER DELETE ON base_customer
WHEN old.deleted = 0
BEGIN
  INSERT INTO customer_search(customer_search, rowid, nickname, phone, address)
  VALUES('delete', old.id, lower(old.nickname), lower(old.phone), lower(old.address));
END;
CREATE TRIGGER customer_search_update
AFTER UPDATE OF id, nickname, phone, address, deleted ON base_customer
BEGIN
  INSERT INTO customer_search(customer_search, rowid, nickname, phone, address)
  SELECT 'delete', old.id, lower(old.nickname), lower(old.phone), lower(old.address)
  WHERE old.deleted = 0;
  INSERT INTO customer_search(rowid, nickname, phone, address)
  SELECT new.id, lower(new.nickname), lower(new.phone), lower(new.address)
  WHERE new.deleted = 0;
END;)" CV_SEARCH_MERGES("customer_search");

constexpr const char* kFillCustomerSearch = R"(
INSERT INTO customer_search(rowid, nickname, phone, address)
SELECT id, lower(nickname), lower(phone), lower(address)
FROM base_customer
WHERE deleted = 0)" CV_SEARCH_OPTIMIZE("customer_search");

// The operation log: every row.
constexpr const char* kCreateLogSearch = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS log_search
  USING fts5(content, action, object_id, content='', tokenize='trigram case_sensitive 1');
CREATE TRIGGER log_search_insert AFTER INSERT ON sys_log
BEGIN
  INSERT INTO log_search(rowid, content, action, object_id)
  VALUES(new.id, lower(new.content), lower(new.action), lower(new.object_id));
END;
CREATE TRIGGER log_search_delete AFTER DELETE ON sys_log
BEGIN
  INSERT INTO log_search(log_search, rowid, content, action, object_id)
  VALUES('delete', old.id, lower(old.content), lower(old.action), lower(old.object_id));
END;
CREATE TRIGGER log_search_update AFTER UPDATE OF id, content, action, object_id ON sys_log
BEGIN
  INSERT INTO log_search(log_search, rowid, content, action, object_id)
  VALUES('delete', old.id, lower(old.content), lower(old.action), lower(old.object_id));
  INSERT INTO log_search(rowid, content, action, object_id)
  VALUES(new.id, lower(new.content), lower(new.action), lower(new.object_id));
END;)" CV_SEARCH_MERGES("log_search");

constexpr const char* kFillLogSearch = R"(
INSERT INTO log_search(rowid, content, action, object_id)
SELECT id, lower(content), lower(action), lower(object_id)
FROM sys_log)" CV_SEARCH_OPTIMIZE("log_search");

// The totals of the order, shipment, log and customer lists without a filter, the counts that
// would otherwise step a million rows on every first page: orders with deleted = 0, shipments
// whose order exists with deleted = 0 (the list's join), every log row, and customers with
// deleted = 0.
constexpr const char* kCreateListTotal = R"(
CREATE TABLE IF NOT EXISTS list_total (
  list TEXT PRIMARY KEY,
  total INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER list_total_order_insert AFTER INSERT ON live_order
WHEN new.deleted = 0
BEGIN
  UPDATE list_total SET total = total + 1 WHERE list = 'orders';
  UPDATE list_total
  SET total = total + (SELECT COUNT(1) FROM ship_record WHERE order_id = new.id)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_order_delete AFTER DELETE ON live_order
WHEN old.deleted = 0
BEGIN
  UPDATE list_total SET total = total - 1 WHERE list = 'orders';
  UPDATE list_total
  SET total = total - (SELECT COUNT(1) FROM ship_record WHERE order_id = old.id)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_order_update AFTER UPDATE OF id, deleted ON live_order
BEGIN
  UPDATE list_total
  SET total = total - (old.deleted = 0) + (new.deleted = 0)
  WHERE list = 'orders';
  UPDATE list_total
  SET total = total
              - (old.deleted = 0) * (SELECT COUNT(1) FROM ship_record WHERE order_id = old.id)
              + (new.deleted = 0) * (SELECT COUNT(1) FROM ship_record WHERE order_id = new.id)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_ship_insert AFTER INSERT ON ship_record
BEGIN
  UPDATE list_total
  SET total = total + EXISTS(SELECT 1 FROM live_order WHERE id = new.order_id AND deleted = 0)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_ship_delete AFTER DELETE ON ship_record
BEGIN
  UPDATE list_total
  SET total = total - EXISTS(SELECT 1 FROM live_order WHERE id = old.order_id AND deleted = 0)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_ship_update AFTER UPDATE OF order_id ON ship_record
BEGIN
  UPDATE list_total
  SET total = total
              - EXISTS(SELECT 1 FROM live_order WHERE id = old.order_id AND deleted = 0)
              + EXISTS(SELECT 1 FROM live_order WHERE id = new.order_id AND deleted = 0)
  WHERE list = 'shipments';
END;
CREATE TRIGGER list_total_log_insert AFTER INSERT ON sys_log
BEGIN
  UPDATE list_total SET total = total + 1 WHERE list = 'logs';
END;
CREATE TRIGGER list_total_log_delete AFTER DELETE ON sys_log
BEGIN
  UPDATE list_total SET total = total - 1 WHERE list = 'logs';
END;
CREATE TRIGGER list_total_customer_insert AFTER INSERT ON base_customer
WHEN new.deleted = 0
BEGIN
  UPDATE list_total SET total = total + 1 WHERE list = 'customers';
END;
CREATE TRIGGER list_total_customer_delete AFTER DELETE ON base_customer
WHEN old.deleted = 0
BEGIN
  UPDATE list_total SET total = total - 1 WHERE list = 'customers';
END;
CREATE TRIGGER list_total_customer_update AFTER UPDATE OF deleted ON base_customer
WHEN (old.deleted = 0) <> (new.deleted = 0)
BEGIN
  UPDATE list_total
  SET total = total + CASE WHEN new.deleted = 0 THEN 1 ELSE -1 END
  WHERE list = 'customers';
END;)";

constexpr const char* kFillListTotal = R"(
INSERT INTO list_total(list, total)
VALUES('orders', (SELECT COUNT(1) FROM live_order WHERE deleted = 0)),
      ('shipments', (SELECT COUNT(1)
                     FROM ship_record s
                     JOIN live_order o ON o.id = s.order_id
                     WHERE o.deleted = 0)),
      ('logs', (SELECT COUNT(1) FROM sys_log)),
      ('customers', (SELECT COUNT(1) FROM base_customer WHERE deleted = 0)))";

// The report summaries share their key and condition texts between the fill and each
// trigger through macros, laid out by hand.
// clang-format off

// The sales board's sums per day, week label and platform over counted orders: orders, sales,
// refunds and the cost of their lines. `regular` marks orders whose created_at lies between
// its own day's 00:00:00 and 23:59:59 as text; only those are inside a window of whole days
// exactly when their day is. `week` is the week label, '' where the time cannot be read as one.
// Each figure is cast as a row read from the order would be. A key whose orders all left keeps
// its row with orders = 0.
#define CV_SALES_KEY(row)                                                                         \
  "substr(" row ".created_at, 1, 10), COALESCE(strftime('%Y-W%W', " row ".created_at), ''), " row \
  ".platform, " row ".created_at BETWEEN substr(" row ".created_at, 1, 10) || ' 00:00:00' AND "    \
  "substr(" row ".created_at, 1, 10) || ' 23:59:59'"
#define CV_ORDER_COST(id)                                                                         \
  "(SELECT COALESCE(SUM(CAST(cost_price * qty AS INTEGER)), 0) FROM live_order_item "            \
  "WHERE order_id = " id ")"
#define CV_SALES_ADD(row, sign)                                                                   \
  "INSERT INTO sales_day(day, week, platform, regular, orders, sales, refund, cost) "              \
  "SELECT " CV_SALES_KEY(row) ", " sign "1, " sign "CAST(" row ".total_amount AS INTEGER), " sign \
  "CAST(" row ".refund_amount AS INTEGER), " sign CV_ORDER_COST(row ".id")                        \
  " WHERE " CV_COUNTED_ORDER_ROW(row) " ON CONFLICT(day, week, platform, regular) "             \
  "DO UPDATE SET orders = orders + excluded.orders, sales = sales + excluded.sales, "             \
  "refund = refund + excluded.refund, cost = cost + excluded.cost;"
#define CV_SALES_LINE(row, sign)                                                                  \
  "UPDATE sales_day SET cost = cost " sign " CAST(" row ".cost_price * " row ".qty AS INTEGER) "  \
  "WHERE (day, week, platform, regular) = (SELECT " CV_SALES_KEY("o") " FROM live_order o "       \
  "WHERE o.id = " row ".order_id AND " CV_COUNTED_ORDER_ROW("o") ");"

constexpr const char* kCreateSalesDay =
    "CREATE TABLE IF NOT EXISTS sales_day ("
    "  day TEXT NOT NULL, week TEXT NOT NULL, platform TEXT NOT NULL, regular INTEGER NOT NULL,"
    "  orders INTEGER NOT NULL, sales INTEGER NOT NULL, refund INTEGER NOT NULL,"
    "  cost INTEGER NOT NULL, PRIMARY KEY(day, week, platform, regular)) WITHOUT ROWID;"
    "CREATE TRIGGER sales_day_order_insert AFTER INSERT ON live_order BEGIN "
    CV_SALES_ADD("new", "") " END;"
    "CREATE TRIGGER sales_day_order_delete AFTER DELETE ON live_order BEGIN "
    CV_SALES_ADD("old", "-") " END;"
    // A change of status between two counted ones (shipped, received) moves nothing.
    "CREATE TRIGGER sales_day_order_update AFTER UPDATE OF id, created_at, platform, deleted, "
    "status, total_amount, refund_amount ON live_order WHEN old.id <> new.id "
    "OR old.created_at IS NOT new.created_at OR old.platform IS NOT new.platform "
    "OR old.total_amount IS NOT new.total_amount OR old.refund_amount IS NOT new.refund_amount "
    "OR (" CV_COUNTED_ORDER_ROW("old") ") <> (" CV_COUNTED_ORDER_ROW("new") ") BEGIN "
    CV_SALES_ADD("old", "-") CV_SALES_ADD("new", "") " END;"
    "CREATE TRIGGER sales_day_item_insert AFTER INSERT ON live_order_item BEGIN "
    CV_SALES_LINE("new", "+") " END;"
    "CREATE TRIGGER sales_day_item_delete AFTER DELETE ON live_order_item BEGIN "
    CV_SALES_LINE("old", "-") " END;"
    "CREATE TRIGGER sales_day_item_update AFTER UPDATE OF order_id, cost_price, qty "
    "ON live_order_item BEGIN " CV_SALES_LINE("old", "-") CV_SALES_LINE("new", "+") " END;";

constexpr const char* kFillSalesDay =
    "INSERT INTO sales_day(day, week, platform, regular, orders, sales, refund, cost) "
    "SELECT " CV_SALES_KEY("o") ", COUNT(1), SUM(CAST(o.total_amount AS INTEGER)), "
    "SUM(CAST(o.refund_amount AS INTEGER)), COALESCE(SUM(c.cost), 0) "
    "FROM live_order o LEFT JOIN (SELECT order_id, SUM(CAST(cost_price * qty AS INTEGER)) AS cost "
    "FROM live_order_item GROUP BY order_id) c ON c.order_id = o.id "
    "WHERE " CV_COUNTED_ORDER_ROW("o") " GROUP BY 1, 2, 3, 4";

// The hot-product ranking's all-time sums per product id and line name over the lines of
// orders that are sold: how many lines, their quantity, amount and cost. A group whose lines
// all left keeps its row with lines = 0.
#define CV_SOLD_UPSERT                                                                            \
  " ON CONFLICT(product_id, product_name) DO UPDATE SET lines = lines + excluded.lines, "         \
  "qty = qty + excluded.qty, amount = amount + excluded.amount, cost = cost + excluded.cost;"
// Every line of an order, when it is sold.
#define CV_SOLD_ORDER(row, sign)                                                                  \
  "INSERT INTO product_sold(product_id, product_name, lines, qty, amount, cost) "                 \
  "SELECT CAST(i.product_id AS INTEGER), i.product_name, " sign "COUNT(1), " sign                 \
  "SUM(CAST(i.qty AS INTEGER)), " sign "SUM(CAST(i.amount AS INTEGER)), " sign                    \
  "SUM(CAST(i.cost_price * i.qty AS INTEGER)) FROM live_order_item i WHERE i.order_id = " row     \
  ".id AND " CV_SOLD_ORDER_ROW(row) " GROUP BY 1, 2" CV_SOLD_UPSERT
// One line, when its order is sold.
#define CV_SOLD_LINE(row, sign)                                                                   \
  "INSERT INTO product_sold(product_id, product_name, lines, qty, amount, cost) "                 \
  "SELECT CAST(" row ".product_id AS INTEGER), " row ".product_name, " sign "1, " sign            \
  "CAST(" row ".qty AS INTEGER), " sign "CAST(" row ".amount AS INTEGER), " sign                  \
  "CAST(" row ".cost_price * " row ".qty AS INTEGER) FROM live_order o WHERE o.id = " row         \
  ".order_id AND " CV_SOLD_ORDER_ROW("o") CV_SOLD_UPSERT

constexpr const char* kCreateProductSold =
    "CREATE TABLE IF NOT EXISTS product_sold ("
    "  product_id INTEGER NOT NULL, product_name TEXT NOT NULL, lines INTEGER NOT NULL,"
    "  qty INTEGER NOT NULL, amount INTEGER NOT NULL, cost INTEGER NOT NULL,"
    "  PRIMARY KEY(product_id, product_name)) WITHOUT ROWID;"
    "CREATE TRIGGER product_sold_order_insert AFTER INSERT ON live_order BEGIN "
    CV_SOLD_ORDER("new", "") " END;"
    "CREATE TRIGGER product_sold_order_delete AFTER DELETE ON live_order BEGIN "
    CV_SOLD_ORDER("old", "-") " END;"
    "CREATE TRIGGER product_sold_order_update AFTER UPDATE OF id, deleted, status ON live_order "
    "WHEN old.id <> new.id OR (" CV_SOLD_ORDER_ROW("old") ") <> (" CV_SOLD_ORDER_ROW("new") ") "
    "BEGIN "
    CV_SOLD_ORDER("old", "-") CV_SOLD_ORDER("new", "") " END;"
    "CREATE TRIGGER product_sold_item_insert AFTER INSERT ON live_order_item BEGIN "
    CV_SOLD_LINE("new", "") " END;"
    "CREATE TRIGGER product_sold_item_delete AFTER DELETE ON live_order_item BEGIN "
    CV_SOLD_LINE("old", "-") " END;"
    "CREATE TRIGGER product_sold_item_update AFTER UPDATE OF order_id, product_id, product_name, "
    "qty, amount, cost_price ON live_order_item BEGIN " CV_SOLD_LINE("old", "-")
    CV_SOLD_LINE("new", "") " END;";

constexpr const char* kFillProductSold =
    "INSERT INTO product_sold(product_id, product_name, lines, qty, amount, cost) "
    "SELECT CAST(i.product_id AS INTEGER), i.product_name, COUNT(1), SUM(CAST(i.qty AS INTEGER)), "
    "SUM(CAST(i.amount AS INTEGER)), SUM(CAST(i.cost_price * i.qty AS INTEGER)) "
    "FROM live_order_item i JOIN live_order o ON o.id = i.order_id WHERE " CV_SOLD_ORDER_ROW("o")
    " GROUP BY 1, 2";

// The reconciliation's all-time figures per customer over counted orders, for the ids that
// are customers: the same sums as the report's own grouping, computed again for one customer
// from idx_order_customer whenever one of its orders, or the customer row, changes. `live`
// copies the customer's deleted = 0, so that the page and its count walk the ranking index
// alone. The key column has no type, so a key compared with the integer `new.id` would be
// converted first and the delete would scan every row; `+` drops the operand's affinity, and
// the key, always an integer, is found through the primary key.
#define CV_CUSTOMER_SUMS(id)                                                                     \
  "DELETE FROM customer_sums WHERE customer_id = +" id ";"                                       \
  "INSERT INTO customer_sums(customer_id, live, order_count, sales_amount, refund_amount, "      \
  "actual_amount, last_order_time) "                                                             \
  "SELECT o.customer_id, c.deleted = 0, COUNT(1), SUM(o.total_amount), SUM(o.refund_amount), "   \
  "SUM(o.total_amount - o.refund_amount), MAX(o.created_at) "                                    \
  "FROM live_order o JOIN base_customer c ON c.id = " id " WHERE o.customer_id = " id            \
  " AND " CV_COUNTED_ORDER_ROW("o") " GROUP BY o.customer_id;"

constexpr const char* kCreateCustomerSums =
    "CREATE TABLE IF NOT EXISTS customer_sums ("
    "  customer_id PRIMARY KEY, live, order_count, sales_amount, refund_amount, actual_amount,"
    "  last_order_time) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS customer_sums_rank"
    "  ON customer_sums(live, sales_amount DESC, customer_id);"
    "CREATE TRIGGER customer_sums_order_insert AFTER INSERT ON live_order "
    "WHEN " CV_COUNTED_ORDER_ROW("new") " BEGIN " CV_CUSTOMER_SUMS("new.customer_id") " END;"
    "CREATE TRIGGER customer_sums_order_delete AFTER DELETE ON live_order "
    "WHEN " CV_COUNTED_ORDER_ROW("old") " BEGIN " CV_CUSTOMER_SUMS("old.customer_id") " END;"
    // A change of status between two counted ones (shipped, received) moves nothing.
    "CREATE TRIGGER customer_sums_order_update AFTER UPDATE OF customer_id, deleted, status, "
    "created_at, total_amount, refund_amount ON live_order "
    "WHEN old.customer_id IS NOT new.customer_id "
    "OR (" CV_COUNTED_ORDER_ROW("old") ") <> (" CV_COUNTED_ORDER_ROW("new") ") "
    "OR ((" CV_COUNTED_ORDER_ROW("new") ") AND (old.created_at IS NOT new.created_at "
    "OR old.total_amount IS NOT new.total_amount OR old.refund_amount IS NOT new.refund_amount)) "
    "BEGIN " CV_CUSTOMER_SUMS("old.customer_id") CV_CUSTOMER_SUMS("new.customer_id") " END;"
    "CREATE TRIGGER customer_sums_customer_insert AFTER INSERT ON base_customer BEGIN "
    CV_CUSTOMER_SUMS("new.id") " END;"
    "CREATE TRIGGER customer_sums_customer_update AFTER UPDATE OF id, deleted ON base_customer "
    "BEGIN " CV_CUSTOMER_SUMS("old.id") CV_CUSTOMER_SUMS("new.id") " END;"
    "CREATE TRIGGER customer_sums_customer_delete AFTER DELETE ON base_customer BEGIN "
    CV_CUSTOMER_SUMS("old.id") " END;";

constexpr const char* kFillCustomerSums =
    "INSERT INTO customer_sums(customer_id, live, order_count, sales_amount, refund_amount, "
    "actual_amount, last_order_time) "
    "SELECT a.customer_id, c.deleted = 0, a.order_count, a.sales_amount, a.refund_amount, "
    "a.actual_amount, a.last_order_time FROM ("
    "SELECT customer_id, COUNT(1) AS order_count, SUM(total_amount) AS sales_amount, "
    "SUM(refund_amount) AS refund_amount, SUM(total_amount - refund_amount) AS actual_amount, "
    "MAX(created_at) AS last_order_time FROM live_order o "
    "WHERE " CV_COUNTED_ORDER_ROW("o") " GROUP BY customer_id) a "
    "JOIN base_customer c ON c.id = a.customer_id";

// The commission reports' figures per anchor and day over counted orders (commission_day):
// orders, sales, refunds, commission bases and the commission, as the commission area prices
// them with the anchor's terms whose canonical text is `terms`. The commission depends on
// terms that change with the date, so SQL cannot keep it: the triggers only mark the key of
// every order they touch as unpriced (terms = ''): the commission area's reports sum such a
// key from its orders and lines, and its background upkeep prices it again (see
// CV_COMMISSION_DAY). The fill writes every key unpriced.
#define CV_COMMISSION_KEY(row)                                                                    \
  row ".anchor_name, " CV_COMMISSION_DAY(row) ", " CV_COMMISSION_REGULAR(row)
// Marks the key of order `row` (an order alias), when the order counts.
#define CV_COMMISSION_MARK(row)                                                                   \
  "INSERT INTO commission_day(anchor_name, day, regular) SELECT " CV_COMMISSION_KEY(row)          \
  " WHERE " CV_COUNTED_ORDER_ROW(row) " ON CONFLICT(anchor_name, day, regular) DO UPDATE SET "     \
  "terms = '';"
// Marks the key of the order a line `row` belongs to.
#define CV_COMMISSION_MARK_LINE(row)                                                              \
  "INSERT INTO commission_day(anchor_name, day, regular) SELECT " CV_COMMISSION_KEY("o")          \
  " FROM live_order o WHERE o.id = " row ".order_id AND " CV_COUNTED_ORDER_ROW("o")                \
  " ON CONFLICT(anchor_name, day, regular) DO UPDATE SET terms = '';"

constexpr const char* kCreateCommissionDay =
    "CREATE TABLE IF NOT EXISTS commission_day ("
    "  anchor_name TEXT NOT NULL, day TEXT NOT NULL, regular INTEGER NOT NULL,"
    "  orders INTEGER NOT NULL DEFAULT 0, sales INTEGER NOT NULL DEFAULT 0,"
    "  refund INTEGER NOT NULL DEFAULT 0, base INTEGER NOT NULL DEFAULT 0,"
    "  commission INTEGER NOT NULL DEFAULT 0, terms TEXT NOT NULL DEFAULT '',"
    "  PRIMARY KEY(anchor_name, day, regular)) WITHOUT ROWID;"
    "CREATE TRIGGER commission_day_order_insert AFTER INSERT ON live_order BEGIN "
    CV_COMMISSION_MARK("new") " END;"
    "CREATE TRIGGER commission_day_order_delete AFTER DELETE ON live_order BEGIN "
    CV_COMMISSION_MARK("old") " END;"
    // A change of status between two counted ones (shipped, received) moves nothing.
    "CREATE TRIGGER commission_day_order_update AFTER UPDATE OF id, anchor_name, created_at, "
    "deleted, status, goods_amount, total_amount, refund_amount ON live_order "
    "WHEN old.id <> new.id OR old.anchor_name IS NOT new.anchor_name "
    "OR old.created_at IS NOT new.created_at OR old.goods_amount IS NOT new.goods_amount "
    "OR old.total_amount IS NOT new.total_amount OR old.refund_amount IS NOT new.refund_amount "
    "OR (" CV_COUNTED_ORDER_ROW("old") ") <> (" CV_COUNTED_ORDER_ROW("new") ") BEGIN "
    CV_COMMISSION_MARK("old") CV_COMMISSION_MARK("new") " END;"
    "CREATE TRIGGER commission_day_item_insert AFTER INSERT ON live_order_item BEGIN "
    CV_COMMISSION_MARK_LINE("new") " END;"
    "CREATE TRIGGER commission_day_item_delete AFTER DELETE ON live_order_item BEGIN "
    CV_COMMISSION_MARK_LINE("old") " END;"
    "CREATE TRIGGER commission_day_item_update AFTER UPDATE OF id, order_id, product_id, qty, "
    "amount ON live_order_item BEGIN " CV_COMMISSION_MARK_LINE("old")
    CV_COMMISSION_MARK_LINE("new") " END;";

constexpr const char* kFillCommissionDay =
    "INSERT INTO commission_day(anchor_name, day, regular) "
    "SELECT DISTINCT " CV_COMMISSION_KEY("o") " FROM live_order o WHERE " CV_COUNTED_ORDER_ROW("o");

// session_sums (see CV_SESSION_ORDER_FIGURES): each trigger takes the figures of the orders a
// write touches off their block before it and puts them back after it, computed again from the
// order, its lines, claims and freight, so every kind of write is kept alike. Writes to orders
// and lines mark their blocks unpriced; claims and freight leave the commission as it is.
// Adds (sign "") or takes off (sign "-") the figures of the orders `ids` (a list of SQL values).
#define CV_SESSION_SUMS_MOVE(ids, sign, mark)                                                     \
  "INSERT INTO " CV_SESSION_SUMS_COLUMNS " SELECT o.session_id, o.anchor_name, o.id / 4096, "     \
  CV_SESSION_ORDER_FIGURES(sign "(", ")", "+a") " FROM live_order o WHERE o.id IN (" ids ") AND "       \
  CV_GOODS_OUT_ORDER_ROW("o") " ON CONFLICT(session_id, anchor_name, id_block) DO UPDATE SET "      \
  "sales = session_sums.sales + excluded.sales, "                                                 \
  "refunds = session_sums.refunds + excluded.refunds, "                                           \
  "line_cost = session_sums.line_cost + excluded.line_cost, "                                     \
  "restocked_cost = session_sums.restocked_cost + excluded.restocked_cost, "                      \
  "freight_cost = session_sums.freight_cost + excluded.freight_cost" mark ";"
// The six triggers of a table whose rows name their order in `order_id`.
#define CV_SESSION_SUMS_OF_ORDER(table, mark)                                                     \
  "CREATE TRIGGER session_sums_" table "_before_insert BEFORE INSERT ON " table " BEGIN "         \
  CV_SESSION_SUMS_MOVE("new.order_id", "-", mark) " END;"                                        \
  "CREATE TRIGGER session_sums_" table "_after_insert AFTER INSERT ON " table " BEGIN "           \
  CV_SESSION_SUMS_MOVE("new.order_id", "", mark) " END;"                                         \
  "CREATE TRIGGER session_sums_" table "_before_delete BEFORE DELETE ON " table " BEGIN "         \
  CV_SESSION_SUMS_MOVE("old.order_id", "-", mark) " END;"                                        \
  "CREATE TRIGGER session_sums_" table "_after_delete AFTER DELETE ON " table " BEGIN "           \
  CV_SESSION_SUMS_MOVE("old.order_id", "", mark) " END;"                                         \
  "CREATE TRIGGER session_sums_" table "_before_update BEFORE UPDATE ON " table " BEGIN "         \
  CV_SESSION_SUMS_MOVE("old.order_id, new.order_id", "-", mark) " END;"                          \
  "CREATE TRIGGER session_sums_" table "_after_update AFTER UPDATE ON " table " BEGIN "           \
  CV_SESSION_SUMS_MOVE("old.order_id, new.order_id", "", mark) " END;"
#define CV_SESSION_SUMS_ORDER_CHANGED                                                             \
  "UPDATE OF " CV_SESSION_SUMS_ORDER_COLUMNS " ON live_order WHEN "                               \
  CV_SESSION_SUMS_ORDER_MOVED("old", "new") " BEGIN "

constexpr const char* kCreateSessionSums =
    CV_SESSION_SUMS_TABLE
    "CREATE TRIGGER session_sums_order_insert AFTER INSERT ON live_order BEGIN "
    CV_SESSION_SUMS_MOVE("new.id", "", CV_SESSION_SUMS_UNPRICED) " END;"
    "CREATE TRIGGER session_sums_order_delete BEFORE DELETE ON live_order BEGIN "
    CV_SESSION_SUMS_MOVE("old.id", "-", CV_SESSION_SUMS_UNPRICED) " END;"
    "CREATE TRIGGER session_sums_order_before_update BEFORE " CV_SESSION_SUMS_ORDER_CHANGED
    CV_SESSION_SUMS_MOVE("old.id", "-", CV_SESSION_SUMS_UNPRICED) " END;"
    "CREATE TRIGGER session_sums_order_after_update AFTER " CV_SESSION_SUMS_ORDER_CHANGED
    CV_SESSION_SUMS_MOVE("new.id", "", CV_SESSION_SUMS_UNPRICED) " END;"
    CV_SESSION_SUMS_OF_ORDER("live_order_item", CV_SESSION_SUMS_UNPRICED)
    CV_SESSION_SUMS_OF_ORDER("after_sale", "")
    CV_SESSION_SUMS_OF_ORDER("ship_cost", "");

constexpr const char* kFillSessionSums = CV_SESSION_SUMS_FILL("+a");

#undef CV_SESSION_SUMS_MOVE
#undef CV_SESSION_SUMS_OF_ORDER
#undef CV_SESSION_SUMS_ORDER_CHANGED

#undef CV_COMMISSION_KEY
#undef CV_COMMISSION_MARK
#undef CV_COMMISSION_MARK_LINE

#undef CV_CUSTOMER_SUMS
#undef CV_SEARCH_MERGES
#undef CV_SEARCH_OPTIMIZE
#undef CV_SALES_KEY
#undef CV_ORDER_COST
#undef CV_SALES_ADD
#undef CV_SALES_LINE
#undef CV_SOLD_UPSERT
#undef CV_SOLD_ORDER
#undef CV_SOLD_LINE
// clang-format on

constexpr std::array<DerivedTable, 11> kDerivedTables{{
    {"order_search", kCreateOrderSearch,
     "INSERT INTO order_search(order_search) VALUES('delete-all')", kFillOrderSearch, 4,
     CV_SEARCH_SETTLED("order_search"), nullptr, true},
    {"order_pairs", kCreateOrderPairs, "DELETE FROM order_pairs", "", 4, nullptr, fillOrderPairs},
    {"customer_search", kCreateCustomerSearch,
     "INSERT INTO customer_search(customer_search) VALUES('delete-all')", kFillCustomerSearch, 4,
     CV_SEARCH_SETTLED("customer_search"), nullptr, true},
    {"customer_pairs", kCreateCustomerPairs, "DELETE FROM customer_pairs", "", 4, nullptr,
     fillCustomerPairs},
    {"log_search", kCreateLogSearch, "INSERT INTO log_search(log_search) VALUES('delete-all')",
     kFillLogSearch, 4, CV_SEARCH_SETTLED("log_search"), nullptr, true},
    {"list_total", kCreateListTotal, "DELETE FROM list_total", kFillListTotal, 12, nullptr, nullptr,
     true},
    {"sales_day", kCreateSalesDay, "DELETE FROM sales_day", kFillSalesDay, 7, nullptr, nullptr,
     true},
    {"product_sold", kCreateProductSold, "DELETE FROM product_sold", kFillProductSold, 7, nullptr,
     nullptr, true},
    {"customer_sums", kCreateCustomerSums, "DELETE FROM customer_sums", kFillCustomerSums, 7,
     nullptr, nullptr, true},
    {"commission_day", kCreateCommissionDay, "DELETE FROM commission_day", kFillCommissionDay, 7,
     nullptr, nullptr, true},
    {"session_sums", kCreateSessionSums, "DELETE FROM session_sums", kFillSessionSums, 23, nullptr,
     nullptr, true},
}};
#undef CV_SEARCH_SETTLED

// A trigger counts only when its text is the one this version creates, so that a changed
// trigger is created anew (and its table filled again) on the next start.
constexpr const char* kCountParts = R"(
SELECT COUNT(1)
FROM sqlite_master
WHERE (type = 'table' AND name = ?1)
   OR (type = 'trigger' AND substr(name, 1, length(?1) + 1) = ?1 || '_' AND instr(?2, sql) > 0))";

constexpr const char* kSelectTriggers = R"(
SELECT name
FROM sqlite_master
WHERE type = 'trigger'
  AND substr(name, 1, length(?1) + 1) = ?1 || '_')";

// Drops the table's triggers, creates what is missing, empties the table and fills it, in one
// transaction. The table itself is kept: the connection's authorizer turns DROP TABLE into a
// no-op (see ChangeJournal).
Result<void> build(Conn& c, const DerivedTable& t) {
  CV_TRY(c.exec("BEGIN IMMEDIATE"));
  auto steps = [&]() -> Result<void> {
    const Json triggers = CV_TRY(c.queryMaps(kSelectTriggers, t.name));
    for (const auto& trigger : triggers)
      CV_TRY(c.exec("DROP TRIGGER \"" + trigger["name"].get<std::string>() + "\""));
    CV_TRY(c.execScript(t.create));
    CV_TRY(c.exec(t.clear));
    if (t.fillRows)
      CV_TRY(t.fillRows(c));
    else
      CV_TRY(c.execScript(t.fill));
    CV_TRY(c.exec("COMMIT"));
    return {};
  };
  auto done = steps();
  if (!done) CV_IGNORE(c.exec("ROLLBACK"));
  return done;
}

// Whether the table, each of its triggers as this version writes them, and its settings are
// in place.
Result<bool> complete(Conn& c, const DerivedTable& t) {
  if (CV_TRY(c.queryInt(kCountParts, t.name, t.create)) != t.parts) return false;
  return !t.settled || CV_TRY(c.queryInt(t.settled)) == 1;
}

// A handle of a connection of its own, closed (and its open transaction rolled back) at the
// end of its scope.
struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using OwnConnection = std::unique_ptr<sqlite3, CloseConnection>;

Result<OwnConnection> openOwn(const std::string& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  OwnConnection db(raw);
  if (rc != SQLITE_OK) return failure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

Result<void> runOn(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string text = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  if (rc != SQLITE_OK) return failure(describeError(rc, text));
  return {};
}

// The file name is bound, not spliced into the statement.
Result<void> attach(sqlite3* db, const std::string& file, const char* schema) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string("ATTACH ?1 AS ") + schema;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return failure(sqlite3_errmsg(db));
  sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return failure(describeError(rc, sqlite3_errmsg(db)));
  return {};
}

// The names the first column of `sql` answers on `db`.
std::vector<std::string> namesOn(sqlite3* db, const std::string& sql) {
  std::vector<std::string> names;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return names;
  while (sqlite3_step(st) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return names;
}

// A search table's fill is most of a start on millions of rows, and it reads the listed rows
// alone: it runs on a thread of its own into a file of its own beside the database
// (`<file>-aside-<table>`), reading the listed tables through a connection of its own, while
// the connection builds the indexes and the other tables. Then a third connection copies its
// rows in, with the table's triggers, in one transaction. The rows the thread reads are the
// rows the triggers start from, since during a start nothing writes the listed tables before
// the copy. The copy goes through the table's storage tables (FTS5 keeps its index in plain
// tables), on a connection that never reads the table through FTS5 afterwards.
class AsideBuild {
public:
  AsideBuild(const std::string& file, const DerivedTable& t)
      : file_(file), asideFile_(file + "-aside-" + t.name), table_(t),
        thread_([this] { built_ = fill(); }) {}
  AsideBuild(const AsideBuild&) = delete;
  AsideBuild& operator=(const AsideBuild&) = delete;
  ~AsideBuild() {
    if (thread_.joinable()) thread_.join();
    CV_IGNORE(platform::removeFile(asideFile_));
  }

  const DerivedTable& table() const { return table_; }

  // Waits for the fill, then copies the table in.
  Result<void> copyIn() {
    thread_.join();
    CV_TRY(built_);
    OwnConnection db = CV_TRY(openOwn(file_));
    CV_TRY(attach(db.get(), asideFile_, "aside"));
    CV_TRY(runOn(db.get(), "BEGIN IMMEDIATE"));
    const std::string name = table_.name;
    const std::string ownParts =
        "substr(name, 1, " + std::to_string(name.size() + 1) + ") = '" + name + "_'";
    for (const std::string& trigger :
         namesOn(db.get(),
                 "SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND " + ownParts))
      CV_TRY(runOn(db.get(), "DROP TRIGGER main.\"" + trigger + "\""));
    CV_TRY(runOn(db.get(), "DROP TABLE IF EXISTS main." + name));
    CV_TRY(runOn(db.get(), table_.create));
    for (const std::string& part : namesOn(
             db.get(), "SELECT name FROM aside.sqlite_master WHERE type = 'table' AND (name = '" +
                           name + "' OR " + ownParts + ") AND sql NOT LIKE 'CREATE VIRTUAL%'"))
      CV_TRY(runOn(db.get(), "DELETE FROM main.\"" + part + "\"; INSERT INTO main.\"" + part +
                                 "\" SELECT * FROM aside.\"" + part + "\""));
    CV_TRY(runOn(db.get(), "COMMIT"));
    // The copy is in; its file goes at once, not at the end of the start.
    CV_TRY(runOn(db.get(), "DETACH aside"));
    CV_IGNORE(platform::removeFile(asideFile_));
    return {};
  }

private:
  Result<void> fill() {
    CV_IGNORE(platform::removeFile(asideFile_)); // a crashed start's
    OwnConnection db = CV_TRY(openOwn(asideFile_));
    CV_TRY(runOn(db.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    // The fill names the listed tables without a schema; the aside file holds none of them.
    CV_TRY(attach(db.get(), file_, "listed"));
    // The table and its settings; the triggers belong with the listed tables.
    for (const std::string& statement : statementsOf(table_.create))
      if (statement.find("CREATE TRIGGER") == std::string::npos) CV_TRY(runOn(db.get(), statement));
    return runOn(db.get(), table_.fill);
  }

  const std::string file_, asideFile_;
  const DerivedTable& table_;
  Result<void> built_;
  std::thread thread_; // last: it starts once the members it uses are in place
};

} // namespace

std::vector<std::string> statementsOf(const char* script) {
  std::vector<std::string> out;
  std::string current;
  for (const char* p = script; *p; ++p) {
    current += *p;
    if (*p == ';' && sqlite3_complete(current.c_str()))
      out.push_back(std::move(current)), current.clear();
  }
  return out;
}

Result<std::vector<std::string>> missingDerivedTables(Conn& c) {
  std::vector<std::string> missing;
  for (const DerivedTable& t : kDerivedTables)
    if (!CV_TRY(complete(c, t))) missing.emplace_back(t.name);
  return missing;
}

Result<void> ensureDerivedTables(Conn& c, const std::string& asideOf,
                                 const std::function<Result<void>()>& meanwhile,
                                 const std::function<void(std::string_view)>& onBuild) {
  std::vector<const DerivedTable*> here;
  std::list<AsideBuild> aside;
  for (const DerivedTable& t : kDerivedTables) {
    if (CV_TRY(complete(c, t))) continue;
    if (t.aside && !asideOf.empty())
      aside.emplace_back(asideOf, t);
    else
      here.push_back(&t);
  }
  if (meanwhile) CV_TRY(meanwhile());
  for (const DerivedTable* t : here) {
    if (onBuild) onBuild(t->name);
    CV_TRY(build(c, *t));
  }
  // A table that could not be built aside (a listed table the schema only just created, say)
  // is built here.
  for (AsideBuild& built : aside) {
    if (onBuild) onBuild(built.table().name);
    if (!built.copyIn()) CV_TRY(build(c, built.table()));
  }
  return {};
}

void removeAsideFiles(const std::string& file) {
  for (const DerivedTable& t : kDerivedTables)
    if (t.aside) CV_IGNORE(platform::removeFile(file + "-aside-" + t.name));
}

Result<int64_t> keptListTotal(Manager& m, std::string_view list) {
  return m.DB().queryInt("SELECT total FROM list_total WHERE list = ?", std::string(list));
}

} // namespace cv
