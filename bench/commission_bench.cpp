// The anchor ranking and the performance statement of the busiest anchor over HTTP (the program
// started in-process, one client, keep-alive) beside the SQL a computation from the orders
// needs, run directly on a second connection. Rounds interleave the two; medians are printed.
// Then the ranking after one of an anchor's terms changed, while the reports sum its history from
// the orders, and once the background upkeep has priced its kept days again.
//
//   commission_bench DATA_ROOT [ROUNDS]
//
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database (the program writes to it).
#include "base/clock.h"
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

// Does not return, so callers go on without checking for the failure themselves.
void die(const std::string& what) {
  std::fprintf(stderr, "commission_bench: %s\n", what.c_str());
  std::exit(1);
}

// The caller owns the statement and must finalize it, or hand it to stepAll(), which does so.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    die(std::string(sqlite3_errmsg(db)) + "\n" + sql);
  return stmt;
}

// Steps every row, reading each column as the program reads it; returns the number of rows.
long long stepAll(sqlite3_stmt* stmt) {
  // Columns that are not text are read as integers, so a NULL reads as 0. The statement is
  // finalized at the end and must not be used afterwards.
  long long rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
        sqlite3_column_text(stmt, c);
      else
        sqlite3_column_int64(stmt, c);
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

// p is the next free parameter number, counted from 1, and is moved on for the caller. The bounds
// skipped here must be the ones windowSql() leaves out, or the values land on the wrong
// placeholders.
void bindWindow(sqlite3_stmt* s, int& p, const std::string& start, const std::string& end) {
  if (!start.empty()) sqlite3_bind_text(s, p++, start.c_str(), -1, SQLITE_TRANSIENT);
  if (!end.empty()) sqlite3_bind_text(s, p++, end.c_str(), -1, SQLITE_TRANSIENT);
}

// An empty bound adds no condition, so two empty bounds mean all time. The text expects the orders
// under the alias o.
std::string windowSql(const std::string& start, const std::string& end) {
  return std::string(start.empty() ? "" : " AND o.created_at >= ?") +
         (end.empty() ? "" : " AND o.created_at <= ?");
}

// The statements of a ranking computed from the orders: the anchor list, each anchor's terms
// and counted orders, then the lines of the range of ids those orders span.
long long rawRank(sqlite3* db, const std::string& start, const std::string& end) {
  // The recursion jumps from one name to the next larger one instead of grouping all the orders.
  // With anchors A and B it yields A, B and then NULL, which stops it and is filtered out. EXISTS
  // then drops the names whose orders are all deleted or closed.
  static const char* kAnchorList =
      "WITH RECURSIVE names(anchor_name) AS (SELECT MIN(anchor_name) FROM live_order WHERE "
      "anchor_name > '' UNION ALL SELECT (SELECT MIN(anchor_name) FROM live_order WHERE "
      "anchor_name > names.anchor_name) FROM names WHERE names.anchor_name IS NOT NULL) SELECT "
      "anchor_name FROM names WHERE anchor_name IS NOT NULL AND EXISTS (SELECT 1 FROM live_order "
      "o WHERE o.anchor_name = names.anchor_name AND o.deleted = 0 AND o.status <> '已关闭') "
      "ORDER BY anchor_name";
  // An empty start or end date leaves that side open. Today is bound twice, once for each side.
  static const char* kRules = "SELECT product_id, rule_type, value FROM commission_rule WHERE "
                              "deleted = 0 AND anchor_name = ? AND (start_date = '' OR "
                              "start_date <= ?) AND (end_date = '' OR end_date >= ?) ORDER BY id";
  const std::string orders =
      "SELECT o.id, o.goods_amount, o.total_amount, o.refund_amount FROM live_order o WHERE "
      "o.deleted = 0 AND o.anchor_name = ? AND o.status <> '已关闭'" +
      windowSql(start, end);
  static const char* kLines = "SELECT order_id, id, product_id, qty, amount FROM live_order_item "
                              "WHERE order_id BETWEEN ? AND ? ORDER BY order_id";
  const std::string today = cv::clock::today();
  std::vector<std::string> anchors;
  sqlite3_stmt* s = prepare(db, kAnchorList);
  while (sqlite3_step(s) == SQLITE_ROW)
    anchors.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  long long rows = 0;
  // Start values that any id replaces. With no order counted the lower bound stays above the upper
  // one, so BETWEEN matches nothing and no lines are read.
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  for (const auto& a : anchors) {
    s = prepare(db, kRules);
    sqlite3_bind_text(s, 1, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, today.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, today.c_str(), -1, SQLITE_TRANSIENT);
    // Finalizes the statement, which frees s for the next one. The terms read here are left out of
    // the row count.
    stepAll(s);
    s = prepare(db, orders);
    int p = 1;
    sqlite3_bind_text(s, p++, a.c_str(), -1, SQLITE_TRANSIENT);
    bindWindow(s, p, start, end);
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
  // Reads the lines by one id range and not order by order, so lines of uncounted orders in
  // between are read too: counted orders 5 and 9 also bring in the lines of order 7. They are part
  // of the returned row count.
  s = prepare(db, kLines);
  sqlite3_bind_int64(s, 1, lowest);
  sqlite3_bind_int64(s, 2, highest);
  return rows + stepAll(s);
}

// The statement computed from the orders: one anchor's counted orders joined to their lines.
long long rawStatement(sqlite3* db, const std::string& anchor, const std::string& start,
                       const std::string& end) {
  // An order with three lines gives three rows, and one without lines still gives one, with zeros
  // for the line's values. The row count is therefore not the number of orders.
  sqlite3_stmt* s = prepare(
      db, "SELECT o.id, o.order_no, o.created_at, o.buyer_nickname, o.goods_amount, o.freight, "
          "o.total_amount, o.refund_amount, o.status, COALESCE(i.product_id, 0), "
          "COALESCE(i.qty, 0), COALESCE(i.amount, 0) FROM live_order o LEFT JOIN "
          "live_order_item i ON i.order_id = o.id WHERE o.deleted = 0 AND o.status <> '已关闭' "
          "AND o.anchor_name = ?" +
              windowSql(start, end) + " ORDER BY o.id DESC, i.id ASC");
  int p = 1;
  sqlite3_bind_text(s, p++, anchor.c_str(), -1, SQLITE_TRANSIENT);
  bindWindow(s, p, start, end);
  return stepAll(s);
}

// Returns the first column of the first row, or an empty string when there is no row; the column
// must not be NULL.
std::string textOf(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = prepare(db, sql);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string root = fs::absolute(argv[1]).string();
  // At least 3 rounds are measured, 10 when none are given. interleavedMedians() runs one more and
  // drops it.
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 10;
  useDataRoot(root);

  auto t0 = Clock::now();
  cv::App app;
  const int port = startProgram(app);
  std::printf("start-up: %.0f ms\n", msSince(t0));
  httplib::Client http("127.0.0.1", port);
  http.set_keep_alive(true);
  http.set_read_timeout(600);
  const httplib::Headers headers = adminHeaders(http);
  // Looks at the start of the body and does not parse it, so that parsing a large answer is not
  // counted in its time. This needs the code to be the first key of the answer.
  const auto call = [&](const std::string& path) {
    auto res = http.Get(path.c_str(), headers);
    if (!res || res->body.rfind(R"({"code":0,)", 0) != 0)
      die(path + ": " + (res ? res->body.substr(0, 200) : "no answer"));
    return res->body.size();
  };
  // A read-only connection beside the program's own. It is also how the benchmark watches the
  // upkeep's progress, through what the program has committed.
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2((root + "/Corvanta/corvanta.db").c_str(), &raw, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK)
    die("cannot open the database for reading");

  // The busiest anchor is the one with the most orders that are neither deleted nor closed.
  const std::string anchor =
      textOf(raw, "SELECT anchor_name FROM live_order WHERE deleted = 0 AND status <> '已关闭' "
                  "GROUP BY anchor_name ORDER BY COUNT(1) DESC LIMIT 1");
  const std::string who =
      "/api/commission/performance?anchor=" + httplib::detail::encode_query_param(anchor);
  // Gives the terms text shared by all the kept days of the anchor, or an empty string while they
  // differ or there are none. Finalizing the statement each time ends its read, so the next poll
  // sees newer commits.
  const auto keptTerms = [&] {
    sqlite3_stmt* s = prepare(raw, "SELECT COUNT(DISTINCT terms), MIN(terms) FROM commission_day "
                                   "WHERE anchor_name = ?");
    sqlite3_bind_text(s, 1, anchor.c_str(), -1, SQLITE_TRANSIENT);
    std::string terms;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == 1)
      terms = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    sqlite3_finalize(s);
    return terms;
  };
  // The start-up upkeep prices every kept day; the rounds read them priced.
  t0 = Clock::now();
  std::string oldTerms;
  while ((oldTerms = keptTerms()).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("kept days priced by the start-up upkeep %.0f ms after start-up\n", msSince(t0));
  struct Case {
    std::string name, path;
    std::function<long long()> sql;
  };
  // The API takes plain dates, while the direct SQL compares full times and so adds 00:00:00 and
  // 23:59:59 to take in the whole last day.
  const std::string monthStart = "2026-11-01", monthEnd = "2026-11-30";
  const std::string monthQuery = "start=" + monthStart + "&end=" + monthEnd;
  // The first-page cases are set beside the SQL of the whole statement, so their ratio shows what
  // a page costs against computing everything from the orders.
  const std::vector<Case> cases = {
      {"/commission/rank all time", "/api/commission/rank", [&] { return rawRank(raw, "", ""); }},
      {"/commission/rank one month", "/api/commission/rank?" + monthQuery,
       [&] { return rawRank(raw, monthStart + " 00:00:00", monthEnd + " 23:59:59"); }},
      {"statement all time, page 1", who + "&page=1&pageSize=20",
       [&] { return rawStatement(raw, anchor, "", ""); }},
      {"statement all time, whole", who, [&] { return rawStatement(raw, anchor, "", ""); }},
      {"statement one month, page 1", who + "&" + monthQuery + "&page=1&pageSize=20",
       [&] { return rawStatement(raw, anchor, monthStart + " 00:00:00", monthEnd + " 23:59:59"); }},
      {"statement one month, whole", who + "&" + monthQuery,
       [&] { return rawStatement(raw, anchor, monthStart + " 00:00:00", monthEnd + " 23:59:59"); }},
  };

  std::printf("%d interleaved rounds, medians; statements of %s\n", rounds, anchor.c_str());
  std::printf("%-30s %10s %10s %7s %12s %10s\n", "work", "http", "its SQL", "ratio", "bytes",
              "SQL rows");
  for (const Case& c : cases) {
    size_t bytes = 0;
    long long rows = 0;
    // Both lambdas overwrite their result in each round, so the bytes and rows printed are those
    // of the last one.
    const auto [h, s] = interleavedMedians(
        rounds, [&] { bytes = call(c.path); }, [&] { rows = c.sql(); });
    std::printf("%-30s %8.1f ms %7.1f ms %7.2f %12zu %10lld\n", c.name.c_str(), h, s, h / s, bytes,
                rows);
  }

  // A new scheme for the busiest anchor: the reports sum its history from its orders until the
  // upkeep has priced its kept days with the new terms (one terms text for all, a new one).
  const std::string rule = cv::Json{
      {"anchor_name", anchor},
      {"product_id", 0},
      {"rule_type", "percent"},
      {"value", 7.5}}.dump();
  auto created = http.Post("/api/commission/rules", headers, rule, "application/json");
  if (!created) die("cannot add a scheme");
  const auto id = cv::Json::parse(created->body)["data"].value("id", int64_t{0});
  // Asked right after the scheme is added, before any waiting, to meet the kept days while they
  // still carry the old terms. It is a single call, not a median.
  t0 = Clock::now();
  call("/api/commission/rank");
  const double fromOrders = msSince(t0);
  t0 = Clock::now();
  std::string newTerms;
  // Waits through two states: all days still on the old text, then a mix of old and new, for which
  // keptTerms() is empty. It ends when one new text covers them all.
  while ((newTerms = keptTerms()).empty() || newTerms == oldTerms)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Counted from the end of the first ranking, not from the change of the scheme, and no finer
  // than the 50 ms between polls.
  const double priced = msSince(t0);
  t0 = Clock::now();
  call("/api/commission/rank");
  const double after = msSince(t0);
  // Takes the added scheme out again, so that a later run on the same data folder does not start
  // with it. The ranking after it is untimed and ends the benchmark if it fails.
  http.Delete(("/api/commission/rules/" + std::to_string(id)).c_str(), headers);
  call("/api/commission/rank");
  std::printf("\nranking after a scheme of %s changed: %.1f ms (its history summed from the "
              "orders); the upkeep priced it within %.1f ms more; then %.1f ms\n",
              anchor.c_str(), fromOrders, priced, after);

  sqlite3_close(raw);
  app.shutdown();
  return 0;
}
