// The catalogue lists on a big merchant's data: the product list, the SKU list, the stock
// warnings and the ledger, each over HTTP beside the same SQL run directly on the connection
// (the floor). The data is generated first into a temporary folder: 10,000 products with
// 30,000 SKUs and 2,000,000 ledger rows over one year.
//
//   catalogue_bench [calls per figure]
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
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// generate() inserts these into an empty database and relies on ids being handed out from 1 in
// insertion order, because the ledger rows compute their product and SKU ids instead of reading
// them back. On average a SKU gets about 67 ledger rows, and a day about 5,479.
constexpr int kProducts = 10000;
constexpr int kSkusPerProduct = 3;
constexpr int kFlows = 2000000;

// The figures come by value, so sorting leaves the caller's order alone. A quantile q takes the
// element at index q * size, held to the last one: for 50 calls the median is index 25 and the p99
// index 49, which is the slowest call. There must be at least one figure.
void print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
  std::printf("%-46s n=%-4zu median %8.3f ms  p99 %8.3f ms\n", what, ms.size(), at(0.5), at(0.99));
}

// Times each call on its own and returns the figures in call order, unsorted, since print() needs
// the spread and not just a total.
std::vector<double> measure(int n, const std::function<void()>& call) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto s = Clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
  }
  return ms;
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The catalogue: products with three SKUs each, every tenth SKU at or below its threshold, and
// a ledger whose rows are spread over the SKUs and over the year before 2026-12-20.
void generate(cv::Manager& m) {
  // The fixed seed gives the same data on each run, so figures of different runs can be compared.
  // An added or removed draw shifts all the draws after it.
  std::mt19937 rng(20261220);
  // One transaction holds all the inserts, which saves a commit per row over some two million
  // rows.
  auto tx = m.begin();
  for (int s = 1; s <= 50; ++s)
    CV_IGNORE(tx->exec("INSERT INTO base_supplier(name, phone, created_at, updated_at) "
                       "VALUES(?, ?, '2026-01-01 09:00:00', '2026-01-01 09:00:00')",
                       "供应商" + std::to_string(s), "1380000" + std::to_string(1000 + s)));
  for (int p = 1; p <= kProducts; ++p) {
    // Adding 100000 keeps the number six digits wide, from P2026100001 to P2026110000, so codes
    // sort as text in the order of their ids.
    const std::string code = "P2026" + std::to_string(100000 + p);
    const int64_t warn = rng() % 21;
    CV_IGNORE(tx->exec("INSERT INTO base_product(code, name, category, cost_price, sale_price, "
                       "live_price, warn_stock, supplier_id, status, created_at, updated_at) "
                       "VALUES(?, ?, ?, 1200, 2990, 1990, ?, ?, 1, '2026-01-01 09:00:00', "
                       "'2026-01-01 09:00:00')",
                       code, "商品" + std::to_string(p), "分类" + std::to_string(p % 20), warn,
                       int64_t(p % 50 + 1)));
    for (int k = 1; k <= kSkusPerProduct; ++k) {
      // The SKU's id is (p - 1) * 3 + k, so this condition picks the ids ending in 7, 3,000 in
      // all. They get a stock from 0 up to the threshold itself; the others get 30 to 329, above
      // the highest threshold of 20. For p = 259 and k = 3 the sum is 780, so SKU 777 is low.
      const int64_t stock =
          (p * kSkusPerProduct + k) % 10 == 0 ? rng() % (warn + 1) : 30 + rng() % 300;
      CV_IGNORE(tx->exec("INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, "
                         "stock, created_at, updated_at) VALUES(?, ?, ?, 1200, 1990, ?, "
                         "'2026-01-01 09:00:00', '2026-01-01 09:00:00')",
                         int64_t(p), code + "-" + std::to_string(k), "规格" + std::to_string(k),
                         stock));
    }
  }
  const int64_t skus = int64_t(kProducts) * kSkusPerProduct;
  const auto start = std::chrono::sys_days(std::chrono::year(2025) / 12 / 21);
  for (int i = 0; i < kFlows; ++i) {
    const int64_t sku = int64_t(rng() % skus) + 1;
    // Reverses the numbering of the loops above: SKU 777 gives 776 / 3 + 1 = 259, the product it
    // was inserted under.
    const int64_t product = (sku - 1) / kSkusPerProduct + 1;
    // Rows are appended in time order, as the program writes them.
    const int64_t offset = int64_t(i) * (365LL * 86400) / kFlows;
    // The offset grows by about 15.8 seconds a row and is multiplied out in 64 bits before the
    // division, so nothing is lost to rounding along the way. Row 1,000,000 has offset 15,768,000,
    // which is 182 days and 43,200 seconds: 2026-06-21 12:00:00.
    const std::chrono::year_month_day day{start + std::chrono::days(offset / 86400)};
    const int64_t secs = offset % 86400;
    char at[24];
    // The zero-padded text has a fixed width of 19 characters, so comparing it as text compares
    // the times. The one-day case below depends on that.
    std::snprintf(at, sizeof at, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(day.year()),
                  unsigned(day.month()), unsigned(day.day()), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    // About two rows in three are outgoing. The balances are constants, 10 before and 9 or 11
    // after, and are not derived from the SKU's stock.
    const bool out = rng() % 3 != 0;
    CV_IGNORE(tx->exec("INSERT INTO stock_flow(product_id, sku_id, change_type, direction, qty, "
                       "before_qty, after_qty, source_no, remark, create_time) "
                       "VALUES(?, ?, ?, ?, 1, 10, ?, ?, '', ?)",
                       product, sku, out ? "订单出库" : "采购入库", out ? "out" : "in",
                       int64_t(out ? 9 : 11), "CV" + std::to_string(20260000000 + i),
                       std::string(at)));
  }
  CV_IGNORE(tx->commit());
}

// The statements the endpoints run, written out here as the floor to compare with.
constexpr const char* kProductFrom = R"(
FROM base_product p
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";
// Grouping by product yields at most one row per product, so the join cannot multiply products in
// the count. A product without SKUs gets NULL here, which the condition using k.stock must turn
// into 0.
constexpr const char* kProductStockJoin = R"(
LEFT JOIN (SELECT product_id, SUM(stock) AS stock FROM base_sku WHERE deleted = 0
           GROUP BY product_id) k ON k.product_id = p.id)";
