// The longest lists and their searches on a large database, each over HTTP (the program
// started in-process) beside the SQL the list needs run directly on a second connection: the
// plain count and page, a LIKE over every row for the substring searches (which the program
// answers through its trigram tables). Rounds interleave the two; medians are printed.
//
//   lists_bench DATA_ROOT [ROUNDS] [WORD]
//
// With WORD, only the lists whose name holds it (for example "options"). The option lists are
// asked by the admin and again by an entry clerk, whose answers go through the cost filter.
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database (the login writes a log
// row into it).
#include "base/clock.h"
#include "base/json.h"
#include "bench_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::string path; // below /api
  std::string countSql, pageSql;
  std::vector<std::string> args; // bound as text to both, then LIMIT rows OFFSET 0 for the page
  int64_t rows = 20;             // -1: the whole list
  bool asClerk = false;          // asked by an entry clerk, whose answers lose their costs
};

// The caller owns the statement and must finalize it. A statement that does not compile ends the
// whole run, so callers need no null check.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
    std::exit(1);
  }
  return stmt;
}

// Binds args from parameter 1 on, then the limit and offset when rows is not 0; a count statement
// has no such placeholders and passes 0. SQLite numbers a plain ? one above the highest parameter
// so far, so after ?1 to ?3 the limit is parameter 4 and the offset 5.
void step(sqlite3* db, const std::string& sql, const std::vector<std::string>& args, int64_t rows) {
  sqlite3_stmt* stmt = prepare(db, sql);
  int i = 1;
  for (const auto& a : args)
    sqlite3_bind_text(stmt, i++, a.c_str(), -1, SQLITE_TRANSIENT);
  if (rows != 0) {
    sqlite3_bind_int64(stmt, i++, rows);
    sqlite3_bind_int64(stmt, i, 0);
  }
  // Every value is read, as an answer needs it.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
        sqlite3_column_text(stmt, c);
      else
        sqlite3_column_int64(stmt, c);
  sqlite3_finalize(stmt);
}

