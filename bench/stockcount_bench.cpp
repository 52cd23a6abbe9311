// The first day and the shelf count on a large database: a 20,000-row catalogue sheet imported
// (dry run, commit, and the same sheet again), a scan into a count, 20,000 counted quantities
// typed in, and the post of a count of 20,000 SKUs, each beside the SQL the same work needs
// run directly on one connection (the floor).
//
//   stockcount_bench [source.db] [repeats]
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

// Takes the API's time before the floor's. Callers often pass two medianMs calls here as
// arguments, and C++ leaves their order of evaluation open, so a pair that must run in a fixed
// order is measured into a variable first.
void print(const char* what, double api, double floor, const char* target) {
  printBesideFloor(44, what, api, floor, target);
}

// A transaction on the benchmark's own connection, or the end of the run.
cv::Transaction begin(cv::Manager& m) {
  auto tx = m.begin();
  // A failed begin ends the whole run with status 1, so callers use the returned transaction
  // without a check.
  if (!tx) {
    std::fprintf(stderr, "begin failed: %s\n", tx.error().msg.c_str());
    std::exit(1);
  }
  // Moved out of the result, so the caller owns the transaction and its scope decides how long it
  // lives.
  return std::move(*tx);
}

// 2,000 products × 2 colours × 5 sizes gives the 20,000 rows. directImport steps by 10 rows per
// product, so a change to the number of colours or sizes must be made there too.
constexpr int kProducts = 2000;
constexpr const char* kColours[] = {"白", "黑"};
constexpr const char* kSizes[] = {"S", "M", "L", "XL", "XXL"};

// 20,000 rows: 2,000 styles in 2 colours × 5 sizes, as the page sends a supplier's sheet.
cv::Json sheetRows() {
  cv::Json rows = cv::Json::array();
  int line = 2;
  // Products are the outer loop, so the ten rows of one product stand together, which directImport
  // relies on. The first row is BN10000 with SKU code BN10000-白S; the last product is BN11999.
  for (int p = 0; p < kProducts; ++p)
    for (const char* colour : kColours)
      for (const char* size : kSizes)
        rows.push_back({{"line", line++},
                        {"商品编码", "BN" + std::to_string(10000 + p)},
                        {"商品名称", "导入测试款" + std::to_string(p)},
                        {"分类", "导入测试"},
                        {"成本价", "25.50"},
                        {"售价", "¥79"},
                        {"直播价", "59.9"},
                        {"颜色", colour},
                        {"尺码", size},
                        {"SKU编码", "BN" + std::to_string(10000 + p) + "-" + colour + size},
                        {"期初库存", "12"}});
  return rows;
}

// The statements the import needs per product and row: find the product and each SKU code,
// and (committing) write the product, its SKUs and their opening rows, a transaction each.
void directImport(cv::Manager& m, const cv::Json& rows, bool commit) {
  // Each step of ten rows is one product: its code and name are read from the first row, the SKU
  // codes from all ten.
  for (size_t i = 0; i < rows.size(); i += 10) {
    auto tx = begin(m);
    const std::string code = cv::toStr(rows[i]["商品编码"]);
    // The result is dropped because only the cost of the lookup counts here.
    CV_IGNORE(tx.queryOne("SELECT id FROM base_product WHERE code = ? AND deleted = 0", code));
    const std::string at = cv::clock::now();
    int64_t productId = 0;
    // The suffix F keeps the floor's codes apart from the sheet's: it writes BN10000F where the
    // API writes BN10000, so the API's commit still has everything to create. The category "floor"
    // likewise keeps these products out of the count taken later over 导入测试. The amounts are the
    // sheet's prices in hundredths: "25.50" is 2550, "¥79" is 7900, "59.9" is 5990.
    if (commit)
      productId = tx.exec("INSERT INTO base_product(code, name, category, unit, cost_price, "
                          "sale_price, live_price, status, created_at, updated_at) VALUES(?, ?, "
                          "?, '件', 2550, 7900, 5990, 1, ?, ?)",
                          code + "F", cv::toStr(rows[i]["商品名称"]), "floor", at, at)
                      ->lastInsertId;
    for (size_t j = i; j < i + 10; ++j) {
      const std::string sku = cv::toStr(rows[j]["SKU编码"]);
      // When committing, this looks for the suffixed code about to be inserted; otherwise for the
      // sheet's own code, which is found once the API has imported the sheet.
      CV_IGNORE(tx.queryOne("SELECT product_id FROM base_sku WHERE sku_code = ? AND deleted = 0",
                            sku + (commit ? "F" : "")));
      if (!commit) continue;
      const int64_t skuId = tx.exec("INSERT INTO base_sku(product_id, sku_code, spec, cost_price, "
                                    "price, stock, created_at, updated_at) VALUES(?, ?, ?, 2550, "
                                    "7900, 12, ?, ?)",
                                    productId, sku + "F", "白/M", at, at)
                                ->lastInsertId;
      // The opening row takes the SKU from 0 to 12, in step with the stock of 12 just inserted.
      CV_IGNORE(tx.exec("INSERT INTO stock_flow(product_id, sku_id, change_type, direction, qty, "
                        "before_qty, after_qty, source_no, operator, remark, create_time) "
                        "VALUES(?, ?, '期初入库', 'in', 12, 0, 12, 'DR', '管理员', '', ?)",
                        productId, skuId, at));
    }
    if (commit) CV_IGNORE(tx.commit());
  }
}

} // namespace

