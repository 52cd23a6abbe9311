// The customer list, the reconciliation and the session review over HTTP on a large database,
// beside the SQL the same work needs run straight on a connection.
//
//   customers_bench [source.db | DATA_ROOT] [work-dir]
//
// The source (default /tmp/bench-1m.db) is copied into the work folder (default
// /tmp/customers-bench) and never written; the program is started on the copy, which builds
// the indexes a new program version adds on its first start. A data folder (DATA_ROOT, whose
// Corvanta/corvanta.db the program may write) is used in place, without a copy.
#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void die(const std::string& what) {
  std::fprintf(stderr, "customers_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string prepare(const std::string& source, const fs::path& work) {
  if (fs::is_directory(source)) return (fs::path(source) / "Corvanta" / "corvanta.db").string();
  const fs::path dir = work / "Corvanta";
  fs::remove_all(work);
  fs::create_directories(dir);
  const fs::path db = dir / "corvanta.db";
  fs::copy_file(source, db);
  if (fs::exists(source + "-wal")) fs::copy_file(source + "-wal", db.string() + "-wal");
  return db.string();
}

struct Figures {
  double median = 0, p99 = 0;
  long long rows = 0; // per run
};

Figures measure(int runs, const std::function<long long()>& once) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f.rows = once();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
  return f;
}

void print(const std::string& name, int runs, const Figures& f) {
  std::printf("%-58s runs %3d  median %8.2f ms  p99 %8.2f ms  rows %4lld  %9.0f rows/s\n",
              name.c_str(), runs, f.median, f.p99, f.rows, f.rows / (f.median / 1000));
}

// Runs one statement with text arguments and reads every column of every row.
long long rawQuery(sqlite3* db, const std::string& sql, const std::vector<std::string>& args) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  for (size_t i = 0; i < args.size(); ++i)
    sqlite3_bind_text(s, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
  long long rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c)
      if (sqlite3_column_type(s, c) == SQLITE_TEXT)
        sqlite3_column_text(s, c);
      else
        sqlite3_column_int64(s, c);
    ++rows;
  }
  sqlite3_finalize(s);
  return rows;
}

// The customer page: the count, then the page of customers with their figures.
long long rawCustomers(sqlite3* db, const std::string& offset) {
  rawQuery(db, "SELECT COUNT(1) FROM base_customer WHERE deleted = 0", {});
  return rawQuery(
      db,
      "SELECT c.*, COUNT(o.id), SUM(o.total_amount - o.refund_amount), MAX(o.created_at) FROM "
      "(SELECT * FROM base_customer WHERE deleted = 0 ORDER BY id DESC LIMIT 20 OFFSET ?) c "
      "LEFT JOIN live_order o ON o.customer_id = c.id AND o.deleted = 0 GROUP BY c.id "
      "ORDER BY c.id DESC",
      {offset});
}

// The reconciliation page as the endpoint asks for it: the counted orders summed per
// customer, the number of customers as a window over the groups, the page of the biggest.
long long rawReconcile(sqlite3* db, const std::string& start, const std::string& end) {
  std::string sql = "SELECT c.id, c.nickname, c.phone, c.address, c.tag, a.order_count, "
                    "a.sales_amount, a.refund_amount, a.actual_amount, a.last_order_time, "
                    "COUNT(1) OVER () FROM (SELECT customer_id, COUNT(1) AS order_count, "
                    "SUM(total_amount) AS sales_amount, SUM(refund_amount) AS refund_amount, "
                    "SUM(total_amount - refund_amount) AS actual_amount, MAX(created_at) AS "
                    "last_order_time FROM live_order WHERE deleted = 0 AND status <> '已关闭'";
  std::vector<std::string> args;
  if (!start.empty()) {
    sql += " AND created_at >= ?";
    args.push_back(start + " 00:00:00");
  }
  if (!end.empty()) {
    sql += " AND created_at <= ?";
    args.push_back(end + " 23:59:59");
  }
  sql += " GROUP BY customer_id) a JOIN base_customer c ON c.id = a.customer_id WHERE "
         "c.deleted = 0 ORDER BY a.sales_amount DESC, c.id LIMIT 20 OFFSET 0";
  return rawQuery(db, sql, args);
}

// The review: the session row, then the order, line-cost and sample figures.
long long rawReview(sqlite3* db, const std::string& id) {
  rawQuery(db, "SELECT * FROM live_session WHERE id = ? AND deleted = 0", {id});
  rawQuery(db,
           "SELECT COUNT(1), SUM(total_amount), SUM(refund_amount) FROM live_order WHERE "
           "session_id = ? AND deleted = 0 AND status <> '已关闭'",
           {id});
  rawQuery(db,
           "SELECT SUM(i.cost_price * i.qty) FROM live_order o JOIN live_order_item i ON "
           "i.order_id = o.id WHERE o.session_id = ? AND o.deleted = 0 AND o.status <> '已关闭'",
           {id});
  return rawQuery(db,
                  "SELECT SUM(loss_amount), SUM(qty_borrow), SUM(qty_return), SUM(loss_qty) "
                  "FROM sample_record WHERE session_id = ?",
                  {id});
}