// Gives the first column of the first row, or an empty string when no row matches.
std::string text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = prepare(db, sql);
  std::string out;
  if (sqlite3_step(stmt) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

std::string encoded(const std::string& s) {
  return httplib::detail::encode_query_param(s);
}

// Ends at the FROM clause so that each case can append its own filter, order and limit. The
// subqueries run per order and take the shipment with the highest id, so an order with several
// shipments still yields one row.
constexpr const char* kOrderPage = R"(
SELECT o.*,
       (SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')
        FROM live_order_item i WHERE i.order_id = o.id) AS items_summary,
       (SELECT s.express_company FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS express_company,
       (SELECT s.express_no FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS express_no,
       (SELECT s.ship_time FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS ship_time
FROM live_order o)";

std::vector<Case> cases(sqlite3* db) {
  std::vector<Case> out;
  auto orders = [&](std::string name, std::string query, std::string where,
                    std::vector<std::string> args) {
    const std::string w = " WHERE o.deleted = 0" + where;
    out.push_back({std::move(name), "/orders?page=1&pageSize=20" + query,
                   "SELECT COUNT(1) FROM live_order o" + w,
                   std::string(kOrderPage) + w + " ORDER BY o.id DESC LIMIT ? OFFSET ?",
                   std::move(args)});
  };
  const std::string buyer = " AND (o.buyer_nickname LIKE ?1 OR o.phone LIKE ?1 OR "
                            "o.order_no LIKE ?1)";
  orders("/orders page 1", "", "", {});
  const std::string yearAgo = cv::clock::daysBeforeToday(365);
  orders("/orders 已发货 + one day a year ago",
         "&status=" + encoded("已发货") + "&start=" + yearAgo + "&end=" + yearAgo,
         " AND +o.status = ?1 AND o.created_at >= ?2 AND o.created_at <= ?3",
         {"已发货", yearAgo + " 00:00:00", yearAgo + " 23:59:59"});
  orders("/orders 已发货", "&status=" + encoded("已发货"), " AND o.status = ?1", {"已发货"});
  // Fragments of an order in the middle of the history, as a seller would type them.
  const std::string middle = " FROM live_order WHERE id = (SELECT MAX(id) / 2 FROM live_order)";
  const std::string phone =
      text(db, "SELECT substr(phone, 4, 5) FROM live_order WHERE id >= (SELECT MAX(id) / 2 FROM "
               "live_order) AND length(phone) >= 8 LIMIT 1");
  const std::string nick = text(db, "SELECT substr(buyer_nickname, 2, 3)" + middle);
  const std::string number = text(db, "SELECT substr(order_no, 3, 8)" + middle);
  orders("/orders buyer = phone fragment " + phone, "&buyer=" + encoded(phone), buyer,
         {"%" + phone + "%"});
  orders("/orders buyer = nickname fragment " + nick, "&buyer=" + encoded(nick), buyer,
         {"%" + nick + "%"});
  // Names are two or three characters, so one or two of them are the common search ("小"
  // is held by more orders than a search lists by number).
  for (const std::string chars : {"小熊", "熊", "小"})
    orders("/orders buyer = " + chars, "&buyer=" + encoded(chars), buyer, {"%" + chars + "%"});
  orders("/orders buyer = number fragment " + number, "&buyer=" + encoded(number), buyer,
         {"%" + number + "%"});
  // Fragments that most orders hold: the year of the order numbers, alone and beside a status.
  const std::string year = text(db, "SELECT substr(order_no, 1, 6)" + middle);
  orders("/orders buyer = common fragment " + year, "&buyer=" + encoded(year), buyer,
         {"%" + year + "%"});
  orders("/orders buyer = common fragment " + year + " + 已发货",
         "&buyer=" + encoded(year) + "&status=" + encoded("已发货"), buyer + " AND o.status = ?2",
         {"%" + year + "%", "已发货"});
  const std::string ships = " FROM ship_record s JOIN live_order o ON o.id = s.order_id WHERE "
                            "o.deleted = 0";
  out.push_back({"/shipments page 1",
                 "/shipments?page=1&pageSize=20",
                 "SELECT COUNT(1)" + ships,
                 "SELECT s.*, o.order_no, o.buyer_nickname, o.phone, o.address, o.total_amount, "
                 "o.status AS order_status, o.session_title" +
                     ships + " ORDER BY s.id DESC LIMIT ? OFFSET ?",
                 {}});
  const std::string logs = "SELECT id, username, module, action, object_id, content, "
                           "create_time FROM sys_log";
  const std::string orderNo = text(db, "SELECT order_no" + middle);
  const std::string keyword = " WHERE (content LIKE ?1 OR action LIKE ?1 OR object_id LIKE ?1)";
  out.push_back({"/logs keyword = order number " + orderNo,
                 "/logs?page=1&pageSize=20&keyword=" + encoded(orderNo),
                 "SELECT COUNT(1) FROM sys_log" + keyword,
                 logs + keyword + " ORDER BY id DESC LIMIT ? OFFSET ?",
                 {"%" + orderNo + "%"}});
  out.push_back({"/logs keyword = 新增订单",
                 "/logs?page=1&pageSize=20&keyword=" + encoded("新增订单"),
                 "SELECT COUNT(1) FROM sys_log" + keyword,
                 logs + keyword + " ORDER BY id DESC LIMIT ? OFFSET ?",
                 {"%新增订单%"}});
  out.push_back({"/logs page 1",
                 "/logs?page=1&pageSize=20",
                 "SELECT COUNT(1) FROM sys_log",
                 logs + " ORDER BY id DESC LIMIT ? OFFSET ?",
                 {}});
  // The floor of every row: one round trip to a route that reads nothing.
  out.push_back({"/health (a round trip, no query)",
                 "/health",
                 "SELECT 1",
                 "SELECT 1 LIMIT ? OFFSET ?",
                 {},
                 -1});
  // Option lists (every one in the route table): the whole list, no count.
  auto options = [&](std::string path, std::string sql) {
    out.push_back({path, path, "SELECT 1", sql + " LIMIT ? OFFSET ?", {}, -1});
    out.push_back(
        {path + " (entry clerk)", path, "SELECT 1", sql + " LIMIT ? OFFSET ?", {}, -1, true});
  };
  options("/sku/options",
          "SELECT s.id, s.product_id, s.sku_code, s.spec, s.cost_price, s.price, s.stock, p.name "
          "AS product_name, p.code AS product_code, p.warn_stock, p.unit, p.status AS "
          "product_status FROM base_sku s JOIN base_product p ON p.id = s.product_id WHERE "
          "s.deleted = 0 AND p.deleted = 0 ORDER BY p.name, s.id");
  options("/product/options", "SELECT id, code, name, live_price, sale_price, cost_price, "
                              "warn_stock FROM base_product WHERE deleted = 0 ORDER BY name");
  options("/product/categories", "SELECT DISTINCT category FROM base_product WHERE deleted = 0 "
                                 "AND category <> '' ORDER BY category");
  options("/supplier/options",
          "SELECT id, name, contact, phone FROM base_supplier WHERE deleted = 0 ORDER BY name");
  options("/session/options",
          "SELECT id, session_no, title, status, anchor_name, platform, start_time FROM "
          "live_session WHERE deleted = 0 AND status <> '已取消' ORDER BY is_system DESC, id DESC");
  options("/anchor/options",
          "SELECT anchor_name FROM live_session WHERE deleted = 0 AND is_system = 0 AND "
          "anchor_name <> '' UNION SELECT anchor_name FROM commission_rule WHERE deleted = 0 AND "
          "anchor_name <> '' ORDER BY anchor_name");
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [ROUNDS] [WORD]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string root = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 10;
  const std::string only = argc > 3 ? argv[3] : "";
  useDataRoot(root);

  cv::App app;
  httplib::Client http("127.0.0.1", startProgram(app));
  http.set_keep_alive(true);
  http.set_read_timeout(600);
  const httplib::Headers headers = adminHeaders(http);
  // An earlier run on the same folder may have made the clerk already.
  const std::string clerk = R"({"username":"bench_entry","password":"Entry#2027bench")";
  http.Post("/api/users", headers, clerk + R"(,"role":"entry"})", "application/json");
  const httplib::Headers clerkHeaders = {
      {"X-Token", check(http.Post("/api/auth/login", clerk + "}", "application/json"))["token"]
                      .get<std::string>()}};
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2((root + "/Corvanta/corvanta.db").c_str(), &raw, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK)
    return 1;

  std::printf("%d interleaved rounds, medians (count + page of 20)\n", rounds);
  std::printf("%-52s %10s %10s %7s %8s\n", "list", "http", "its SQL", "ratio", "total");
  for (const auto& c : cases(raw)) {
    if (c.name.find(only) == std::string::npos) continue;
    std::vector<httplib::Result> answers;
    answers.reserve(rounds + 1);
    const auto [h, s] = interleavedMedians(
        rounds,
        [&] {
          answers.push_back(
              http.Get(("/api" + c.path).c_str(), c.asClerk ? clerkHeaders : headers));
        },
        [&] {
          step(raw, c.countSql, c.args, 0);
          step(raw, c.pageSql, c.args, c.rows);
        });
    cv::Json data;
    for (const httplib::Result& answer : answers)
      data = check(answer);
    const int64_t total = data.is_array() ? int64_t(data.size()) : data.value("total", int64_t{-1});
    std::printf("%-52s %8.2fms %8.2fms %6.2fx %8lld\n", c.name.c_str(), h, s, h / s,
                static_cast<long long>(total));
  }
  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
