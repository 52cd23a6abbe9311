// Speed of the dashboard and the report boards on a large database: each endpoint over HTTP
// (the program started in-process, as the window would start it) beside the statements it
// runs, stepped directly on a second connection. The difference is what the HTTP frame, the
// sums the endpoint makes of the rows and the JSON cost on top of SQLite.
//
//   stats_bench DATA_ROOT [ITERATIONS] [REPORT]
//
// REPORT, when given, runs only the reports whose name contains it (for profiling one).
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database (the program adds its
// administrator on first start); with CV_BENCH_DATABASE set, the program and the statements run
// on that PostgreSQL database instead (see bench_kit.h). The clock is pinned to the evening the
// data ends, CV_BENCH_NOW or "2026-12-20 22:00:00", so that "today" has orders.
#include "base/clock.h"
#include "base/json.h"
#include "bench_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <httplib.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Statement {
  const char* sql;
  std::vector<std::string> args; // all bound as text
};

struct Case {
  const char* name;
  std::string path; // below /api
  std::vector<Statement> statements;
  bool allTime = false;              // reads every order, not the last 30 days (for orders/s)
  std::function<void()> before = {}; // run, untimed, before each request
};

struct Figures {
  double median = 0, p99 = 0;
};

Figures figuresOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {ms[n / 2], ms[std::min(n - 1, (n * 99) / 100)]};
}

// CPU time of the whole process (server and client threads) in milliseconds. On a busy
// machine wall time mostly measures the wait for a core; this measures the work.
double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

cv::Params textParams(const std::vector<std::string>& args) {
  return cv::Params(args.begin(), args.end());
}

// Steps every statement of the case to its end; returns the rows produced.
int64_t runRaw(cv::Conn& db, const std::vector<Statement>& statements) {
  int64_t rows = 0;
  for (const auto& s : statements)
    rows += stepAll(db, s.sql, textParams(s.args));
  return rows;
}

int64_t countOf(cv::Conn& db, const char* sql) {
  return required(db.queryInt(sql), sql);
}

// The lowest and highest id of the orders `where` picks, as the text arguments of a range of
// the line index. The endpoints read the lines of picked orders as such ranges; with ids that
// grow with time, as here, a window of days is one range.
std::vector<std::string> idBounds(cv::Conn& db, const std::string& where,
                                  const std::vector<std::string>& args) {
  const std::string sql = "SELECT MIN(id), MAX(id) FROM live_order o WHERE " + where;
  std::vector<std::string> bounds{"0", "-1"};
  required(db.eachRowView(sql, textParams(args),
                          [&](const cv::RowView& row) {
                            if (!row.isNull(0))
                              bounds = {std::string(row.text(0)), std::string(row.text(1))};
                          }),
           sql);
  return bounds;
}

// Ends the benchmark when a request did not succeed.
void requireOk(const httplib::Result& res, const char* what) {
  if (!res || res->status != 200 || cv::Json::parse(res->body).value("code", -1) != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what, res ? res->body.c_str() : "");
    std::exit(1);
  }
}

// Writes that come between two looks at the dashboard, made as the program's users make them.
// The dashboard keeps its month of figures and reads again only the orders written since, so
// its time depends on what was written before it.
struct Writes {
  httplib::Client& http;
  httplib::Headers headers;
  cv::Conn& db;                    // read-only, to find what to write
  std::string root;                // the data folder
  std::vector<int64_t> openOrders; // of earlier days, oldest last, cancelled one by one
  int64_t session = 0, sku = 0;