std::string firstText(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

} // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const fs::path work = argc > 2 ? argv[2] : "/tmp/customers-bench";
  if (!fs::exists(source)) die("no database at " + source);

  auto t0 = Clock::now();
  const std::string db = prepare(source, work);
  std::printf("copy: %.1f s\n", std::chrono::duration<double>(Clock::now() - t0).count());

  setenv("XDG_CONFIG_HOME", fs::is_directory(source) ? source.c_str() : work.c_str(), 1);
  unsetenv("CORVANTA_API_PORT");
  t0 = Clock::now();
  cv::App app;
  app.startup(nullptr);
  if (!app.GetStartupError().empty()) die(app.GetStartupError());
  std::printf("start-up on the copy (new indexes built): %.1f s\n",
              std::chrono::duration<double>(Clock::now() - t0).count());
  const std::string base = app.GetAPIBase();
  httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  http.set_read_timeout(600);
  auto login = http.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                         "application/json");
  if (!login) die("login failed");
  const std::string token = nlohmann::json::parse(login->body)["data"].value("token", "");
  if (token.empty()) die("login refused: " + login->body);

  // The rows of the answer: the page's list, or 1 for a single object.
  auto endpoint = [&](const std::string& path) {
    return [&, path]() -> long long {
      auto res = http.Get(path.c_str(), {{"X-Token", token}});
      if (!res) die("no answer for " + path);
      auto j = nlohmann::json::parse(res->body);
      if (j.value("code", -1) != 0) die(path + ": " + res->body);
      return j["data"].contains("list") ? static_cast<long long>(j["data"]["list"].size()) : 1;
    };
  };

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    die("cannot open the copy for reading");
  std::printf("orders %s, customers %s\n",
              firstText(raw, "SELECT COUNT(1) FROM live_order").c_str(),
              firstText(raw, "SELECT COUNT(1) FROM base_customer").c_str());
  {
    // The first customer detail after the start (while the start-up read-ahead works), then the
    // same detail warm.
    const std::string detail =
        "/api/customers/" + firstText(raw, "SELECT MAX(id) / 2 FROM base_customer");
    auto ask = endpoint(detail);
    const auto first = Clock::now();
    ask();
    const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
    print("GET " + detail + " (warm)", 20, measure(20, ask));
    std::printf("  first customer detail after the start: %.1f ms\n\n", firstMs);
  }

  auto compare = [&](const std::string& name, int runs, const std::string& path,
                     const std::function<long long()>& sql) {
    const Figures api = measure(runs, endpoint(path));
    const Figures direct = measure(runs, sql);
    print("GET " + path, runs, api);
    print("  same SQL on a connection", runs, direct);
    std::printf("  %s: endpoint / SQL %.2f\n\n", name.c_str(), api.median / direct.median);
  };

  compare("customer list, first page", 50, "/api/customers",
          [&] { return rawCustomers(raw, "0"); });
  compare("customer list, page 500", 50, "/api/customers?page=500",
          [&] { return rawCustomers(raw, "9980"); });
  compare("reconciliation, all time", 5, "/api/customer/reconcile",
          [&] { return rawReconcile(raw, "", ""); });
  compare("reconciliation, last 30 days", 10,
          "/api/customer/reconcile?start=2026-11-21&end=2026-12-20",
          [&] { return rawReconcile(raw, "2026-11-21", "2026-12-20"); });
  // The system session collects every order typed in outside a broadcast, so it is by far
  // the largest; the busiest live session is what a review usually looks at.
  const std::string busiest = firstText(
      raw, "SELECT session_id FROM live_order WHERE session_id <> 1 GROUP BY session_id ORDER BY "
           "COUNT(1) DESC LIMIT 1");
  compare("review of the busiest live session", 50, "/api/sessions/" + busiest + "/review",
          [&] { return rawReview(raw, busiest); });
  compare("review of the system session", 20, "/api/sessions/1/review",
          [&] { return rawReview(raw, "1"); });
  // The returning-buyer lookup order entry asks on every buyer: the customer with the most
  // orders (the longest range to sum), a phone-less nickname, and a phone nobody has.
  const std::string busiestBuyer =
      "SELECT c.id, c.phone FROM base_customer c JOIN (SELECT customer_id FROM live_order GROUP "
      "BY customer_id ORDER BY COUNT(1) DESC LIMIT 1) b ON b.customer_id = c.id";
  const std::string busiestPhone =
      firstText(raw, ("SELECT phone FROM (" + busiestBuyer + ")").c_str());
  // The lookup binds to the oldest customer with that phone, which sums its own orders.
  const std::string busiestId = firstText(
      raw, ("SELECT MIN(id) FROM base_customer WHERE deleted = 0 AND phone = (SELECT phone FROM (" +
            busiestBuyer + "))")
               .c_str());
  const std::string phonelessNick = firstText(
      raw,
      "SELECT nickname FROM base_customer WHERE deleted = 0 AND phone = '' ORDER BY id LIMIT 1");
  compare("lookup of the busiest buyer by phone", 200,
          "/api/customers/lookup?phone=" + busiestPhone, [&] {
            rawQuery(raw,
                     "SELECT id FROM base_customer WHERE deleted = 0 AND phone = ? ORDER BY id "
                     "LIMIT 1",
                     {busiestPhone});
            return rawQuery(raw,
                            "SELECT COUNT(1), SUM(total_amount - refund_amount), "
                            "SUM(refund_amount > 0), SUM(refund_amount), MAX(created_at) FROM "
                            "live_order WHERE customer_id = ? AND deleted = 0",
                            {busiestId});
          });
  if (!phonelessNick.empty()) {
    const Figures nick = measure(200, endpoint("/api/customers/lookup?nickname=" +
                                               httplib::detail::encode_query_param(phonelessNick)));
    print("GET /api/customers/lookup?nickname=(a phone-less buyer)", 200, nick);
  }
  const Figures unknown = measure(200, endpoint("/api/customers/lookup?phone=19999999999"));
  print("GET /api/customers/lookup?phone=(nobody's)", 200, unknown);
  std::printf("\n");

  const Figures search = measure(10, endpoint("/api/customer/reconcile?keyword=138"));
  print("GET /api/customer/reconcile?keyword=138", 10, search);
  const Figures list = measure(10, endpoint("/api/customers?keyword=%E7%8E%8B"));
  print("GET /api/customers?keyword=王", 10, list);

  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