// The steps build on one another and cannot be reordered freely: the dry run comes before the
// commit, the count needs the imported SKUs, and the post needs the quantities typed in by the
// PUT.
int main(int argc, char** argv) {
  // Line buffering lets each result appear as soon as it is printed, also when the output goes to
  // a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path root = copyIntoDataRoot(source, "stockcount-bench");
  // The same file the started program works on, so the direct statements meet the same data as the
  // API.
  const fs::path db = root / "Corvanta" / "corvanta.db";

  auto app = std::make_unique<cv::App>();
  httplib::Client api("127.0.0.1", startProgram(*app));
  // One request can carry 20,000 rows, so its answer may take up to 300 seconds before the client
  // gives up.
  api.set_read_timeout(std::chrono::seconds(300));
  const httplib::Headers headers = adminHeaders(api);
  auto post = [&](const std::string& path, const cv::Json& body) {
    return check(api.Post("/api" + path, headers, body.dump(), "application/json"));
  };
  auto put = [&](const std::string& path, const cv::Json& body) {
    return check(api.Put("/api" + path, headers, body.dump(), "application/json"));
  };

  auto m = cv::Manager::Open(db.string());
  auto& conn = **m;
  // One statement at a time: each holds the connection until its expression ends.
  const int64_t products = *conn.DB().queryInt("SELECT COUNT(1) FROM base_product");
  const int64_t skus = *conn.DB().queryInt("SELECT COUNT(1) FROM base_sku");
  const int64_t flows = *conn.DB().queryInt("SELECT COUNT(1) FROM stock_flow");
  std::printf("products %lld, skus %lld, ledger rows %lld\n", static_cast<long long>(products),
              static_cast<long long>(skus), static_cast<long long>(flows));

  const cv::Json rows = sheetRows();
  print("POST /products/import dry run 20000 rows",
        medianMs(repeats,
                 [&] {
                   post("/products/import", {{"rows", rows}, {"dry_run", true}});
                 }),
        medianMs(repeats, [&] { directImport(conn, rows, false); }), "< 5000 ms");
  cv::Json answer;
  // Run ahead of the API and only once: a second run would insert the same suffixed codes again.
  // Both sides commit, so the API's import meets a database already larger by the floor's rows.
  const double commitFloor = medianMs(1, [&] { directImport(conn, rows, true); });
  print("POST /products/import commit 20000 rows",
        medianMs(1,
                 [&] {
                   answer = post("/products/import", {{"rows", rows}, {"dry_run", false}});
                 }),
        commitFloor, "< 5000 ms");
  std::printf("  created %lld products, %lld SKUs\n",
              static_cast<long long>(answer["products_created"].get<int64_t>()),
              static_cast<long long>(answer["skus_created"].get<int64_t>()));
  // The sheet is already in the database, so the floor is the lookups alone, without any write.
  print("POST /products/import again (no change)",
        medianMs(1,
                 [&] {
                   post("/products/import", {{"rows", rows}, {"dry_run", false}});
                 }),
        medianMs(1, [&] { directImport(conn, rows, false); }), "< 5000 ms");

  // A count over the 20,000 imported SKUs.
  const cv::Json count = post("/stockcounts", {{"scope", "category"}, {"value", "导入测试"}});
  const std::string path = "/stockcounts/" + std::to_string(count["id"].get<int64_t>());
  std::printf("count of %lld SKUs\n", static_cast<long long>(count["sku_count"].get<int64_t>()));
  // Row 12345 belongs to product 1234 (12345 / 10), and its remainder 5 is the sixth variant, 黑 in
  // S, so the code scanned is BN11234-黑S.
  const std::string code = cv::toStr(rows[12345]["SKU编码"]);
  const int64_t countId = count["id"].get<int64_t>();
  // The ledger id the count started from. Rows with a higher id are the moves since then, which
  // the statements below add up per SKU.
  const int64_t startFlow =
      *conn.DB().queryInt("SELECT start_flow_id FROM stock_count WHERE id = ?", countId);
  // A scan is short, so it is repeated ten times as often as the other steps, 50 times by default.
  print("POST /stockcounts/:id/scan",
        medianMs(repeats * 10,
                 [&] {
                   post(path + "/scan", {{"code", code}});
                 }),
        medianMs(repeats * 10,
                 [&] {
                   auto tx = begin(conn);
                   const int64_t sku = *tx.queryInt(
                       "SELECT id FROM base_sku WHERE sku_code = ? AND deleted = 0", code);
                   // A line not yet counted holds NULL, and NULL + 1 would stay NULL; COALESCE
                   // makes the first scan give 1.
                   CV_IGNORE(tx.exec("UPDATE stock_count_line SET counted_qty = "
                                     "COALESCE(counted_qty, 0) + 1 WHERE count_id = ? AND sku_id "
                                     "= ?",
                                     countId, sku));
                   // Reads the line back with its moves since the start: 12 in and 3 out give 9,
                   // and a SKU without moves gives 0.
                   CV_IGNORE(tx.queryOne(
                       "SELECT l.*, s.sku_code, s.spec, p.name, (SELECT COALESCE(SUM(CASE WHEN "
                       "f.direction = 'in' THEN f.qty ELSE -f.qty END), 0) FROM stock_flow f "
                       "WHERE f.sku_id = l.sku_id AND f.id > ?) FROM stock_count_line l JOIN "
                       "base_sku s ON s.id = l.sku_id JOIN base_product p ON p.id = s.product_id "
                       "WHERE l.count_id = ? AND l.sku_id = ?",
                       startFlow, countId, sku));
                   // Committed, unlike the floors of the PUT and the post, so these scans stay in
                   // the count and show in the total printed next.
                   CV_IGNORE(tx.commit());
                 }),
        "< 20 ms");

  std::printf("  counted after the scans: %lld (API and SQL scans alike add 1)\n",
              static_cast<long long>(*conn.DB().queryInt(
                  "SELECT l.counted_qty FROM stock_count_line l JOIN base_sku s ON s.id = "
                  "l.sku_id WHERE l.count_id = ? AND s.sku_code = ?",
                  countId, code)));
  print("GET /stockcounts/:id 20000 lines",
        medianMs(repeats, [&] { check(api.Get("/api" + path, headers)); }),
        medianMs(repeats,
                 [&] {
                   CV_IGNORE(conn.DB().queryMaps(
                       "SELECT l.sku_id, s.sku_code, p.name, p.code, s.spec, l.book_qty, "
                       "l.counted_qty, (SELECT COALESCE(SUM(CASE WHEN f.direction = 'in' THEN "
                       "f.qty ELSE -f.qty END), 0) FROM stock_flow f WHERE f.sku_id = l.sku_id "
                       "AND f.id > ?) FROM stock_count_line l JOIN base_sku s ON s.id = l.sku_id "
                       "JOIN base_product p ON p.id = s.product_id WHERE l.count_id = ? ORDER BY "
                       "l.id",
                       startFlow, countId));
                 }),
        "");
  // Every SKU counted one short, typed in as one sheet.
  const cv::Json lines = *conn.DB().queryMaps(
      "SELECT sku_id, book_qty - 1 AS counted_qty FROM stock_count_line WHERE count_id = ?",
      countId);
  print("PUT /stockcounts/:id/lines 20000 lines",
        medianMs(1,
                 [&] {
                   put(path + "/lines", {{"lines", lines}});
                 }),
        medianMs(1,
                 [&] {
                   // This transaction is never committed, so the quantities the post works on are
                   // those the API wrote. They replace the scanned quantity as well, since the
                   // sheet covers every line of the count.
                   auto tx = begin(conn);
                   for (const auto& l : lines)
                     CV_IGNORE(tx.exec("UPDATE stock_count_line SET counted_qty = ? WHERE "
                                       "count_id = ? AND sku_id = ?",
                                       cv::toInt(l["counted_qty"]), countId,
                                       cv::toInt(l["sku_id"])));
                 }),
        "");
  // The floor of the post: read the lines with their moves, then per line the SKU, its stock,
  // the ledger row and the line, in one transaction, rolled back.
  const double postFloor = medianMs(1, [&] {
    // Measured before the API's post and left uncommitted, so the post still finds the stock, the
    // ledger and the lines as the PUT left them.
    auto tx = begin(conn);
    const cv::Json all = *tx.queryMaps(
        "SELECT l.sku_id, l.book_qty, l.counted_qty, (SELECT COALESCE(SUM(CASE WHEN f.direction "
        "= 'in' THEN f.qty ELSE -f.qty END), 0) FROM stock_flow f WHERE f.sku_id = l.sku_id AND "
        "f.id > ?) AS moved FROM stock_count_line l JOIN base_sku s ON s.id = l.sku_id JOIN "
        "base_product p ON p.id = s.product_id WHERE l.count_id = ? ORDER BY l.id",
        startFlow, countId);
    const std::string at = cv::clock::now();
    for (const auto& l : all) {
      const int64_t sku = cv::toInt(l["sku_id"]);
      CV_IGNORE(tx.queryOne("SELECT s.*, p.name FROM base_sku s JOIN base_product p ON p.id = "
                            "s.product_id WHERE s.id = ? AND s.deleted = 0 AND p.deleted = 0",
                            sku));
      // Each line was counted one below its book quantity, for example 11 for 12, so the
      // correction is a fixed 1 here and in the ledger row below.
      CV_IGNORE(
          tx.exec("UPDATE base_sku SET stock = stock - 1, updated_at = ? WHERE id = ?", at, sku));
      // Product and the quantities before and after are plain zeros: the row is there for the cost
      // of the insert and goes with the rollback.
      CV_IGNORE(tx.exec("INSERT INTO stock_flow(product_id, sku_id, change_type, direction, qty, "
                        "before_qty, after_qty, source_no, operator, remark, create_time) "
                        "VALUES(0, ?, '盘点盘亏', 'out', 1, 0, 0, 'PD', '管理员', '', ?)",
                        sku, at));
      CV_IGNORE(tx.exec("UPDATE stock_count_line SET moved_qty = ?, updated_at = ? WHERE "
                        "count_id = ? AND sku_id = ?",
                        cv::toInt(l["moved"]), at, countId, sku));
    }
  });
  cv::Json posted;
  // Timed once, as posting books the differences into the stock. The PUT filled every line, so no
  // uncounted line is left for "keep" to apply to.
  print("POST /stockcounts/:id/post 20000 SKUs",
        medianMs(1,
                 [&] {
                   posted = post(path + "/post", {{"uncounted", "keep"}});
                 }),
        postFloor, "< 2000 ms");
  // A check on the work timed above: with every line one short and no moves since the start, the
  // loss should equal the number of SKUs and the gain should be 0.
  std::printf("  booked: gain %lld, loss %lld\n",
              static_cast<long long>(posted["gain_qty"].get<int64_t>()),
              static_cast<long long>(posted["loss_qty"].get<int64_t>()));

  // The program is stopped first because its database lies in the folder removed next.
  app->shutdown();
  fs::remove_all(root);
  return 0;
}
