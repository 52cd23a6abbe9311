#include "storage/derived_tables.h"

#include <array>
#include <string>

namespace cv {
namespace {

struct DerivedTable {
  const char* name;
  const char* create; // the table when missing, and its triggers, named <name>_...
  const char* clear;
  const char* fill;
  int parts; // the table and its triggers
};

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
END;)";

constexpr const char* kFillOrderSearch = R"(
INSERT INTO order_search(rowid, buyer_nickname, phone, order_no)
SELECT id, lower(buyer_nickname), lower(phone), lower(order_no)
FROM live_order
WHERE deleted = 0)";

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
END;)";

constexpr const char* kFillLogSearch = R"(
INSERT INTO log_search(rowid, content, action, object_id)
SELECT id, lower(content), lower(action), lower(object_id)
FROM sys_log)";

// The totals of the order, shipment and log lists without a filter, the counts that would
// otherwise step a million rows on every first page: orders with deleted = 0, shipments whose
// order exists with deleted = 0 (the list's join), and every log row.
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
END;)";

constexpr const char* kFillListTotal = R"(
INSERT INTO list_total(list, total)
VALUES('orders', (SELECT COUNT(1) FROM live_order WHERE deleted = 0)),
      ('shipments', (SELECT COUNT(1)
                     FROM ship_record s
                     JOIN live_order o ON o.id = s.order_id
                     WHERE o.deleted = 0)),
      ('logs', (SELECT COUNT(1) FROM sys_log)))";

constexpr std::array<DerivedTable, 3> kDerivedTables{{
    {"order_search", kCreateOrderSearch,
     "INSERT INTO order_search(order_search) VALUES('delete-all')", kFillOrderSearch, 4},
    {"log_search", kCreateLogSearch, "INSERT INTO log_search(log_search) VALUES('delete-all')",
     kFillLogSearch, 4},
    {"list_total", kCreateListTotal, "DELETE FROM list_total", kFillListTotal, 9},
}};

constexpr const char* kCountParts = R"(
SELECT COUNT(1)
FROM sqlite_master
WHERE (type = 'table' AND name = ?1)
   OR (type = 'trigger' AND substr(name, 1, length(?1) + 1) = ?1 || '_'))";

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
    CV_TRY(c.exec(t.fill));
    CV_TRY(c.exec("COMMIT"));
    return {};
  };
  auto done = steps();
  if (!done) CV_IGNORE(c.exec("ROLLBACK"));
  return done;
}

} // namespace

Result<std::vector<std::string>> missingDerivedTables(Conn& c) {
  std::vector<std::string> missing;
  for (const DerivedTable& t : kDerivedTables)
    if (CV_TRY(c.queryInt(kCountParts, t.name)) != t.parts) missing.emplace_back(t.name);
  return missing;
}

Result<void> ensureDerivedTables(Conn& c, const std::function<void(std::string_view)>& onBuild) {
  for (const DerivedTable& t : kDerivedTables) {
    if (CV_TRY(c.queryInt(kCountParts, t.name)) == t.parts) continue;
    if (onBuild) onBuild(t.name);
    CV_TRY(build(c, t));
  }
  return {};
}

Result<int64_t> keptListTotal(Manager& m, std::string_view list) {
  return m.DB().queryInt("SELECT total FROM list_total WHERE list = ?", std::string(list));
}

} // namespace cv