  void prepare() {
    session = countOf(db, "SELECT id FROM live_session WHERE deleted = 0 AND status <> '已取消' "
                          "ORDER BY id DESC LIMIT 1");
    sku = countOf(db, "SELECT id FROM base_sku WHERE deleted = 0 ORDER BY stock DESC LIMIT 1");
    const char* open = "SELECT id FROM live_order WHERE deleted = 0 AND status = '待发货' AND "
                       "created_at >= ? ORDER BY id LIMIT 2000";
    required(db.eachRowView(open, {cv::clock::daysBeforeToday(20) + " 00:00:00"},
                            [&](const cv::RowView& row) { openOrders.push_back(row.integer(0)); }),
             open);
  }
  void newOrders(int n) {
    const cv::Json body = {{"session_id", session},
                           {"buyer_nickname", "压测买家"},
                           {"address", "杭州"},
                           {"items", {{{"sku_id", sku}, {"qty", 1}, {"price", 9900}}}}};
    for (int i = 0; i < n; ++i)
      requireOk(http.Post("/api/orders", headers, body.dump(), "application/json"), "new order");
  }
  void cancelOldOrders(int n) {
    for (int i = 0; i < n && !openOrders.empty(); ++i) {
      const std::string path = "/api/orders/" + std::to_string(openOrders.back()) + "/cancel";
      openOrders.pop_back();
      requireOk(http.Post(path, headers, "{}", "application/json"), "cancel");
    }
  }
  // A commit by another connection: the program cannot tell what it changed.
  void writeElsewhere() {
    // On a thread of its own: this one holds the benchmark's reading connection.
    std::thread([this] {
      const auto other = openOwnConnection(root, false);
      const char* write = "INSERT INTO sys_log(username) VALUES('bench')";
      required(other->conn().exec(write), write);
    }).join();
  }
};

