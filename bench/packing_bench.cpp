// The packing desk on a large database: the pick list of the busiest session and of the last
// 7 days, the buyer groups, a 5,000-row courier sheet imported (dry run and commit), 200
// orders fetched for printing and the overdue list, each beside the SQL the same work needs
// run directly on one connection (the floor).
//
//   packing_bench [source.db] [repeats]
//
// The source database is copied into a temporary folder first and never written.
#include "api_answer.h"
#include "base/clock.h"
#include "bench_kit.h"
#include "storage/manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void print(const char* what, double api, double floor, const char* target) {
  printBesideFloor(40, what, api, floor, target);
}

// Both statement builders paste this after WHERE, so a further condition is joined with AND and
// the order table must keep the alias o.
constexpr const char* kWaiting = "o.deleted = 0 AND o.status = '待发货'";

// A buyer is told by phone, or by nickname where the phone is blank: two orders with one phone and
// two nicknames count as one buyer. The pieces are summed in a subquery per order, because joining
// the lines would repeat an order in COUNT(1), three times for an order of three lines. COALESCE
// turns the sum into 0 when no order matches. Placeholders in where are bound by the caller.
std::string pickTotalsSql(const std::string& where) {
  return "SELECT COUNT(1), COUNT(DISTINCT CASE WHEN TRIM(o.phone) <> '' THEN o.phone ELSE "
         "o.buyer_nickname END), COALESCE(SUM((SELECT SUM(i.qty) FROM live_order_item i WHERE "
         "i.order_id = o.id)), 0) FROM live_order o WHERE " +
         where;
}
// Gives one row per SKU. Orders are counted DISTINCT because an order may hold the same SKU on two
// lines: quantities 1 and 2 in one order give 3 pieces from 1 order. The LEFT JOIN keeps lines
// whose SKU has no base_sku row and shows their stock as 0.
std::string pickLinesSql(const std::string& where) {
  return "SELECT i.sku_id, i.sku_code, i.product_name, i.spec, SUM(i.qty), COUNT(DISTINCT "
         "i.order_id), COALESCE(k.stock, 0) FROM live_order o JOIN live_order_item i ON "
         "i.order_id = o.id LEFT JOIN base_sku k ON k.id = i.sku_id WHERE " +
         where + " GROUP BY i.sku_id ORDER BY i.product_name, i.spec, i.sku_code";
}
// There is no LIMIT, so the floor reads all waiting orders although the call beside it asks for a
// page of 20. The phone|address column is trimmed on both sides, so stray outer spaces do not set
// two orders of one recipient apart.
constexpr const char* kParcelOrders =
    "SELECT o.id, o.order_no, o.buyer_nickname, o.phone, o.address, o.total_amount, "
    "o.created_at, TRIM(o.phone) || '|' || TRIM(o.address), (SELECT COALESCE(SUM(i.qty), 0) "
    "FROM live_order_item i WHERE i.order_id = o.id) FROM live_order o WHERE o.deleted = 0 AND "
    "o.status = '待发货' ORDER BY o.created_at, o.id";
// The limit is inclusive: an order created exactly at the bound time counts. The condition must
// stay the same as in kOverduePage, or the count and the page would speak of different orders.
constexpr const char* kOverdueCount = "SELECT COUNT(1) FROM live_order o WHERE o.deleted = 0 "
                                      "AND o.status = '待发货' AND o.created_at <= ?";
// Orders created in the same second are sorted by id, which keeps the page stable. The shipment
// subquery takes the record with the highest id, and gives NULL for an order without one; the
// other joins the lines into one text, such as "name spec ×2；name spec ×1".
constexpr const char* kOverduePage =
    "SELECT o.*, (SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；') "
    "FROM live_order_item i WHERE i.order_id = o.id), (SELECT s.express_no FROM ship_record s "
    "WHERE s.order_id = o.id ORDER BY s.id DESC LIMIT 1) FROM live_order o WHERE o.deleted = 0 "
    "AND o.status = '待发货' AND o.created_at <= ? ORDER BY o.created_at, o.id LIMIT 20";

