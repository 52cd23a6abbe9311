/*
 * Runs the SKU endpoints against a small catalogue and checks their replies together with the SKU,
 * stock flow and log rows. SetUp creates product 1 through the API under a fixed clock, which
 * makes generated codes predictable, and TearDown releases the clock. Ids follow the order of
 * creation: the default SKU is 1 and the first addSku gives 2, and the tests use such ids
 * literally. Where the order of checks matters, a refusal case carries two faults and the expected
 * text tells which is found first.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

// Product 1 "杯子" (code P1, threshold 5) with its default SKU 1 at 3 units.
class SkusApi : public ApiFixture {
protected:
  void SetUp() override {
    // Set before anything is created, so times and generated codes all use this date.
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
    okData(post("/products", {{"name", "杯子"}, {"code", "P1"}, {"warn_stock", 5}, {"stock", 3}}));
  }
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  // Returns the new id and expects success; refusals are posted directly instead.
  int64_t addSku(const Json& body, const std::string& product = "1") {
    return okData(post("/products/" + product + "/skus", body))["id"];
  }
  // Packs three counts into one number to compare before and after: 2 SKUs, 1 flow row and 3 log
  // rows give 20103. The parts stay apart while flow and log rows number below 100 each.
  int64_t writes() {
    return sqlInt("SELECT (SELECT COUNT(1) FROM base_sku) * 10000 + (SELECT COUNT(1) FROM "
                  "stock_flow) * 100 + (SELECT COUNT(1) FROM sys_log WHERE module = '商品')");
  }
};

TEST_F(SkusApi, CreateChecksInOrder) {
  // Sets up what two later cases need: S9 as a code in use, and product 2 as a deleted one.
  addSku({{"sku_code", "S9"}, {"spec", "蓝"}});
  okData(post("/products", {{"name", "旧碗"}, {"code", "OLD"}}));
  okData(del("/products/2"));
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  // A price of -1 under product 0 is answered with the product text, and a stock of -1 with an
  // empty spec with the stock text. " S9 " collides with S9 because the code is trimmed before it
  // is compared.
  const Case cases[] = {
      {"no body", "/products/1/skus", "", "参数格式不正确"},
      {"text for stock", "/products/1/skus", R"({"spec":"红","stock":"1"})", "参数格式不正确"},
      {"product id 0 before prices", "/products/0/skus", R"({"spec":"红","price":-1})",
       "请选择商品"},
      {"id not a number", "/products/x/skus", R"({"spec":"红"})", "请选择商品"},
      {"negative stock before spec", "/products/1/skus", R"({"spec":"","stock":-1})",
       "库存与价格不能为负数"},
      {"negative cost", "/products/1/skus", R"({"spec":"红","cost_price":-1})",
       "库存与价格不能为负数"},
      {"blank spec", "/products/1/skus", R"({"spec":"   "})", "请填写规格名称（如颜色/尺寸）"},
      {"missing product", "/products/99/skus", R"({"spec":"红"})", "商品不存在或已删除"},
      {"deleted product", "/products/2/skus", R"({"spec":"红"})", "商品不存在或已删除"},
      {"code taken", "/products/1/skus", R"({"spec":"红","sku_code":" S9 "})",
       "SKU 编码已存在，请更换"},
  };
  // Taken after the setup above, so only writes by refused requests could change it.
  const int64_t before = writes();
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw(c.path, c.body), c.text) << c.what;
  EXPECT_EQ(writes(), before);
}

// One SKU with all figures and one with only a spec show the numbering, the defaults and when an
// opening row is written.
TEST_F(SkusApi, CreateGeneratesCodesAndWritesTheOpeningRow) {
  const int64_t first =
      addSku({{"spec", " 红色 "}, {"cost_price", 500}, {"price", 990}, {"stock", 4}});
  const int64_t second = addSku({{"spec", "蓝色"}});
  EXPECT_EQ(
      sql("SELECT sku_code, spec, cost_price, price, stock FROM base_sku WHERE id >= " +
          std::to_string(first)),
      Json::parse(
          R"([{"sku_code":"P1-202612200001","spec":" 红色 ","cost_price":500,"price":990,"stock":4},
                            {"sku_code":"P1-202612200002","spec":"蓝色","cost_price":0,"price":0,"stock":0}])"));
  // SKU 1 is left out because SetUp gave it stock. Just SKU 2 remains: its 4 units go from 0 to 4,
  // and SKU 3 with no stock has no row.
  EXPECT_EQ(
      sql("SELECT sku_id, change_type, direction, qty, before_qty, after_qty, source_no, remark "
          "FROM stock_flow WHERE sku_id <> 1"),
      Json::parse(R"([{"sku_id":2,"change_type":"期初入库","direction":"in","qty":4,"before_qty":0,
                "after_qty":4,"source_no":"P1-202612200001","remark":"新建规格初始库存"}])"));
  // The first content has two spaces: one joins code and spec, the other is the spec's own, stored
  // untrimmed.
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE action = '新增SKU'"),
            Json::parse(R"([{"action":"新增SKU","object_id":"2","content":"P1-202612200001  红色 "},
                            {"action":"新增SKU","object_id":"3","content":"P1-202612200002 蓝色"}])"));
  EXPECT_EQ(second, 3);
}

TEST_F(SkusApi, UpdateChecksAndKeepsStock) {
  // A sibling whose code the last refusal case tries to take.
  addSku({{"sku_code", "S2"}, {"spec", "蓝"}});
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  const Case cases[] = {
      {"no body", "/skus/1", "", "参数格式不正确"},
      {"negative price before spec", "/skus/1", R"({"spec":"","price":-1})", "价格不能为负数"},
      {"blank spec", "/skus/1", R"({"spec":" "})", "请填写规格名称"},
      {"missing SKU", "/skus/99", R"({"spec":"红"})", "SKU 不存在或已删除"},
      {"code of a sibling", "/skus/1", R"({"spec":"红","sku_code":"S2"})",
       "SKU 编码已存在，请更换"},
  };
  // The table needs raw bodies, an empty one among them, so the request is sent through the client
  // with its own token.
  const std::string token = login("admin", "580917");
  for (const auto& c : cases) {
    auto res = client().Put("/api" + c.path, {{"X-Token", token}}, c.body, "application/json");
    // Stops the test when there is no response, since the next line dereferences it.
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.what;
  }
  // The body sends no code and a stock of 50; the row must still read P1 and 3 units.
  EXPECT_EQ(okData(put("/skus/1", {{"spec", "大号"}, {"price", 1200}, {"stock", 50}})),
            Json::parse(R"({"message":"SKU 已保存"})"));
  EXPECT_EQ(sql("SELECT sku_code, spec, price, stock FROM base_sku WHERE id = 1"),
            Json::parse(R"([{"sku_code":"P1","spec":"大号","price":1200,"stock":3}])"))
      << "an empty code keeps the current one; stock never changes here";
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改SKU' AND content = 'P1 大号'"),
            1);
}

TEST_F(SkusApi, DeleteNeedsZeroStockAndASibling) {
  // Has 2 units and a sibling, so stock is the one reason to refuse it.
  const int64_t spare = addSku({{"sku_code", "S2"}, {"spec", "蓝"}, {"stock", 2}});
  EXPECT_FAIL(del("/skus/" + std::to_string(spare)), "该 SKU 仍有库存，请先通过出库单处理后再删除");
  // Both SKUs are emptied through the stock endpoint, as an update cannot change stock.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 3}}));
  okData(post("/stock/out", {{"sku_id", spare}, {"qty", 2}}));
  // Two live SKUs remain at this point, so one may go. That leaves the spare as the last, and its
  // deletion below fails though its stock is 0.
  EXPECT_EQ(okData(del("/skus/1")), Json::parse(R"({"message":"SKU 已删除"})"));
  EXPECT_FAIL(del("/skus/1"), "SKU 不存在或已删除");
  EXPECT_FAIL(del("/skus/" + std::to_string(spare)), "商品至少保留一个 SKU，请直接维护默认规格");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '删除SKU' AND content = 'P1'"), 1);
  // The deleted SKU's code is free again, and stock can no longer move on it.
  addSku({{"sku_code", "P1"}, {"spec", "新"}});
  EXPECT_FAIL(post("/stock/in", {{"sku_id", 1}, {"qty", 1}}), "商品 SKU 不存在或已删除");
}

// Three SKUs on two products: P1 with 3 units and S20 with 20 against a threshold of 5, then B1 on
// the second product.
TEST_F(SkusApi, ListComparesEachSkuWithTheThreshold) {
  addSku({{"sku_code", "S20"}, {"spec", "蓝"}, {"stock", 20}});
  okData(post("/products",
              {{"name", "碗"}, {"code", "B1"}, {"category", "餐具"}, {"stock", 1}, {"status", 1}}));
  Json all = okData(get("/skus"));
  EXPECT_EQ(all["total"], 3);
  ASSERT_EQ(all["list"].size(), 3u);
  // Newest first: index 0 is B1, 1 is S20 (20 > 5, no warning) and 2 is P1 (3 <= 5, warning).
  EXPECT_EQ(all["list"][0]["product_name"], "碗");
  EXPECT_EQ(all["list"][0]["category"], "餐具");
  EXPECT_EQ(all["list"][1]["warn"], 0);
  EXPECT_EQ(all["list"][2]["warn"], 1);
  // Returns the codes in row order, so the comparisons below check the sorting too.
  const auto codes = [&](const std::string& query) {
    std::vector<std::string> out;
    const Json page = okData(get("/skus" + query));
    for (const auto& row : page["list"])
      out.push_back(row["sku_code"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(codes("?warn=1&product_id=1"), (V{"P1"}));
  EXPECT_EQ(codes("?keyword=%E8%93%9D"), (V{"S20"})); // 蓝, a spec
  EXPECT_EQ(codes("?keyword=b1"), (V{"B1"})) << "LIKE ignores case";
  EXPECT_EQ(codes("?product_id=2"), (V{"B1"}));

  // Options run the other way round from the list, oldest first within a product: P1 before S20.
  Json options = okData(get("/sku/options?product_id=1"));
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0]["sku_code"], "P1");
  EXPECT_EQ(options[0]["unit"], "件");
  EXPECT_EQ(options[0]["product_status"], 0) << "杯子 was created without a status";
  EXPECT_EQ(okData(get("/sku/options?product_id=2"))[0]["product_status"], 1);
  EXPECT_EQ(okData(get("/sku/options")).size(), 3u) << "a disabled product's SKUs stay on offer";
}

} // namespace
} // namespace cv