// The statements of each endpoint as it runs them for the given dates.
std::vector<Case> cases(cv::Conn& db, Writes& writes, const std::string& today,
                        const std::string& days29, const std::string& days30,
                        const std::string& now) {
  const std::string d1 = today + " 23:59:59";
  const std::string from29 = days29 + " 00:00:00", from30 = days30 + " 00:00:00";
  Case dash{
      "dashboard",
      "/stats/dashboard",
      {
          {"SELECT id, created_at, total_amount FROM live_order WHERE deleted = 0 AND "
           "status <> '已关闭' AND created_at >= ?",
           {from30}},
          {"SELECT order_id, product_name, qty FROM live_order_item WHERE order_id BETWEEN "
           "? AND ? ORDER BY order_id",
           idBounds(db, "o.deleted = 0 AND o.status <> '已关闭' AND o.created_at >= ?", {from30})},
          {"SELECT COUNT(1) FROM live_order WHERE deleted = 0 AND status = '待发货'", {}},
          {"SELECT COUNT(1) FROM after_sale WHERE status IN ('待处理', '处理中')", {}},
          {"SELECT COUNT(1) FROM live_session WHERE deleted = 0 AND status = '直播中'", {}},
          {"SELECT COUNT(1) FROM base_sku k JOIN base_product p ON p.id = k.product_id WHERE "
           "k.deleted = 0 AND p.deleted = 0 AND k.stock <= p.warn_stock",
           {}},
          {"SELECT id, order_no, buyer_nickname, total_amount, created_at FROM live_order "
           "WHERE deleted = 0 AND status = '待发货' ORDER BY id DESC LIMIT 5",
           {}},
          {"SELECT r.id, r.anchor_name, r.qty_borrow, r.qty_return, r.expected_return_time, "
           "p.name, k.spec, CASE WHEN r.expected_return_time <> '' AND "
           "r.expected_return_time < ? THEN 1 ELSE 0 END FROM sample_record r LEFT JOIN "
           "base_product p ON p.id = r.product_id LEFT JOIN base_sku k ON k.id = r.sku_id "
           "WHERE r.status IN ('未归还', '部分归还') ORDER BY r.expected_return_time LIMIT 5",
           {now}},
          {"SELECT a.id, a.order_no, a.type, a.status, a.reason, a.created_at, "
           "o.buyer_nickname FROM after_sale a LEFT JOIN live_order o ON o.id = a.order_id "
           "WHERE a.status IN ('待处理', '处理中') ORDER BY a.id DESC LIMIT 5",
           {}},
          {"SELECT s.id, (SELECT COUNT(1) FROM live_order o WHERE o.session_id = s.id AND "
           "o.deleted = 0 AND o.status <> '已关闭'), (SELECT COALESCE(SUM(o.total_amount), "
           "0) FROM live_order o WHERE o.session_id = s.id AND o.deleted = 0 AND o.status "
           "<> '已关闭') FROM live_session s WHERE s.deleted = 0 AND s.status = '直播中' "
           "ORDER BY s.id DESC LIMIT 5",
           {}},
      }};

  const char* counted = "o.deleted = 0 AND o.status <> '已关闭' AND o.created_at >= ? AND "
                        "o.created_at <= ?";
  const char* salesOrders =
      "SELECT o.id, substr(o.created_at, 1, 10) AS bucket, o.total_amount, o.refund_amount FROM "
      "live_order o WHERE o.deleted = 0 AND o.status <> '已关闭' AND o.created_at >= ? AND "
      "o.created_at <= ?";
  const char* salesCost = "SELECT i.order_id, i.cost_price * i.qty AS cost FROM live_order_item i "
                          "WHERE i.order_id BETWEEN ? AND ? ORDER BY i.order_id";
  Case sales{"sales 30 days",
             "/stats/sales",
             {{salesOrders, {from29, d1}}, {salesCost, idBounds(db, counted, {from29, d1})}}};

  // Two years by month: the endpoint answers from its kept sums per day; its plain SQL is the
  // computation from the orders and their lines.
  const std::string days729 = cv::clock::daysBeforeToday(729), from729 = days729 + " 00:00:00";
  const char* salesMonthOrders =
      "SELECT o.id, substr(o.created_at, 1, 7) AS bucket, o.total_amount, o.refund_amount FROM "
      "live_order o WHERE o.deleted = 0 AND o.status <> '已关闭' AND o.created_at >= ? AND "
      "o.created_at <= ?";
  Case salesYears{
      "sales 2 years by month",
      "/stats/sales?start=" + days729 + "&end=" + today + "&granularity=month",
      {{salesMonthOrders, {from729, d1}}, {salesCost, idBounds(db, counted, {from729, d1})}},
      true};

  const char* sold = "o.deleted = 0 AND o.status NOT IN ('已关闭', '已退款')";
  const std::string soldWindowed =
      std::string(sold) + " AND o.created_at >= ? AND o.created_at <= ?";
  static const std::string hotOrders = "SELECT o.id FROM live_order o WHERE " + soldWindowed;
  static const std::string hotOrdersAll =
      "SELECT o.id FROM live_order o WHERE " + std::string(sold);
  const char* hotLines =
      "SELECT i.order_id, i.product_id, i.product_name, i.qty, i.amount, i.cost_price * i.qty AS "
      "cost FROM live_order_item i WHERE i.order_id BETWEEN ? AND ? ORDER BY i.order_id";
  const char* hotReturns =
      "SELECT k.product_id, SUM(a.qty) FROM after_sale a JOIN base_sku k ON k.id = a.sku_id WHERE "
      "a.status = '已完成' AND a.type = '退货退款' AND a.created_at >= ? AND a.created_at <= ? "
      "GROUP BY k.product_id";
  const char* hotReturnsAll =
      "SELECT k.product_id, SUM(a.qty) FROM after_sale a JOIN base_sku k ON k.id = a.sku_id WHERE "
      "a.status = '已完成' AND a.type = '退货退款' GROUP BY k.product_id";
  const std::string q30 = "?start=" + days29 + "&end=" + today;
  Case hot{"hot products 30 days",
           "/stats/hot-products" + q30,
           {{hotOrders.c_str(), {from29, d1}},
            {hotLines, idBounds(db, soldWindowed, {from29, d1})},
            {hotReturns, {from29, d1}}}};
  Case hotAll{"hot products all time",
              "/stats/hot-products",
              {{hotOrdersAll.c_str(), {}}, {hotLines, idBounds(db, sold, {})}, {hotReturnsAll, {}}},
              true};

  const char* sessionSql =
      "SELECT s.id, s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time, "
      "s.status, (SELECT COUNT(1) FROM live_order o WHERE o.session_id = s.id AND o.deleted = 0 "
      "AND o.status <> '已关闭'), (SELECT COALESCE(SUM(o.total_amount), 0) FROM live_order o WHERE "
      "o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭'), (SELECT "
      "COALESCE(SUM(o.refund_amount), 0) FROM live_order o WHERE o.session_id = s.id AND "
      "o.deleted = 0 AND o.status <> '已关闭'), (SELECT COALESCE(SUM(i.cost_price * i.qty), 0) "
      "FROM live_order_item i JOIN live_order o ON o.id = i.order_id WHERE o.session_id = s.id "
      "AND o.deleted = 0 AND o.status <> '已关闭') FROM live_session s WHERE s.deleted = 0 AND "
      "s.is_system = 0%s ORDER BY s.id DESC LIMIT 50";
  static std::string sessionWindowed, sessionAll;
  sessionAll = std::string(sessionSql).replace(std::string(sessionSql).find("%s"), 2, "");
  sessionWindowed = std::string(sessionSql)
                        .replace(std::string(sessionSql).find("%s"), 2,
                                 " AND s.start_time >= ? AND s.start_time <= ?");
  Case sessions{"sessions 30 days",
                "/stats/session-compare" + q30,
                {{sessionWindowed.c_str(), {from29, d1}}}};
  Case sessionsAll{"sessions all time", "/stats/session-compare", {{sessionAll.c_str(), {}}}, true};
  Case dashNew = dash, dashCancel = dash, dashElsewhere = dash;
  dashNew.name = "dashboard +5 new orders";
  dashNew.before = [&writes] { writes.newOrders(5); };
  dashCancel.name = "dashboard +5 old cancelled";
  dashCancel.before = [&writes] { writes.cancelOldOrders(5); };
  dashElsewhere.name = "dashboard, foreign write";
  dashElsewhere.before = [&writes] { writes.writeElsewhere(); };
  return {dash,       dashNew, dashCancel, dashElsewhere, sales,
          salesYears, hot,     hotAll,     sessions,      sessionsAll};
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [ITERATIONS] [REPORT]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int iterations = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;
  const std::string only = argc > 3 ? argv[3] : "";
  const char* pinned = std::getenv("CV_BENCH_NOW");
  cv::clock::setFixedNow(pinned ? pinned : "2026-12-20 22:00:00");
  useDataRoot(root);

  cv::App app;
  httplib::Client http("127.0.0.1", startProgram(app));
  http.set_keep_alive(true);
  http.set_read_timeout(60);
  const httplib::Headers headers = adminHeaders(http);
  {
    // What the user sees first: the program reads the month ahead while the login happens.
    const auto t0 = Clock::now();
    auto first = http.Get("/api/stats/dashboard", headers);
    std::printf("first dashboard after start-up and login: %.1f ms%s\n", msSince(t0),
                first && first->status == 200 ? "" : " (failed)");
  }

  const auto own = openOwnConnection(root);
  cv::Conn raw = own->conn();
  const std::string days29 = cv::clock::daysBeforeToday(29);
  const int64_t orders30 = countOf(
      raw,
      ("SELECT COUNT(1) FROM live_order WHERE created_at >= '" + days29 + " 00:00:00'").c_str());
  const int64_t ordersAll = countOf(raw, "SELECT COUNT(1) FROM live_order");
  std::printf("now %s; %lld orders, %lld in the last 30 days; %d runs each\n\n",
              cv::clock::now().c_str(), static_cast<long long>(ordersAll),
              static_cast<long long>(orders30), iterations);
  std::printf("%-24s %10s %10s %10s %10s %10s %10s %7s %7s %12s\n", "report", "http med",
              "http p99", "http cpu", "sql med", "sql p99", "sql cpu", "ratio", "rows", "orders/s");

  Writes writes{http, headers, raw, root};
  writes.prepare();
  for (const auto& c : cases(raw, writes, cv::clock::today(), days29,
                             cv::clock::daysBeforeToday(30), cv::clock::now())) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    std::vector<double> httpMs, sqlMs, httpCpu, sqlCpu;
    for (int i = 0; i < iterations + 2; ++i) { // two warm-up runs
      if (c.before) c.before();
      const auto t0 = Clock::now();
      const double c0 = cpuMs();
      auto res = http.Get(("/api" + c.path).c_str(), headers);
      const double ms = msSince(t0), cpu = cpuMs() - c0;
      requireOk(res, c.path.c_str());
      if (i >= 2) httpMs.push_back(ms), httpCpu.push_back(cpu);
    }
    int64_t rows = 0;
    for (int i = 0; i < iterations + 2; ++i) {
      const auto t0 = Clock::now();
      const double c0 = cpuMs();
      rows = runRaw(raw, c.statements);
      const double ms = msSince(t0), cpu = cpuMs() - c0;
      if (i >= 2) sqlMs.push_back(ms), sqlCpu.push_back(cpu);
    }
    const Figures h = figuresOf(httpMs), s = figuresOf(sqlMs);
    const double hc = figuresOf(httpCpu).median, sc = figuresOf(sqlCpu).median;
    const double scope = static_cast<double>(c.allTime ? ordersAll : orders30);
    std::printf("%-24s %8.1fms %8.1fms %8.1fms %8.1fms %8.1fms %8.1fms %6.2fx %7lld %12.0f\n",
                c.name, h.median, h.p99, hc, s.median, s.p99, sc, h.median / s.median,
                static_cast<long long>(rows), scope / (h.median / 1000.0));
  }
  app.shutdown();
  return 0;
}
