// Timing order entry from several client threads, and its writes run directly on a Manager's
// connection, statement for statement: the floor that POST /orders is measured beside.
#pragma once

#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "bench_kit.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "storage/manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct Figures {
  std::vector<double> ms; // one latency per call
  double seconds = 0;
};

struct Summary {
  double median, p99, max, perSecond;
};

inline Summary summary(Figures f) {
  std::sort(f.ms.begin(), f.ms.end());
  const auto at = [&](double q) {
    return f.ms[std::min(f.ms.size() - 1, size_t(q * f.ms.size()))];
  };
  return {at(0.5), at(0.99), f.ms.back(), double(f.ms.size()) / f.seconds};
}

inline void print(const char* what, const Figures& f) {
  const Summary s = summary(f);
  // The longest call shows a stall that the p99 of a few thousand calls hides.
  std::printf("%-62s n=%-6zu median %8.3f ms  p99 %8.3f ms  max %8.1f ms  %9.1f /s\n", what,
              f.ms.size(), s.median, s.p99, s.max, s.perSecond);
}

// Runs `call` n times spread over `threads` threads; each call's latency is kept.
inline Figures measure(int threads, int n, const std::function<void(int thread, int i)>& call) {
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
inline void directOrder(cv::Manager& m, int64_t session, const std::vector<int64_t>& skus, int i,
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
