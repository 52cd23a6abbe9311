// The session-profit board over every session and one session's profit over HTTP (the program
// started in-process, one client, keep-alive) beside the SQL the same figures need, run
// directly on a second connection. Rounds interleave the two; medians are printed.
//
//   profit_bench DATA_ROOT [ROUNDS]
//
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database (the program writes to it).
#include "base/json.h"
#include "bench_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void die(const std::string& what) {
  std::fprintf(stderr, "profit_bench: %s\n", what.c_str());
  std::exit(1);
}

// Steps every row of `sql` (with `session` bound to ?1 when it is not 0); returns the rows.
long long stepAll(sqlite3* db, const std::string& sql, int64_t session) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    die(std::string(sqlite3_errmsg(db)) + "\n" + sql);
  if (session != 0) sqlite3_bind_int64(s, 1, session);
  long long rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c)
      sqlite3_column_int64(s, c);
    ++rows;
  }
  sqlite3_finalize(s);
  return rows;
}

// The reads the figures need at the least: the counted orders' sums, their lines (costs and
// the amounts commission is priced from), their freight costs, grouped per session or for one.
long long rawProfit(sqlite3* db, int64_t session) {
  const std::string where = session ? "o.session_id = ?1 AND " : "";
  const std::string counted = "o.deleted = 0 AND o.status <> '已关闭'";
  long long rows = 0;
  rows += stepAll(db,
                  "SELECT o.session_id, SUM(o.goods_amount), SUM(o.refund_amount) FROM live_order "
                  "o WHERE " +
                      where + counted + " GROUP BY o.session_id",
                  session);
  rows += stepAll(db,
                  "SELECT o.id, o.session_id, o.anchor_name, o.goods_amount, o.refund_amount, "
                  "i.product_id, i.qty, i.amount, i.cost_price FROM live_order o JOIN "
                  "live_order_item i ON i.order_id = o.id WHERE " +
                      where + counted,
                  session);
  rows += stepAll(db,
                  "SELECT o.session_id, SUM(c.cost) FROM live_order o JOIN ship_cost c ON "
                  "c.order_id = o.id WHERE " +
                      where + counted + " GROUP BY o.session_id",
                  session);
  return rows;
}

int64_t intOf(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_finalize(s);
  return v;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string root = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 7;
  useDataRoot(root);

  auto t0 = Clock::now();
  cv::App app;
  const int port = startProgram(app);
  std::printf("start-up: %.0f ms\n", msSince(t0));
  httplib::Client http("127.0.0.1", port);
  http.set_keep_alive(true);
  http.set_read_timeout(600);
  const httplib::Headers headers = adminHeaders(http);
  const auto call = [&](const std::string& path) {
    auto res = http.Get(path.c_str(), headers);
    if (!res || res->body.rfind(R"({"code":0,)", 0) != 0)
      die(path + ": " + (res ? res->body.substr(0, 200) : "no answer"));
    return res->body.size();
  };
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2((root + "/Corvanta/corvanta.db").c_str(), &raw, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK)
    die("cannot open the database for reading");
  const int64_t busiest = intOf(raw, "SELECT session_id FROM live_order GROUP BY session_id "
                                     "ORDER BY COUNT(1) DESC LIMIT 1");
  const int64_t sessions = intOf(raw, "SELECT COUNT(1) FROM live_session WHERE deleted = 0");
  const int64_t orders =
      intOf(raw, "SELECT COUNT(1) FROM live_order WHERE session_id = " + std::to_string(busiest));
  // A session of the median size, as most broadcasts are.
  const int64_t typical =
      intOf(raw, "SELECT session_id FROM (SELECT session_id, COUNT(1) AS n FROM live_order GROUP "
                 "BY session_id) ORDER BY n LIMIT 1 OFFSET (SELECT COUNT(DISTINCT session_id) / 2 "
                 "FROM live_order)");
  struct Case {
    std::string name, path;
    std::function<long long()> sql;
  };
  const std::vector<Case> cases = {
      {"board, all sessions, page 1", "/api/stats/session-profit?page=1&pageSize=20",
       [&] { return rawProfit(raw, 0); }},
      {"board sorted by profit", "/api/stats/session-profit?sort=profit&order=desc",
       [&] { return rawProfit(raw, 0); }},
      {"busiest session's profit", "/api/sessions/" + std::to_string(busiest) + "/profit",
       [&] { return rawProfit(raw, busiest); }},
      {"typical session's profit", "/api/sessions/" + std::to_string(typical) + "/profit",
       [&] { return rawProfit(raw, typical); }},
  };
  std::printf("%lld sessions; the busiest (%lld) holds %lld orders; %d rounds, medians\n",
              static_cast<long long>(sessions), static_cast<long long>(busiest),
              static_cast<long long>(orders), rounds);
  std::printf("%-30s %10s %10s %7s %10s\n", "work", "http", "its SQL", "ratio", "SQL rows");
  for (const Case& c : cases) {
    long long rows = 0;
    const auto [h, s] = interleavedMedians(
        rounds, [&] { call(c.path); }, [&] { rows = c.sql(); });
    std::printf("%-30s %8.1f ms %7.1f ms %7.2f %10lld\n", c.name.c_str(), h, s, h / s, rows);
  }
  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