// The stock and SKU counts are subqueries of the column list, so the COUNT statement, built from
// the FROM part alone, does not pay for them.
constexpr const char* kProductColumns = R"(
SELECT p.*, COALESCE(s.name, '') AS supplier_name,
       (SELECT COALESCE(SUM(stock), 0) FROM base_sku WHERE product_id = p.id AND deleted = 0)
         AS stock,
       (SELECT COUNT(1) FROM base_sku WHERE product_id = p.id AND deleted = 0) AS sku_count)";
// This part ends inside its WHERE clause, so further conditions are appended with AND.
// kProductFrom has no WHERE, and its users write their own.
constexpr const char* kSkuFrom = R"(
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
WHERE s.deleted = 0 AND p.deleted = 0)";
constexpr const char* kWarnFrom = R"(
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
LEFT JOIN base_supplier sup ON sup.id = p.supplier_id
WHERE s.deleted = 0 AND p.deleted = 0 AND s.stock <= p.warn_stock)";
// Both joins are LEFT JOINs on an id, so they neither drop nor repeat ledger rows. That is why the
// counts below can read stock_flow alone and still match the page.
constexpr const char* kFlowFrom = R"(
FROM stock_flow f
LEFT JOIN base_sku s ON s.id = f.sku_id
LEFT JOIN base_product p ON p.id = f.product_id
WHERE f.product_id > 0)";

