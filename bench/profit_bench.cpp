// The session-profit board over every session and one session's profit over HTTP (the program
// started in-process, one client, keep-alive) beside the SQL the same figures need, run
// directly on a second connection: the reads of the kept sums the answer makes, and the reads
// of the orders, lines and freight that computing them afresh would take. Rounds interleave the
// HTTP call and the kept reads; medians are printed. The first board after the start, while
// the upkeep is still pricing the blocks' commission, and how long that pricing takes, are
// printed first.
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
#include <thread>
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

// The reads the figures need afresh, at the least: the counted orders' sums, their lines (costs
// and the amounts commission is priced from), their freight costs, grouped per session or for
// one.
long long freshProfit(sqlite3* db, int64_t session) {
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

// The reads the answer makes from the kept sums: the sessions, their kept blocks, their costs
// and their lost samples.
long long keptProfit(sqlite3* db, int64_t session) {
  const std::string where = session ? " WHERE s.id = ?1 AND s.deleted = 0" : " WHERE s.deleted = 0";
  long long rows = 0;
  rows += stepAll(db,
                  "SELECT s.id, s.session_no, s.title, s.anchor_name, s.platform, s.start_time, "
                  "s.end_time, s.status FROM live_session s" +
                      where + " ORDER BY s.start_time DESC, s.id DESC",
                  session);
  rows += stepAll(db,
                  "SELECT k.session_id, k.anchor_name, k.id_block, k.sales, k.refunds, "
                  "k.line_cost, k.restocked_cost, k.freight_cost, k.commission, k.terms FROM "
                  "session_sums k JOIN live_session s ON s.id = k.session_id" +
                      where,
                  session);
  rows += stepAll(db,
                  "SELECT c.session_id, c.kind, SUM(c.amount) FROM session_cost c JOIN "
                  "live_session s ON s.id = c.session_id" +
                      where + " GROUP BY c.session_id, c.kind",
                  session);
  rows += stepAll(db,
                  "SELECT s.id, COALESCE(SUM(r.loss_amount), 0) FROM live_session s JOIN "
                  "sample_record r ON r.anchor_name = s.anchor_name AND r.return_time BETWEEN "
                  "substr(s.start_time, 1, 10) || ' 00:00:00' AND substr(s.end_time, 1, 10) || "
                  "' 23:59:59'" +
                      where + " AND s.end_time <> '' GROUP BY s.id",
                  session);
  rows += stepAll(db,
                  "SELECT s.id, COALESCE(SUM(r.loss_amount), 0) FROM live_session s JOIN "
                  "sample_record r ON r.anchor_name = s.anchor_name AND r.return_time >= "
                  "substr(s.start_time, 1, 10) || ' 00:00:00'" +
                      where + " AND s.end_time = '' GROUP BY s.id",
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
  // Every block unpriced, as the fill leaves them on a first start, so that each run shows the
  // first board and the upkeep's pricing alike (a file from before the kept sums gets them built).
  {
    sqlite3* db = nullptr;
    if (sqlite3_open((root + "/Corvanta/corvanta.db").c_str(), &db) == SQLITE_OK)
      sqlite3_exec(db, "UPDATE session_sums SET terms = ''", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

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
    int64_t session; // 0: the board
  };
  const std::vector<Case> cases = {
      {"board, all sessions, page 1", "/api/stats/session-profit?page=1&pageSize=20", 0},
      {"board sorted by profit", "/api/stats/session-profit?sort=profit&order=desc", 0},
      {"busiest session's profit", "/api/sessions/" + std::to_string(busiest) + "/profit", busiest},
      {"typical session's profit", "/api/sessions/" + std::to_string(typical) + "/profit", typical},
  };
  std::printf("%lld sessions; the busiest (%lld) holds %lld orders; %d rounds, medians\n",
              static_cast<long long>(sessions), static_cast<long long>(busiest),
              static_cast<long long>(orders), rounds);
  const std::string unpriced =
      "SELECT COUNT(1) FROM session_sums WHERE anchor_name > '' AND terms = ''";
  std::printf("blocks kept: %lld, of them unpriced at the first board: %lld\n",
              static_cast<long long>(intOf(raw, "SELECT COUNT(1) FROM session_sums")),
              static_cast<long long>(intOf(raw, unpriced)));
  t0 = Clock::now();
  call(cases[0].path);
  std::printf("first board after the start (commission priced by the answer): %.0f ms\n",
              msSince(t0));
  // The upkeep writes the blocks in short transactions; a look every 50 ms tells when it is done.
  while (intOf(raw, unpriced) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("upkeep done pricing %.0f ms after the start of the first board\n", msSince(t0));
  std::printf("%-30s %10s %10s %7s %10s %12s\n", "work", "http", "its SQL", "ratio", "SQL rows",
              "afresh SQL");
  for (const Case& c : cases) {
    long long rows = 0;
    const auto [h, s] = interleavedMedians(
        rounds, [&] { call(c.path); }, [&] { rows = keptProfit(raw, c.session); });
    const double fresh = medianMs(3, [&] { freshProfit(raw, c.session); });
    std::printf("%-30s %8.1f ms %7.1f ms %7.2f %10lld %9.1f ms\n", c.name.c_str(), h, s, h / s,
                rows, fresh);
  }
  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
