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

struct Figures {
  std::vector<double> ms; // one latency per call
  double seconds = 0;
};

struct Summary {
  double median, p99, max, perSecond;
};

Summary summary(Figures f) {
  std::sort(f.ms.begin(), f.ms.end());
  const auto at = [&](double q) {
    return f.ms[std::min(f.ms.size() - 1, size_t(q * f.ms.size()))];
  };
  return {at(0.5), at(0.99), f.ms.back(), double(f.ms.size()) / f.seconds};
}

void print(const char* what, const Figures& f) {
  const Summary s = summary(f);
  // The longest call shows a stall that the p99 of a few thousand calls hides.
  std::printf("%-62s n=%-6zu median %8.3f ms  p99 %8.3f ms  max %8.1f ms  %9.1f /s\n", what,
              f.ms.size(), s.median, s.p99, s.max, s.perSecond);
}

// Runs `call` n times spread over `threads` threads; each call's latency is kept.
Figures measure(int threads, int n, const std::function<void(int thread, int i)>& call) {
  Figures f;
  std::mutex mu;
  const auto begin = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<double> mine;
      for (int i = t; i < n; i += threads) {
        const auto s = Clock::now();
        call(t, i);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
      }
      std::lock_guard lock(mu);
      f.ms.insert(f.ms.end(), mine.begin(), mine.end());
    });
  }
  for (auto& th : pool)
    th.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  return f;
}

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

// Where the time of the direct writes goes: milliseconds per step, summed over a run of one
// thread, in the order the steps come.
class Steps {
public:
  void start() { last_ = Clock::now(); }
  void lap(const char* step) {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    auto at =
        std::find_if(sums_.begin(), sums_.end(), [&](const auto& s) { return s.first == step; });
    if (at == sums_.end()) at = sums_.insert(sums_.end(), {step, 0.0});
    at->second += ms;
  }
  void print(int orders) const {
    std::printf("  ms per order:");
    for (const auto& [step, ms] : sums_)
      std::printf("  %s %.3f", step.c_str(), ms / orders);
    std::printf("\n");
  }

private:
  Clock::time_point last_;
  std::vector<std::pair<std::string, double>> sums_;
};

// The writes of order entry, statement for statement, on the program's connection: the order
// transaction, then the log row. `steps` (when given) is told each step as it ends.
void directOrder(cv::Manager& m, int64_t session, const std::vector<int64_t>& skus, int i,
                 Steps* steps) {
  auto lap = [&](const char* step) {
    if (steps) steps->lap(step);
  };
  if (steps) steps->start();
  auto tx = m.begin();
  lap("begin");
  CV_IGNORE(tx->queryOne("SELECT title, anchor_name, platform, status FROM live_session "
                         "WHERE id = ? AND deleted = 0",
                         session));
  std::vector<cv::skus::skuSnapshot> lines;
  for (int64_t id : skus)
    lines.push_back(*cv::skus::loadSku(*tx, id));
  lap("session+SKUs");
  const std::string phone = "199" + std::to_string(50000000 + i);
  const std::string nick = "直连买家" + std::to_string(i);
  const std::string at = cv::clock::now();
  CV_IGNORE(tx->queryOne("SELECT id FROM base_customer WHERE deleted = 0 AND phone = ? "
                         "ORDER BY id LIMIT 1",
                         phone));
  CV_IGNORE(tx->queryOne("SELECT id FROM base_customer WHERE deleted = 0 AND phone = '' AND "
                         "nickname = ? ORDER BY id LIMIT 1",
                         nick));
  const int64_t customer =
      tx->exec("INSERT INTO base_customer(nickname, phone, address, created_at, updated_at) "
               "VALUES(?, ?, ?, ?, ?)",
               nick, phone, "上海市", at, at)
          ->lastInsertId;
  lap("customer");
  const std::string no = cv::nextNo(*tx, "CV", "live_order", "order_no");
  lap("number");
  const int64_t order =
      tx->exec("INSERT INTO live_order(order_no, session_id, session_title, customer_id, "
               "buyer_nickname, phone, address, goods_amount, freight, total_amount, "
               "free_shipping, is_sample, order_type, status, anchor_name, platform, remark, "
               "created_at, updated_at) VALUES(?, ?, '压测场', ?, ?, ?, '上海市', 3000, 0, 3000, "
               "1, 0, '直播订单', '待发货', '压测主播', '抖音', '', ?, ?)",
               no, session, customer, nick, phone, at, at)
          ->lastInsertId;
  lap("order row");
  for (const auto& s : lines) {
    CV_IGNORE(tx->exec("INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, "
                       "sku_code, spec, qty, price, cost_price, amount) VALUES(?, ?, ?, ?, ?, ?, "
                       "1, 1000, ?, 1000)",
                       order, s.ProductID, s.SKUID, s.ProductName, s.SKUCode, s.Spec, s.CostPrice));
    CV_IGNORE(
        cv::stock::adjustStock(*tx, s.SKUID, -1, "订单出库", no, "订单成交自动扣减", "管理员"));
  }
  lap("lines+stock");
  CV_IGNORE(tx->commit());
  lap("commit");
  cv::logAction(m, "管理员", "订单", "新增订单", std::to_string(order),
                no + " 买家 " + nick + " 金额 3000 分");
  lap("log row");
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