// The statements receive the manager as an argument because the one they run on is opened after
// the cases are built and the program has shut down.
struct Case {
  const char* what;
  std::string path;                      // below /api
  std::function<void(cv::Manager&)> sql; // the same work on the connection
};

} // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as it is printed, also when the output goes to a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int n = argc > 1 ? std::atoi(argv[1]) : 50;
  const fs::path root = fs::temp_directory_path() / ("catalogue-bench-" + std::to_string(getpid()));
  const fs::path db = root / "Corvanta" / "corvanta.db";
  fs::create_directories(db.parent_path());
  {
    // The block ends this manager's life before the program opens the same file.
    auto m = cv::Manager::Open(db.string());
    if (!m) {
      std::fprintf(stderr, "%s\n", m.error().msg.c_str());
      return 1;
    }
    const auto t = Clock::now();
    generate(**m);
    // The rate counts products, SKUs and ledger rows, 2,040,000 together, and leaves out the 50
    // suppliers.
    std::printf("generated %d products, %d SKUs, %d ledger rows in %.1f s (%.0f rows/s)\n",
                kProducts, kProducts * kSkusPerProduct, kFlows, seconds(t),
                (kProducts * (1 + kSkusPerProduct) + kFlows) / seconds(t));
    // Gives the query planner statistics on the filled tables, so it must follow the inserts. It
    // runs after the generation time is printed and is not part of it.
    CV_IGNORE((*m)->DB().exec("ANALYZE"));
    CV_IGNORE((*m)->Close());
  }
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  unsetenv("CORVANTA_API_PORT");
  // Fixes the program's clock to the last day of the generated ledger, so that results do not
  // depend on the day the benchmark is run. It has to be set before the program starts.
  cv::clock::setFixedNow("2026-12-20 10:00:00");

  const std::string like = "%商品77%";
  // Runs what a list needs: the total over the whole filter, then the first 20 rows. Both use the
  // same arguments, and the limit and offset go last because their placeholders end the statement;
  // the keyword case binds {like, like, 20, 0}.
  const auto page = [](cv::Manager& m, const std::string& from, const std::string& columns,
                       const std::string& order, const cv::Params& args) {
    CV_IGNORE(m.DB().queryInt("SELECT COUNT(1)" + from, args));
    cv::Params all = args;
    all.push_back(int64_t{20});
    all.push_back(int64_t{0});
    CV_IGNORE(m.DB().queryMaps(columns + from + order + " LIMIT ? OFFSET ?", all));
  };
  const std::vector<Case> cases = {
      {"GET /products", "/products",
       [&](cv::Manager& m) {
         page(m, std::string(kProductFrom) + " WHERE p.deleted = 0", kProductColumns,
              " ORDER BY p.id DESC", {});
       }},
      {"GET /products?warn=1", "/products?warn=1",
       [&](cv::Manager& m) {
         // At most one of a product's three SKUs is low and the other two hold 30 or more each, so
         // a product's total is at least 60 and none falls to a threshold of 20 or less. The
         // figure is thus the cost of grouping and comparing, with an empty page.
         page(m,
              std::string(kProductFrom) + kProductStockJoin +
                  " WHERE p.deleted = 0 AND COALESCE(k.stock, 0) <= p.warn_stock",
              kProductColumns, " ORDER BY p.id DESC", {});
       }},
      {"GET /products?keyword=商品77", "/products?keyword=%E5%95%86%E5%93%8177",
       [&](cv::Manager& m) {
         // The generated codes never contain the keyword, so the name decides: 77, 770 to 779 and
         // 7700 to 7799 make 111 products.
         page(m,
              std::string(kProductFrom) +
                  " WHERE p.deleted = 0 AND (p.name LIKE ? OR p.code LIKE ?)",
              kProductColumns, " ORDER BY p.id DESC", {like, like});
       }},
      {"GET /skus", "/skus",
       [&](cv::Manager& m) {
         page(m, kSkuFrom, "SELECT s.*, p.name, p.code, p.warn_stock", " ORDER BY s.id DESC", {});
       }},
      {"GET /skus?warn=1", "/skus?warn=1",
       [&](cv::Manager& m) {
         page(m, std::string(kSkuFrom) + " AND s.stock <= p.warn_stock",
              "SELECT s.*, p.name, p.code, p.warn_stock", " ORDER BY s.id DESC", {});
       }},
      {"GET /stock/warn", "/stock/warn",
       [&](cv::Manager& m) {
         page(m, kWarnFrom, "SELECT s.*, p.name, sup.name", " ORDER BY s.stock", {});
         // A comparison yields 0 or 1, so each SUM counts the SKUs that meet it. It reads from
         // kSkuFrom and not kWarnFrom, so it goes through all 30,000 SKUs.
         CV_IGNORE(m.DB().queryOne("SELECT SUM(s.stock <= p.warn_stock), SUM(s.stock = 0), "
                                   "SUM(s.stock < 0)" +
                                   std::string(kSkuFrom)));
       }},
      {"GET /stock/flows", "/stock/flows",
       [&](cv::Manager& m) {
         CV_IGNORE(m.DB().queryInt("SELECT COUNT(1) FROM stock_flow f WHERE f.product_id > 0"));
         CV_IGNORE(m.DB().queryMaps("SELECT f.*, p.name, s.sku_code" + std::string(kFlowFrom) +
                                    " ORDER BY f.id DESC LIMIT 20 OFFSET 0"));
       }},
      {"GET /stock/flows?sku_id=777", "/stock/flows?sku_id=777",
       [&](cv::Manager& m) {
         CV_IGNORE(m.DB().queryInt(
             "SELECT COUNT(1) FROM stock_flow f WHERE f.product_id > 0 AND f.sku_id = 777"));
         CV_IGNORE(m.DB().queryMaps("SELECT f.*, p.name, s.sku_code" + std::string(kFlowFrom) +
                                    " AND f.sku_id = 777 ORDER BY f.id DESC LIMIT 20 OFFSET 0"));
       }},
      {"GET /stock/flows one day", "/stock/flows?start=2026-06-01&end=2026-06-01",
       [&](cv::Manager& m) {
         // Both bounds are inclusive, to the last second of the day; about 5,479 rows fall between
         // them.
         const cv::Params day{std::string("2026-06-01 00:00:00"),
                              std::string("2026-06-01 23:59:59")};
         CV_IGNORE(m.DB().queryInt("SELECT COUNT(1) FROM stock_flow f WHERE f.product_id > 0 AND "
                                   "f.create_time >= ? AND f.create_time <= ?",
                                   day));
         cv::Params all = day;
         CV_IGNORE(m.DB().queryMaps("SELECT f.*, p.name, s.sku_code" + std::string(kFlowFrom) +
                                        " AND f.create_time >= ? AND f.create_time <= ? "
                                        "ORDER BY f.id DESC LIMIT 20 OFFSET 0",
                                    all));
       }},
  };

  auto app = std::make_unique<cv::App>();
  httplib::Client client("127.0.0.1", startProgram(*app));
  client.set_keep_alive(true);
  client.set_read_timeout(std::chrono::seconds(120));
  const httplib::Headers headers = adminHeaders(client);
  // Kept in the order of the cases, so that http[i] is printed beside the floor of cases[i].
  std::vector<std::vector<double>> http;
  for (const auto& c : cases) {
    check(client.Get("/api" + c.path, headers)); // warm the statement cache
    http.push_back(measure(n, [&] { check(client.Get("/api" + c.path, headers)); }));
  }
  // The program is stopped and destroyed before the floor is measured, so its background work does
  // not compete with the direct statements for the file.
  app->shutdown();
  app.reset();

  auto m = cv::Manager::Open(db.string());
  for (size_t i = 0; i < cases.size(); ++i) {
    print(cases[i].what, http[i]);
    print("  floor: the same SQL, direct", measure(n, [&] { cases[i].sql(**m); }));
  }
  CV_IGNORE((*m)->Close());
  fs::remove_all(root);
  return 0;
}
