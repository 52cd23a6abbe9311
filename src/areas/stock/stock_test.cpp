/*
 * Drives the stock routes over HTTP, from request checks through the ledger to the operation log,
 * the lists and the warnings. The fixture starts each test with a fixed clock and one product
 * whose opening stock already has a ledger row, so expected counts and ids include that row. Goods
 * move through the API where the routes allow it. States the API won't produce, such as negative
 * stock, are written straight into the database file.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <atomic>
#include <httplib.h>
#include <thread>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

// Product 1 "杯子" (threshold 5) with its default SKU 1 ("默认", 3 units).
class StockApi : public ApiFixture {
protected:
  void SetUp() override {
    // Set before the product is created, so its opening row is dated 2026-12-20, which the date
    // filter test relies on.
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
    okData(post("/products", {{"name", "杯子"}, {"code", "P1"}, {"warn_stock", 5}, {"stock", 3}}));
  }
  void TearDown() override {
    // The base fixture is taken down before the clock is released, so the time stays fixed until
    // it has finished.
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  int64_t stockOf(int64_t sku) {
    return sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku));
  }
};

TEST_F(StockApi, ChangesCheckInOrderAndWriteNothingWhenRefused) {
  // Becomes SKU 2 and is then deleted, which gives the deleted SKU case its target.
  okData(post("/products/1/skus", {{"sku_code", "GONE"}, {"spec", "旧"}}));
  okData(del("/skus/2"));
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  // Each body breaks one rule, except the one with neither SKU nor a valid quantity, which pins
  // the order of the checks. The shortage case passes every request check and fails only in
  // `adjustStock`.
  const Case cases[] = {
      {"no body", "/stock/in", "", "参数格式不正确"},
      {"text for qty", "/stock/out", R"({"sku_id":1,"qty":"2"})", "参数格式不正确"},
      {"no SKU before qty", "/stock/in", R"({"qty":0})", "请选择商品规格"},
      {"zero qty", "/stock/in", R"({"sku_id":1,"qty":0})", "数量必须大于 0"},
      {"negative qty", "/stock/out", R"({"sku_id":1,"qty":-2})", "数量必须大于 0"},
      {"out type for in", "/stock/in", R"({"sku_id":1,"qty":1,"type":"盘亏"})", "变动类型不正确"},
      {"in type for out", "/stock/out", R"({"sku_id":1,"qty":1,"type":"采购入库"})",
       "变动类型不正确"},
      {"order type by hand", "/stock/in", R"({"sku_id":1,"qty":1,"type":"订单取消回库"})",
       "变动类型不正确"},
      {"deleted SKU", "/stock/in", R"({"sku_id":2,"qty":1})", "商品 SKU 不存在或已删除"},
      {"missing SKU", "/stock/out", R"({"sku_id":99,"qty":1})", "商品 SKU 不存在或已删除"},
      {"shortage", "/stock/out", R"({"sku_id":1,"qty":5})",
       "库存不足：杯子 默认 当前库存 3，本次需要 5"},
  };
  // Counted beforehand because the setup has already written rows; the test needs the number to
  // stay the same, not to be zero.
  const int64_t flows = sqlInt("SELECT COUNT(1) FROM stock_flow");
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw(c.path, c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), flows);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '库存'"), 0);
  EXPECT_EQ(stockOf(1), 3);
}

TEST_F(StockApi, InAndOutWriteLedgerRowsWithDefaultTypes) {
  EXPECT_EQ(okData(post("/stock/in",
                        {{"sku_id", 1}, {"qty", 20}, {"source_no", "CG01"}, {"remark", "到货"}})),
            Json::parse(R"({"message":"库存变更成功"})"));
  // 3 + 20 = 23, so this takes exactly everything and must pass. It names no type and gets the
  // default one for stock-out.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 23}}));
  okData(post("/stock/in", {{"sku_id", 1}, {"qty", 1}, {"type", "盘盈"}}));
  // Row 1 is the opening stock from the setup, so the rows under test start at id 2.
  EXPECT_EQ(sql("SELECT change_type, direction, qty, before_qty, after_qty, source_no, remark "
                "FROM stock_flow WHERE id > 1"),
            Json::parse(R"([
      {"change_type":"采购入库","direction":"in","qty":20,"before_qty":3,"after_qty":23,"source_no":"CG01","remark":"到货"},
      {"change_type":"发货出库","direction":"out","qty":23,"before_qty":23,"after_qty":0,"source_no":"","remark":""},
      {"change_type":"盘盈","direction":"in","qty":1,"before_qty":0,"after_qty":1,"source_no":"","remark":""}])"));
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '库存'"),
            Json::parse(R"([{"action":"库存入库","object_id":"1","content":"采购入库 数量 20"},
                            {"action":"库存出库","object_id":"1","content":"发货出库 数量 23"},
                            {"action":"库存入库","object_id":"1","content":"盘盈 数量 1"}])"));
  EXPECT_EQ(stockOf(1), 1);
}

// Many stock-outs at once: each reads, checks and writes inside its transaction, so exactly as
// many pass as the stock covers, and the ledger chains without gaps.
TEST_F(StockApi, ConcurrentStockOutsNeverOversell) {
  okData(post("/stock/in", {{"sku_id", 1}, {"qty", 47}})); // 50 units
  // One login before the threads start; they all send the same token.
  const std::string token = login("admin", "580917");
  std::atomic<int> passed{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&] {
      // Each thread has its own client, so the requests really overlap instead of waiting for each
      // other on a shared one.
      httplib::Client c("127.0.0.1", port());
      c.set_read_timeout(120, 0); // requests queue for the one connection; allow a loaded machine
      auto res = c.Post("/api/stock/out", {{"X-Token", token}}, R"({"sku_id":1,"qty":3})",
                        "application/json");
      // A request without a response adds to neither counter, so the exact totals below would show
      // it.
      if (!res) return;
      Json env = Json::parse(res->body);
      // A refusal counts only when it names 2 units left. That is the one stock level at which 3
      // units can fail, since 50 goes down in steps of 3 to 2.
      if (env["code"] == 0)
        ++passed;
      else if (toStr(env["msg"]).starts_with("库存不足：杯子 默认 当前库存 2，本次需要 3"))
        ++refused;
    });
  }
  // All threads must end before the counters and the database are read.
  for (auto& t : threads)
    t.join();
  // 50 / 3 gives 16 full withdrawals and leaves 2, so 24 - 16 = 8 requests are refused.
  EXPECT_EQ(passed.load(), 16);
  EXPECT_EQ(refused.load(), 8);
  EXPECT_EQ(stockOf(1), 2);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE direction = 'out'"), 16);
  // Pairs each row with the one of the next id and counts the pairs where the stock before differs
  // from the stock after the previous row. One SKU holds all the rows, so any such pair would mean
  // two changes started from the same stock.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow a JOIN stock_flow b ON b.id = a.id + 1 "
                   "WHERE b.before_qty <> a.after_qty"),
            0);
}

TEST_F(StockApi, FlowListFiltersAndKeepsNamesOfDeletedSkus) {
  okData(post("/stock/in", {{"sku_id", 1}, {"qty", 2}, {"source_no", "CG-77"}}));
  // Exactly midnight, the first moment that a range ending on 2026-12-20 must leave out.
  clock::setFixedNow("2026-12-21 00:00:00");
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 5}, {"type", "盘亏"}}));
  // A row with product id 0 can't come from the routes, so it is inserted directly. It dates from
  // the 20th and would show up in the date filter if the list let it through.
  testing::writeSql(dbPath(),
                    "INSERT INTO stock_flow(product_id, sku_id, change_type, create_time) "
                    "VALUES(0, 1, '盘盈', '2026-12-20 12:00:00')");
  // Deleted before any list is read, so the names checked below are those of a deleted product.
  okData(del("/products/1"));

  Json all = okData(get("/stock/flows"));
  EXPECT_EQ(all["total"], 3) << "rows without a product are left out";
  ASSERT_EQ(all["list"].size(), 3u);
  EXPECT_EQ(all["list"][0]["change_type"], "盘亏");
  EXPECT_EQ(all["list"][0]["product_name"], "杯子");
  EXPECT_EQ(all["list"][0]["sku_code"], "P1");
  EXPECT_EQ(all["list"][0]["spec"], "默认");
  // The ledger's 12 columns plus the four names and codes from the joins.
  EXPECT_EQ(all["list"][0].size(), 16u);

  // Returns the change types in list order, so each check covers both the filter and newest first.
  // It also holds the reported total against the rows received, which works while they fit on one
  // page.
  const auto types = [&](const std::string& query) {
    Json page = okData(get("/stock/flows" + query));
    std::vector<std::string> out;
    for (const auto& row : page["list"])
      out.push_back(row["change_type"]);
    EXPECT_EQ(page["total"], out.size()) << query;
    return out;
  };
  using V = std::vector<std::string>;
  // The bare end date covers its whole day: the rows from 10:00 are in, the one from midnight of
  // the 21st is not.
  EXPECT_EQ(types("?start=2026-12-20&end=2026-12-20"), (V{"采购入库", "期初入库"}));
  EXPECT_EQ(types("?start=2026-12-21"), (V{"盘亏"}));
  EXPECT_EQ(types("?direction=out"), (V{"盘亏"}));
  EXPECT_EQ(types("?change_type=%E6%9C%9F%E5%88%9D%E5%85%A5%E5%BA%93"), (V{"期初入库"}));
  // A part of the source number is enough, and case doesn't matter: "cg-7" finds "CG-77".
  EXPECT_EQ(types("?keyword=cg-7"), (V{"采购入库"}));
  EXPECT_EQ(types("?keyword=%E6%9D%AF&sku_id=1&product_id=1"), (V{"盘亏", "采购入库", "期初入库"}));
  EXPECT_EQ(types("?sku_id=2"), V{});
}

TEST_F(StockApi, WarningsListLowSkusWithOverallCounts) {
  okData(post("/suppliers", {{"name", "义乌工厂"}}));
  okData(post("/products",
              {{"name", "碗"}, {"code", "B1"}, {"category", "餐具"}, {"supplier_id", 1}}));
  // 9 units are above the product's threshold of 5, so this SKU must stay out of the list and the
  // warning count.
  okData(post("/products/1/skus", {{"sku_code", "P1-2"}, {"spec", "大"}, {"stock", 9}}));
  okData(post("/products", {{"name", "盘"}, {"code", "D1"}, {"warn_stock", 2}, {"stock", 1}}));
  // `adjustStock` refuses to go below zero, so the negative stock is written directly.
  testing::writeSql(dbPath(), "UPDATE base_sku SET stock = -1 WHERE sku_code = 'D1'");

  Json data = okData(get("/stock/warn"));
  EXPECT_EQ(data["total"], 3);
  EXPECT_EQ(data["warn_count"], 3);
  EXPECT_EQ(data["zero_count"], 1);
  EXPECT_EQ(data["negative_count"], 1);
  ASSERT_EQ(data["list"].size(), 3u);
  // Lowest stock first: -1 for D1, 0 for B1, 3 for P1.
  EXPECT_EQ(data["list"][0]["sku_code"], "D1");
  EXPECT_EQ(data["list"][0]["negative"], 1);
  EXPECT_EQ(data["list"][1]["sku_code"], "B1");
  EXPECT_EQ(data["list"][1]["zero"], 1);
  EXPECT_EQ(data["list"][1]["supplier_name"], "义乌工厂");
  EXPECT_EQ(data["list"][1]["category"], "餐具");
  EXPECT_EQ(data["list"][2]["sku_code"], "P1");

  Json filtered = okData(get("/stock/warn?category=%E9%A4%90%E5%85%B7&keyword=b"));
  EXPECT_EQ(filtered["total"], 1);
  EXPECT_EQ(filtered["warn_count"], 3) << "the counts ignore the filters";
}

TEST_F(StockApi, StockPastTheLimitIsRefusedAsSuchNotAsAShortage) {
  struct Case {
    const char* what;
    int64_t stock;
    std::string body;
    const char* text;
  };
  // Each case stops at a different guard: the quantity check before any stock is read, the stock
  // limit (999999999 + 5 = 1000000004), and the overflow check, where the sum doesn't fit in 64
  // bits.
  const Case cases[] = {
      {"a quantity past a million", 3, R"({"sku_id":1,"qty":1000001})", "数量不能超过 1000000"},
      {"stock past a billion", 999999999, R"({"sku_id":1,"qty":5})",
       "库存超出上限：杯子 默认 库存不能超过 1000000000"},
      {"a sum past 2^63 from an older file", INT64_MAX - 1, R"({"sku_id":1,"qty":5})",
       "库存超出可计算范围"},
  };
  for (const auto& c : cases) {
    // Sets the starting stock directly, as the routes would refuse to build up such a figure.
    testing::writeSql(dbPath(),
                      "UPDATE base_sku SET stock = " + std::to_string(c.stock) + " WHERE id = 1");
    EXPECT_FAIL(postRaw("/stock/in", c.body), c.text) << c.what;
    EXPECT_EQ(stockOf(1), c.stock) << c.what;
  }
}

} // namespace
} // namespace cv
