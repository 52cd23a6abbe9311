/*
 * Tests stock changes against a real database file in a temporary directory, with the clock fixed
 * so that stored times can be compared exactly. Each test starts from the same small set of
 * products and SKUs, changes stock through adjustStock inside a transaction, and then reads the
 * SKU and the ledger back through the manager. The refusal tests check both the message and that
 * nothing was written, which depends on a transaction being undone when it is dropped uncommitted.
 */
#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// A bare database with one product "杯子" and SKUs 1 (红色, 3 units), 2 (deleted) and 3 (of a
// deleted product).
class StockAdjust : public ::testing::Test {
protected:
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    auto m = Manager::Open(dir_.path() + "/c.db");
    ASSERT_TRUE(m) << m.error().msg;
    db_ = std::move(*m);
    // SKU 2 is deleted itself, while SKU 3 is live and only its product is deleted, so the two
    // conditions in loadSku are tested apart.
    ASSERT_TRUE(db_->DB().execScript(R"(
      INSERT INTO base_product(id, code, name, unit) VALUES(1, 'P1', '杯子', '个');
      INSERT INTO base_product(id, code, name, deleted) VALUES(2, 'P2', '旧碗', 1);
      INSERT INTO base_sku(id, product_id, sku_code, spec, cost_price, price, stock)
        VALUES(1, 1, 'P1-1', '红色', 800, 1990, 3);
      INSERT INTO base_sku(id, product_id, sku_code, spec, stock, deleted) VALUES(2, 1, 'P1-2', '蓝色', 4, 1);
      INSERT INTO base_sku(id, product_id, sku_code, spec, stock) VALUES(3, 2, 'P2', '默认', 4);)"));
  }
  // Releases the fixed clock so that later tests do not inherit it.
  void TearDown() override { clock::setFixedNow(std::nullopt); }

  // Runs one adjustment in its own transaction and commits it when it succeeds.
  Result<void> adjust(int64_t sku, int64_t change) {
    auto tx = db_->begin();
    if (!tx) return tl::unexpected(tx.error());
    // On an error this returns before the commit, and leaving the function drops the transaction
    // with its writes.
    CV_TRY(stock::adjustStock(*tx, sku, change, "盘盈", "S1", "备注", "管理员"));
    return tx->commit();
  }
  Json flows() {
    return *db_->DB().queryMaps(
        "SELECT product_id, sku_id, change_type, direction, qty, before_qty, "
        "after_qty, source_no, operator, remark, create_time FROM stock_flow");
  }
  int64_t stockOf(int64_t sku) {
    return *db_->DB().queryInt("SELECT stock FROM base_sku WHERE id = ?", sku);
  }

  // Declared before db_ because members are destroyed in reverse order: the database goes first,
  // then its directory.
  testing::TempDir dir_;
  std::unique_ptr<Manager> db_;
};

TEST_F(StockAdjust, LoadSkuSeesOnlyLiveSkusOfLiveProducts) {
  auto conn = db_->DB();
  auto sku = skus::loadSku(conn, 1);
  ASSERT_TRUE(sku) << sku.error().msg;
  EXPECT_EQ(sku->ProductID, 1);
  EXPECT_EQ(sku->SKUCode, "P1-1");
  EXPECT_EQ(sku->Spec, "红色");
  EXPECT_EQ(sku->CostPrice, 800);
  EXPECT_EQ(sku->Price, 1990);
  EXPECT_EQ(sku->Stock, 3);
  EXPECT_EQ(sku->ProductName, "杯子");
  EXPECT_EQ(sku->ProductCode, "P1");
  EXPECT_EQ(sku->Unit, "个");
  // Deleted SKU, deleted product and unknown id give the same text, so callers cannot tell them
  // apart.
  for (int64_t id : {2, 3, 99}) {
    auto missing = skus::loadSku(conn, id);
    ASSERT_FALSE(missing) << id;
    EXPECT_EQ(missing.error().msg, "商品 SKU 不存在或已删除") << id;
  }
}

TEST_F(StockAdjust, ChangesStockAndWritesOneLedgerRow) {
  ASSERT_TRUE(adjust(1, 0));
  EXPECT_EQ(flows(), Json::array()) << "a change of 0 writes nothing";
  ASSERT_TRUE(adjust(1, 2));
  // The stock runs 3 + 2 = 5, then 5 - 5 = 0; reaching exactly zero is allowed.
  ASSERT_TRUE(adjust(1, -5));
  EXPECT_EQ(stockOf(1), 0);
  EXPECT_EQ(flows(), Json::parse(R"([
    {"product_id":1,"sku_id":1,"change_type":"盘盈","direction":"in","qty":2,"before_qty":3,
     "after_qty":5,"source_no":"S1","operator":"管理员","remark":"备注","create_time":"2026-12-20 10:00:00"},
    {"product_id":1,"sku_id":1,"change_type":"盘盈","direction":"out","qty":5,"before_qty":5,
     "after_qty":0,"source_no":"S1","operator":"管理员","remark":"备注","create_time":"2026-12-20 10:00:00"}])"));
  EXPECT_EQ(*db_->DB().queryOne("SELECT updated_at FROM base_sku WHERE id = 1"),
            Json::parse(R"({"updated_at":"2026-12-20 10:00:00"})"));
}

TEST_F(StockAdjust, RefusalsWriteNothing) {
  struct Case {
    int64_t sku, change;
    const char* text;
  };
  // The first case misses by one, 3 - 4 = -1; the others are refused by loadSku before any
  // arithmetic.
  const Case cases[] = {
      {1, -4, "库存不足：杯子 红色 当前库存 3，本次需要 4"},
      {2, 1, "商品 SKU 不存在或已删除"},
      {3, -1, "商品 SKU 不存在或已删除"},
      {99, 1, "商品 SKU 不存在或已删除"},
  };
  for (const auto& c : cases) {
    auto r = adjust(c.sku, c.change);
    ASSERT_FALSE(r) << c.sku;
    EXPECT_EQ(r.error().msg, c.text);
  }
  EXPECT_EQ(stockOf(1), 3);
  EXPECT_EQ(flows(), Json::array());
}

TEST_F(StockAdjust, AFailureLaterInTheTransactionUndoesEarlierChanges) {
  {
    auto tx = db_->begin();
    ASSERT_TRUE(tx);
    // Succeeds inside the transaction and leaves 1 of 3 units, so the second call asks for 2 with
    // only 1 there.
    ASSERT_TRUE(stock::adjustStock(*tx, 1, -2, "订单出库", "CV1", "", "管理员"));
    auto second = stock::adjustStock(*tx, 1, -2, "订单出库", "CV1", "", "管理员");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().msg, "库存不足：杯子 红色 当前库存 1，本次需要 2")
        << "the second line sees the first line's change";
  } // dropped without commit
  // Back at 3, not 1: the first adjustment had succeeded but was never committed.
  EXPECT_EQ(stockOf(1), 3);
  EXPECT_EQ(flows(), Json::array());
}

} // namespace
} // namespace cv
