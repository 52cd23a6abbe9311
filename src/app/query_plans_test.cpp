// The plans the speed of the hot screens rests on: every statement a hot request runs is
// explained on a second connection, and none may read a table that grows with the years of
// data from end to end. A walk in the answer's order that stops at the page (a LIMIT and no
// sort of its own) is the one way a plan may pass along such a table.
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <string>

namespace cv::testing {
namespace {

// The tables that grow with every order, shipment and log row, and the kept tables as long
// (the kept sums per day hold a few thousand rows in years and may be read whole).
const std::set<std::string> kGrowingTables = {
    "live_order",    "live_order_item", "ship_record", "sys_log",        "stock_flow",
    "base_customer", "customer_sums",   "order_pairs", "customer_pairs",
};

std::mutex seenMu;
std::set<std::string> seen;

int recordStatement(unsigned, void*, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  std::lock_guard lock(seenMu);
  if (sql) seen.insert(sql);
  return 0;
}

// Run by SQLite on every connection opened while it is registered: the program's among them.
int traceConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, recordStatement, nullptr);
  return SQLITE_OK;
}

using Entry = void (*)();

class QueryPlans : public ApiFixture {
protected:
  void SetUp() override {
    sqlite3_auto_extension(reinterpret_cast<Entry>(traceConnection));
    ApiFixture::SetUp();
    writeSql(dbPath(),
             "INSERT INTO base_customer(id, nickname, phone) VALUES(1, '小熊', '13800001111');"
             "INSERT INTO live_order(id, order_no, buyer_nickname, phone, anchor_name, "
             "customer_id, status, created_at) VALUES(1, 'CV202612200001', '小熊', "
             "'13800001111', '王一', 1, '已发货', '2026-12-20 10:00:00');"
             "INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount) "
             "VALUES(1, 1, 'T恤', 1, 1000);");
  }
  void TearDown() override {
    ApiFixture::TearDown();
    sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(traceConnection));
  }

  // The lines of the plans of the statements `path` runs that read a growing table from end
  // to end, each with its statement.
  std::vector<std::string> scansOf(const std::string& path) {
    {
      std::lock_guard lock(seenMu);
      seen.clear();
    }
    okData(get(path));
    std::set<std::string> statements;
    {
      std::lock_guard lock(seenMu);
      statements.swap(seen);
    }
    std::vector<std::string> scans;
    for (const std::string& sql : statements) {
      // The growing tables under the names the plan gives them (their aliases too).
      std::set<std::string> names;
      static const std::regex named(R"(\b(FROM|JOIN)\s+(\w+)(\s+(AS\s+)?(\w+))?)",
                                    std::regex::icase);
      for (std::sregex_iterator it(sql.begin(), sql.end(), named), end; it != end; ++it) {
        if (!kGrowingTables.contains((*it)[2])) continue;
        names.insert((*it)[2]);
        if ((*it)[5].matched) names.insert((*it)[5]);
      }
      if (names.empty()) continue;
      const Json plan = this->sql("EXPLAIN QUERY PLAN " + sql);
      ++explained_;
      bool sorts = false;
      for (const auto& line : plan)
        sorts = sorts || line["detail"].get<std::string>().starts_with("USE TEMP B-TREE FOR");
      const bool stopsAtPage = !sorts && sql.find("LIMIT") != std::string::npos;
      for (const auto& line : plan) {
        const std::string detail = line["detail"];
        static const std::regex scan(R"(^SCAN (\w+)(.*)$)");
        std::smatch m;
        if (!std::regex_match(detail, m, scan) || !names.contains(m[1].str())) continue;
        if (m[2].str().find("VIRTUAL TABLE") != std::string::npos || stopsAtPage) continue;
        scans.push_back(detail + "\n  in " + sql);
      }
    }
    return scans;
  }

  int explained_ = 0;
};

TEST_F(QueryPlans, HotRequestsNeverScanAGrowingTable) {
  CV_SQLITE_ONLY("SQLite's query plans");
  for (const std::string path : {
           "/orders?page=1&pageSize=20",
           "/orders?page=2&pageSize=20&status=%E5%B7%B2%E5%8F%91%E8%B4%A7", // 已发货
           "/orders?page=1&pageSize=20&status=%E5%B7%B2%E5%8F%91%E8%B4%A7&start=2025-12-20&"
           "end=2025-12-20",
           "/orders?page=1&pageSize=20&start=2026-12-01&end=2026-12-20&sort=oldest",
           "/orders?page=1&pageSize=20&buyer=%E5%B0%8F%E7%86%8A", // 小熊
           "/orders?page=1&pageSize=20&buyer=%E7%86%8A",          // 熊
           "/orders?page=1&pageSize=20&buyer=CV2026",             // trigrams
           "/orders?page=1&pageSize=20&buyer=CV2026&status=%E5%B7%B2%E5%8F%91%E8%B4%A7",
           "/logs?page=1&pageSize=20",
           "/logs?page=1&pageSize=20&keyword=CV202612200001",
           "/shipments?page=1&pageSize=20",
           "/commission/performance?anchor=%E7%8E%8B%E4%B8%80", // 王一
           "/commission/performance?anchor=%E7%8E%8B%E4%B8%80&page=1&pageSize=20",
           "/commission/rank",
           "/customers?page=1&pageSize=20&keyword=%E5%B0%8F%E7%86%8A", // 小熊
           "/customers?page=1&pageSize=20&keyword=138000",             // trigrams
           "/customer/reconcile",
           "/customer/reconcile?start=2026-11-21&end=2026-12-20",
           "/stats/dashboard",
           "/stats/sales",
           "/stats/hot-products",
           "/stats/session-profit?page=1&pageSize=20",
           "/sessions/1/profit",
       }) {
    SCOPED_TRACE(path);
    for (const std::string& scan : scansOf(path))
      ADD_FAILURE() << scan;
  }
  // The statements were seen (and so checked), not missed.
  EXPECT_GT(explained_, 30);
}

} // namespace
} // namespace cv::testing
