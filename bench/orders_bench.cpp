// Order entry and the order list on a large database: POST /orders (three lines, a new
// customer each time) from 1 and from 8 client threads, on a day without orders and on a day
// that has 8,000 numbers already, each beside the same writes run directly on the program's
// connection (the floor); GET /orders with and without a buyer keyword beside their SQL, and
// the detail of orders old and new.
//
//   orders_bench [source.db] [orders per run]
//
// Each order-entry run has a day of its own (the program's clock is set to a day after the
// data), so "a fresh day" is one. The source database is copied into a temporary folder
// first and never written.
#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "bench_kit.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "order_entry.h"
#include "storage/manager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string percentEncoded(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, char(c)) : std::string(buf);
  }
  return out;
}

constexpr const char* kListCount = "SELECT COUNT(1) FROM live_order o WHERE o.deleted = 0";
constexpr const char* kListCountBuyer =
    "SELECT COUNT(1) FROM live_order o WHERE o.deleted = 0 AND (o.buyer_nickname LIKE ?1 OR "
    "o.phone LIKE ?1 OR o.order_no LIKE ?1)";
constexpr const char* kListPage = R"(
SELECT o.*,
       (SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')
        FROM live_order_item i WHERE i.order_id = o.id) AS items_summary,
       (SELECT s.express_company FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS express_company,
       (SELECT s.express_no FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS express_no,
       (SELECT s.ship_time FROM ship_record s WHERE s.order_id = o.id
        ORDER BY s.id DESC LIMIT 1) AS ship_time
FROM live_order o
WHERE o.deleted = 0 %s
ORDER BY o.id DESC
LIMIT 20 OFFSET 0)";

std::string pageSql(bool buyer) {
  char sql[2048];
  std::snprintf(sql, sizeof sql, kListPage,
                buyer ? "AND (o.buyer_nickname LIKE ?1 OR o.phone LIKE ?1 OR o.order_no LIKE ?1)"
                      : "");
  return sql;
}

// The days of the order-entry runs lie after every day of the data. A numbered day gets 8,000
// numbers first (soft-deleted rows, which still count for the numbering), so that its run
// starts at the 8,001st order of the day.
std::string dayAfterData(int k) {
  char date[32];
  std::snprintf(date, sizeof date, "2031-01-%02d", k);
  return date;
}

void numberDay(cv::Manager& m, const std::string& date) {
  auto tx = m.begin();
  const std::string prefix = "CV" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
  for (int k = 1; k <= 8000; ++k) {
    char no[64];
    std::snprintf(no, sizeof no, "%s%04d", prefix.c_str(), k);
    CV_IGNORE(tx->exec("INSERT INTO live_order(order_no, deleted, created_at) VALUES(?, 1, ?)",
                       std::string(no), date + " 09:00:00"));
  }
  CV_IGNORE(tx->commit());
}

// Order entry from 1 and from 8 clients, on a fresh day and on a numbered one: four runs,
// each on a day of its own, the first on day `first` after the data.
struct EntryRun {
  int threads;
  bool numbered;
  std::string day;
};

std::vector<EntryRun> entryRuns(int first) {
  std::vector<EntryRun> runs;
  for (bool numbered : {false, true})
    for (int threads : {1, 8})
      runs.push_back({threads, numbered, dayAfterData(first + static_cast<int>(runs.size()))});
  return runs;
}

std::string runName(const EntryRun& run) {
  return std::string(run.threads == 1 ? "1 client" : "8 clients") + ", " +
         (run.numbered ? "from the 8,001st of a day" : "a fresh day");
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const int n = argc > 2 ? std::atoi(argv[2]) : 2000;
  const fs::path root = fs::temp_directory_path() / ("orders-bench-" + std::to_string(getpid()));
  const fs::path db = root / "Corvanta" / "corvanta.db";
  fs::create_directories(db.parent_path());
  std::printf("copying %s ...\n", source.c_str());
  fs::copy_file(source, db);
  if (fs::exists(source + "-wal")) fs::copy_file(source + "-wal", db.string() + "-wal");
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  unsetenv("CORVANTA_API_PORT");

  const std::vector<EntryRun> apiRuns = entryRuns(1), directRuns = entryRuns(5);
  // Three SKUs with room for every order of the runs.
  std::vector<int64_t> skus;
  {
    auto m = cv::Manager::Open(db.string());
    if (!m) {
      std::fprintf(stderr, "%s\n", m.error().msg.c_str());
      return 1;
    }
    auto rows = (*m)->DB().queryMaps(
        "SELECT s.id FROM base_sku s JOIN base_product p ON p.id = s.product_id "
        "WHERE s.deleted = 0 AND p.deleted = 0 ORDER BY s.id LIMIT 3");
    for (const auto& r : *rows)
      skus.push_back(cv::toInt(r["id"]));
    CV_IGNORE((*m)->DB().exec("UPDATE base_sku SET stock = stock + 1000000 WHERE id IN (?, ?, ?)",
                              skus[0], skus[1], skus[2]));
    std::printf("orders in the copy: %lld\n",
                static_cast<long long>(*(*m)->DB().queryInt("SELECT COUNT(1) FROM live_order")));
    for (const auto& runs : {apiRuns, directRuns})
      for (const EntryRun& run : runs)
        if (run.numbered) numberDay(**m, run.day);
    CV_IGNORE((*m)->Close());
  }

  auto app = std::make_unique<cv::App>();
  const int port = startProgram(*app);
  httplib::Client admin("127.0.0.1", port);
  admin.set_read_timeout(std::chrono::seconds(120));
  const httplib::Headers headers = adminHeaders(admin);
  const int64_t session = check(admin.Post(
      "/api/sessions", headers, R"({"title":"压测场","anchor_name":"压测主播","platform":"抖音"})",
      "application/json"))["id"];

  // The program prices every anchor's commission in the background after start; the ranking
  // queues behind that, so the runs below measure order entry alone.
  const auto priced = Clock::now();
  check(admin.Get("/api/commission/rank", headers));
  std::printf("start-up commission pricing waited for: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - priced).count());

  std::atomic<int> serial{0};
  auto postOrders = [&](int threads) {
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int t = 0; t < threads; ++t) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
      clients.back()->set_keep_alive(true);
      clients.back()->set_tcp_nodelay(true);
      clients.back()->set_read_timeout(std::chrono::seconds(120));
    }
    return measure(threads, n, [&](int t, int) {
      const int k = serial++;
      cv::Json body = {{"session_id", session},
                       {"buyer_nickname", "压测买家" + std::to_string(k)},
                       {"phone", "198" + std::to_string(10000000 + k)},
                       {"address", "上海市"},
                       {"free_shipping", true},
                       {"items", cv::Json::array()}};
      for (int64_t id : skus)
        body["items"].push_back({{"sku_id", id}, {"qty", 1}, {"price", 1000}});
      check(clients[t]->Post("/api/orders", headers, body.dump(), "application/json"));
    });
  };
  std::vector<Figures> posted;
  for (const EntryRun& run : apiRuns) {
    cv::clock::setFixedNow(run.day + " 10:00:00");
    posted.push_back(postOrders(run.threads));
    print(("POST /orders, " + runName(run)).c_str(), posted.back());
  }
  cv::clock::setFixedNow(std::nullopt);

  // The keyword: the start of the newest buyer's nickname, as a seller would type it.
  const std::string nick =
      check(admin.Get("/api/orders?pageSize=1", headers))["list"][0]["buyer_nickname"];
  const std::string keyword = nick.substr(0, std::min<size_t>(nick.size(), 6));
  const int reads = std::max(20, n / 20);
  print("GET /orders page 1", measure(1, reads, [&](int, int) {
          check(admin.Get("/api/orders?page=1&pageSize=20", headers));
        }));
  print(("GET /orders buyer=" + keyword).c_str(), measure(1, reads, [&](int, int) {
          check(admin.Get("/api/orders?page=1&pageSize=20&buyer=" + percentEncoded(keyword),
                          headers));
        }));
  // Order details spread over the whole history, as a seller opens old and new orders.
  const cv::Json firstPage = check(admin.Get("/api/orders?pageSize=1", headers));
  const int64_t total = firstPage["total"];
  std::vector<int64_t> spread;
  for (int k = 0; k < 20; ++k)
    spread.push_back(
        check(admin.Get("/api/orders?pageSize=1&page=" + std::to_string(1 + (total - 1) * k / 19),
                        headers))["list"][0]["id"]);
  print("GET /orders/:id (detail)", measure(1, reads, [&](int, int i) {
          check(admin.Get("/api/orders/" + std::to_string(spread[i % spread.size()]), headers));
        }));
  app->shutdown();
  app.reset();

  auto m = cv::Manager::Open(db.string());
  auto& conn = **m;
  std::atomic<int> directSerial{0};
  std::vector<Figures> direct;
  for (const EntryRun& run : directRuns) {
    cv::clock::setFixedNow(run.day + " 10:00:00");
    Steps steps;
    Steps* timed = run.threads == 1 ? &steps : nullptr;
    direct.push_back(measure(run.threads, n, [&](int, int) {
      directOrder(conn, session, skus, directSerial++, timed);
    }));
    print(("floor: the same writes directly, " + runName(run)).c_str(), direct.back());
    if (timed) steps.print(n);
  }
  cv::clock::setFixedNow(std::nullopt);
  const std::string like = "%" + keyword + "%";
  print("floor: list count + page, direct", measure(1, reads, [&](int, int) {
          CV_IGNORE(conn.DB().queryInt(kListCount));
          CV_IGNORE(conn.DB().queryMaps(pageSql(false)));
        }));
  print("floor: list count + page with buyer, direct", measure(1, reads, [&](int, int) {
          CV_IGNORE(conn.DB().queryInt(kListCountBuyer, like));
          CV_IGNORE(conn.DB().queryMaps(pageSql(true), like));
        }));
  print("floor: nextNo alone", measure(1, reads, [&](int, int) {
          auto c = conn.DB();
          CV_IGNORE(cv::nextNo(c, "CV", "live_order", "order_no"));
        }));
  CV_IGNORE(conn.Close());
  fs::remove_all(root);
  std::printf("\norder entry (three lines, a new buyer)       POST /orders: /s  median    p99"
              "   direct SQL: /s  median    p99   ratio\n");
  for (size_t k = 0; k < apiRuns.size(); ++k) {
    const Summary api = summary(posted[k]), floor = summary(direct[k]);
    std::printf("%-44s %10.0f %7.2f %6.2f %15.0f %7.2f %6.2f %7.2f\n", runName(apiRuns[k]).c_str(),
                api.perSecond, api.median, api.p99, floor.perSecond, floor.median, floor.p99,
                floor.perSecond / api.perSecond);
  }
  return 0;
}