// The statements of one imported row: find the order, look for the number, and (committing)
// write the record and the status.
void directImportRow(cv::Conn& tx, const std::string& orderNo, const std::string& expressNo,
                     bool commit) {
  // The order number must belong to an order that is not deleted, since the next step reads the
  // row straight away. The query that fills importNos picks such orders.
  auto row = tx.queryOne(
      "SELECT id, status, order_no FROM live_order WHERE order_no = ? AND deleted = 0", orderNo);
  const int64_t id = cv::toInt((**row)["id"]);
  // The count is run for its cost alone and its result is dropped, so the insert below goes ahead
  // whatever it finds. The caller therefore has to pass a number not used before.
  CV_IGNORE(tx.queryInt("SELECT COUNT(1) FROM ship_record WHERE order_id = ? AND express_no = ?",
                        id, expressNo));
  // A dry run ends after the two reads and leaves nothing written in the transaction.
  if (!commit) return;
  // One reading of the clock serves the shipment, its creation and the order's update, so the
  // three times agree.
  const std::string at = cv::clock::now();
  CV_IGNORE(tx.exec("INSERT INTO ship_record(order_id, express_company, express_no, ship_time, "
                    "created_at) VALUES(?, ?, ?, ?, ?)",
                    id, "顺丰速运", expressNo, at, at));
  // The status guard leaves an order that is already shipped as it is. The sheet holds such orders
  // too, and a commit run ships the waiting ones, so in a later run this UPDATE finds no row to
  // change while the INSERT still adds a record.
  CV_IGNORE(tx.exec("UPDATE live_order SET status = '已发货', updated_at = ? WHERE id = ? AND "
                    "status = '待发货'",
                    at, id));
}

} // namespace

