// The anchor ranking and one performance statement over HTTP on a large database, beside the
// SQL the same work needs run straight on a connection.
//
//   commission_bench [source.db] [work-dir]
//
// The source (default /tmp/bench-1m.db) is copied into the work folder (default
// /tmp/commission-bench) and never written; in the copy the orders are spread over 30 anchors,
// so that the ranking runs 30 computations. The program is then started on the copy.
#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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

constexpr int kAnchors = 30;

void die(const std::string& what) {
  std::fprintf(stderr, "commission_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) die(err ? err : sql);
}

// Copies the source and its journal, then renames the anchors of the copy.
std::string prepare(const std::string& source, const fs::path& work) {
  const fs::path dir = work / "Corvanta";
  fs::remove_all(work);
  fs::create_directories(dir);
  const fs::path db = dir / "corvanta.db";
  fs::copy_file(source, db);
  if (fs::exists(source + "-wal")) fs::copy_file(source + "-wal", db.string() + "-wal");
  sqlite3* conn = nullptr;
  if (sqlite3_open(db.c_str(), &conn) != SQLITE_OK) die("cannot open the copy");
  exec(conn, "UPDATE live_order SET anchor_name = '主播' || printf('%02d', id % 30 + 1)");
  sqlite3_close(conn);
  return db.string();
}

struct Figures {
  double median = 0, p99 = 0;
  long long rows = 0; // per run
};

Figures measure(int runs, const std::function<long long()>& once) {
  std::vector<double> ms;
  Figures f;
  once(); // warm-up: the first pass over a fresh copy mostly measures the disk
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

void print(const char* name, int runs, const Figures& f) {
  std::printf("%-44s runs %2d  median %9.1f ms  p99 %9.1f ms  rows %8lld  %11.0f rows/s\n", name,
              runs, f.median, f.p99, f.rows, f.rows / (f.median / 1000));
}

// The statements of one ranking: the anchor list, each anchor's terms and counted orders,
// then the lines of the range of ids those orders span, every column read as the endpoint
// reads it. Returns the number of order and line rows.
long long rawRank(sqlite3* db, const std::string& start, const std::string& end) {
  static const char* kAnchorList =
      "WITH RECURSIVE names(anchor_name) AS (SELECT MIN(anchor_name) FROM live_order WHERE "
      "anchor_name > '' UNION ALL SELECT (SELECT MIN(anchor_name) FROM live_order WHERE "
      "anchor_name > names.anchor_name) FROM names WHERE names.anchor_name IS NOT NULL) SELECT "
      "anchor_name FROM names WHERE anchor_name IS NOT NULL AND EXISTS (SELECT 1 FROM live_order "
      "o WHERE o.anchor_name = names.anchor_name AND o.deleted = 0 AND o.status <> '已关闭') "
      "ORDER BY anchor_name";
  static const char* kRules = "SELECT product_id, rule_type, value FROM commission_rule WHERE "
                              "deleted = 0 AND anchor_name = ? AND (start_date = '' OR "
                              "start_date <= ?) AND (end_date = '' OR end_date >= ?) ORDER BY id";
  const std::string orders =
      std::string("SELECT o.id, o.goods_amount, o.total_amount, o.refund_amount FROM live_order o "
                  "WHERE o.deleted = 0 AND o.anchor_name = ? AND o.status <> '已关闭'") +
      (start.empty() ? "" : " AND o.created_at >= ?") +
      (end.empty() ? "" : " AND o.created_at <= ?");
  static const char* kLines = "SELECT order_id, id, product_id, qty, amount FROM live_order_item "
                              "WHERE order_id BETWEEN ? AND ? ORDER BY order_id";
  std::vector<std::string> anchors;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kAnchorList, -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW)
    anchors.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  long long rows = 0;
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  for (const auto& a : anchors) {
    sqlite3_prepare_v2(db, kRules, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, "2026-12-20", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, "2026-12-20", -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, orders.c_str(), -1, &s, nullptr);
    int p = 1;
    sqlite3_bind_text(s, p++, a.c_str(), -1, SQLITE_TRANSIENT);
    if (!start.empty()) sqlite3_bind_text(s, p++, start.c_str(), -1, SQLITE_TRANSIENT);
    if (!end.empty()) sqlite3_bind_text(s, p++, end.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(s, 0);
      lowest = std::min(lowest, id);
      highest = std::max(highest, id);
      for (int c = 1; c < 4; ++c)
        sqlite3_column_int64(s, c);
      ++rows;
    }
    sqlite3_finalize(s);
  }
  sqlite3_prepare_v2(db, kLines, -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, lowest);
  sqlite3_bind_int64(s, 2, highest);
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < 5; ++c)
      sqlite3_column_int64(s, c);
    ++rows;
  }
  sqlite3_finalize(s);
  return rows;
}

} // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const fs::path work = argc > 2 ? argv[2] : "/tmp/commission-bench";
  if (!fs::exists(source)) die("no database at " + source);

  auto t0 = Clock::now();
  const std::string db = prepare(source, work);
  std::printf("copy and %d anchors: %.1f s\n", kAnchors,
              std::chrono::duration<double>(Clock::now() - t0).count());

  setenv("XDG_CONFIG_HOME", work.c_str(), 1);
  unsetenv("CORVANTA_API_PORT");
  t0 = Clock::now();
  cv::App app;
  app.startup(nullptr);
  if (!app.GetStartupError().empty()) die(app.GetStartupError());
  std::printf("start-up on the copy: %.1f s\n",
              std::chrono::duration<double>(Clock::now() - t0).count());
  const std::string base = app.GetAPIBase();
  httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  http.set_read_timeout(600);
  auto login = http.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                         "application/json");
  if (!login) die("login failed");
  const std::string token = nlohmann::json::parse(login->body)["data"].value("token", "");
  if (token.empty()) die("login refused: " + login->body);

  // The endpoint's rows: order-line rows are not visible in the answer, so count orders.
  auto endpoint = [&](const std::string& path) {
    return [&, path]() -> long long {
      auto res = http.Get(path.c_str(), {{"X-Token", token}});
      if (!res) die("no answer for " + path);
      auto j = nlohmann::json::parse(res->body);
      if (j.value("code", -1) != 0) die(path + ": " + res->body);
      long long orders = 0;
      const auto& data = j["data"];
      if (data.is_array())
        for (const auto& s : data)
          orders += s.value("order_count", 0LL);
      else
        orders = data["summary"].value("order_count", 0LL);
      return orders;
    };
  };

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    die("cannot open the copy for reading");

  struct Window {
    const char* name;
    std::string start, end;
  } windows[] = {{"all time", "", ""}, {"one month", "2026-11-01", "2026-11-30"}};
  for (const auto& w : windows) {
    const std::string q = "?start=" + w.start + "&end=" + w.end;
    std::printf("\n-- ranking of %d anchors, %s\n", kAnchors, w.name);
    const Figures api = measure(5, endpoint("/api/commission/rank" + q));
    print("GET /commission/rank (rows = orders)", 5, api);
    const Figures sql = measure(5, [&] { return rawRank(raw, w.start, w.end); });
    print("its statements on a connection (rows = orders + lines)", 5, sql);
    std::printf("endpoint / SQL: %.2f\n", api.median / sql.median);
  }
  std::printf("\n-- one anchor\n");
  const Figures one =
      measure(10, endpoint("/api/commission/performance?anchor=%E4%B8%BB%E6%92%AD01"));
  print("GET /commission/performance, all time", 10, one);

  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