int main(int argc, char** argv) {
  // Line buffering lets each result show as soon as it is printed, even when the output goes to a
  // pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  const fs::path root = copyIntoDataRoot(source, "packing-bench");
  const fs::path db = root / "Corvanta" / "corvanta.db";

  // Held by pointer so that the program can be destroyed before its folder is removed at the end.
  auto app = std::make_unique<cv::App>();
  httplib::Client api("127.0.0.1", startProgram(*app));
  // The library's default read timeout is a few seconds, which a large import could outlast.
  api.set_read_timeout(std::chrono::seconds(300));
  const httplib::Headers headers = adminHeaders(api);
  // The check of the answer runs inside the timed call, so its cost is part of the API figure.
  auto get = [&](const std::string& path) { return check(api.Get("/api" + path, headers)); };
  auto post = [&](const std::string& path, const cv::Json& body) {
    return check(api.Post("/api" + path, headers, body.dump(), "application/json"));
  };

  // The figures the runs use, read once through a second connection.
  auto m = cv::Manager::Open(db.string());
  auto& conn = **m;
  // Busiest means the most waiting orders, as the pick list covers these, and not the most orders
  // overall.
  const int64_t busiest = *conn.DB().queryInt(
      "SELECT session_id FROM live_order WHERE deleted = 0 AND status = '待发货' GROUP BY "
      "session_id ORDER BY COUNT(1) DESC LIMIT 1");
  // Six days back and today make seven days: on the 10th the range starts on the 4th.
  const std::string weekAgo = cv::clock::daysBeforeToday(6);
  std::vector<std::string> importNos;
  // Shipped orders are taken as well, so the sheet can reach 5,000 rows when fewer orders wait. A
  // smaller database gives a shorter sheet; the line printed below shows the real number. The rows
  // are kept in a named value because a loop directly over the dereferenced temporary would
  // outlive it.
  const cv::Json recent = *conn.DB().queryMaps(
      "SELECT order_no FROM live_order WHERE deleted = 0 AND status IN ('待发货', '已发货') "
      "ORDER BY id DESC LIMIT 5000");
  for (const auto& r : recent)
    importNos.push_back(cv::toStr(r["order_no"]));
  std::vector<int64_t> printIds;
  const cv::Json newest = *conn.DB().queryMaps(
      "SELECT id FROM live_order WHERE deleted = 0 ORDER BY id DESC LIMIT 200");
  for (const auto& r : newest)
    printIds.push_back(cv::toInt(r["id"]));
  const int64_t orders = *conn.DB().queryInt("SELECT COUNT(1) FROM live_order");
  const int64_t waiting = *conn.DB().queryInt(
      "SELECT COUNT(1) FROM live_order WHERE status = '待发货' AND deleted = 0");
  std::printf("orders %lld, waiting %lld, busiest session %lld, import rows %zu\n",
              static_cast<long long>(orders), static_cast<long long>(waiting),
              static_cast<long long>(busiest), importNos.size());

  // Each of the two conditions holds one placeholder, so the totals and the lines statement built
  // from it both take a single bound value.
  const std::string sessionWhere = std::string(kWaiting) + " AND o.session_id = ?";
  const std::string weekWhere = std::string(kWaiting) + " AND o.created_at >= ?";
  print("GET /picklist busiest session",
        medianMs(repeats, [&] { get("/picklist?session_id=" + std::to_string(busiest)); }),
        medianMs(repeats,
                 [&] {
                   CV_IGNORE(conn.DB().queryMaps(pickTotalsSql(sessionWhere), busiest));
                   CV_IGNORE(conn.DB().queryMaps(pickLinesSql(sessionWhere), busiest));
                 }),
        "< 100 ms");
  print("GET /picklist last 7 days", medianMs(repeats, [&] { get("/picklist?start=" + weekAgo); }),
        medianMs(repeats,
                 [&] {
                   // created_at is compared as text, so the day is completed to the same form and
                   // the first day counts from midnight.
                   CV_IGNORE(conn.DB().queryMaps(pickTotalsSql(weekWhere), weekAgo + " 00:00:00"));
                   CV_IGNORE(conn.DB().queryMaps(pickLinesSql(weekWhere), weekAgo + " 00:00:00"));
                 }),
        "< 100 ms");
  print("GET /parcels page 1", medianMs(repeats, [&] { get("/parcels?page=1&pageSize=20"); }),
        medianMs(repeats, [&] { CV_IGNORE(conn.DB().queryMaps(kParcelOrders)); }), "< 100 ms");
  // Worked out once, outside the timed runs. SQLite's datetime returns the form YYYY-MM-DD
  // HH:MM:SS, which sorts as text in time order: at 12:00 on the 3rd the limit is 18:00 on the
  // 1st.
  const std::string warnFrom = cv::toStr(
      (**conn.DB().queryOne("SELECT datetime(?, '-42 hours') AS t", cv::clock::now()))["t"]);
  print("GET /orders?overdue=1",
        medianMs(repeats,
                 [&] { get("/orders?status=%E5%BE%85%E5%8F%91%E8%B4%A7&overdue=1&sort=oldest"); }),
        medianMs(repeats,
                 [&] {
                   CV_IGNORE(conn.DB().queryInt(kOverdueCount, warnFrom));
                   CV_IGNORE(conn.DB().queryMaps(kOverduePage, warnFrom));
                 }),
        "< 100 ms");
  print("POST /orders/print 200 orders",
        medianMs(repeats,
                 [&] {
                   post("/orders/print", {{"ids", printIds}});
                 }),
        medianMs(repeats,
                 [&] {
                   // The floor runs three statements for each order, 600 for 200 orders, against a
                   // single HTTP request on the other side.
                   for (const int64_t id : printIds) {
                     CV_IGNORE(conn.DB().queryOne(
                         "SELECT o.*, (SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' "
                         "|| i.qty, '；') FROM live_order_item i WHERE i.order_id = o.id) FROM "
                         "live_order o WHERE o.id = ? AND o.deleted = 0",
                         id));
                     CV_IGNORE(conn.DB().queryMaps(
                         "SELECT * FROM live_order_item WHERE order_id = ? ORDER BY id", id));
                     CV_IGNORE(conn.DB().queryMaps(
                         "SELECT * FROM ship_record WHERE order_id = ? ORDER BY id", id));
                   }
                 }),
        "< 300 ms");

  // Each commit run imports fresh numbers, so that no run finds the numbers of the last.
  int round = 0;
  // The dash after the round keeps numbers of different rounds apart: without it, round 1 row 12
  // and round 11 row 2 would both end in 112.
  auto sheet = [&](const std::string& prefix) {
    cv::Json rows = cv::Json::array();
    for (size_t i = 0; i < importNos.size(); ++i)
      rows.push_back({{"order_no", importNos[i]},
                      {"express_company", "顺丰速运"},
                      {"express_no", prefix + std::to_string(i)}});
    return rows;
  };
  cv::Json rows;
  // Handed to medianMs apart from the request, so building the sheet is not part of the posted
  // work. It replaces the shared rows, which the request then reads.
  const auto nextSheet = [&] { rows = sheet("BENCH" + std::to_string(++round) + "-"); };
  auto directImport = [&](bool commit) {
    // The round counter is shared with nextSheet, and the differing word in front keeps direct
    // numbers from meeting posted ones.
    const std::string prefix = "DIRECT" + std::to_string(++round) + "-";
    // One transaction spans the whole sheet, so a commit run pays for one commit and not for one
    // per row.
    auto tx = conn.begin();
    for (size_t i = 0; i < importNos.size(); ++i)
      directImportRow(*tx, importNos[i], prefix + std::to_string(i), commit);
    if (commit) CV_IGNORE(tx->commit());
  };
  print("POST /ship/import 5000 rows, dry run",
        medianMs(
            repeats,
            [&] {
              post("/ship/import", {{"rows", rows}, {"dry_run", true}});
            },
            nextSheet),
        medianMs(repeats, [&] { directImport(false); }), "-");
  print("POST /ship/import 5000 rows, commit",
        medianMs(
            repeats,
            [&] {
              post("/ship/import", {{"rows", rows}});
            },
            nextSheet),
        medianMs(repeats, [&] { directImport(true); }), "< 2000 ms");

  // The second connection and the program are both done with the database before the folder
  // holding it is deleted.
  CV_IGNORE(conn.Close());
  app->shutdown();
  app.reset();
  fs::remove_all(root);
  return 0;
}
