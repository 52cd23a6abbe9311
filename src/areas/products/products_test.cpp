/*
 * Exercises the product endpoints through the test API and compares both the replies and the rows
 * left in the database. Every test runs at the pinned time 2026-12-20 10:00:00, which fixes
 * timestamps and generated codes. Several tests name ids such as 1 or 3 outright, so they depend
 * on tables that start without products and on the order in which rows are created.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

class ProductsApi : public ApiFixture {
protected:
  void SetUp() override {
    // Pinned before the base set-up, so whatever that set-up stamps through the clock carries the
    // same time.
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
  }
  void TearDown() override {
    ApiFixture::TearDown();
    // Releases the pinned time, which would otherwise carry over into tests that run later in the
    // same process.
    clock::setFixedNow(std::nullopt);
  }
  // Creates a product from `body` (the name "杯子" unless given) and returns its id.
  int64_t create(Json body) {
    if (!body.contains("name")) body["name"] = "杯子";
    return okData(post("/products", body))["id"];
  }
  // Packs four row counts into one number, so a single comparison notices a change in each of
  // them. One product, two SKUs, no ledger rows and one log row give 1020001; the lower three
  // counts must stay below 100 to keep their places.
  int64_t counts() {
    return sqlInt("SELECT (SELECT COUNT(1) FROM base_product) * 1000000 + (SELECT COUNT(1) FROM "
                  "base_sku) * 10000 + (SELECT COUNT(1) FROM stock_flow) * 100 + (SELECT COUNT(1) "
                  "FROM sys_log WHERE module = '商品')");
  }
};

TEST_F(ProductsApi, CreateChecksInOrderAndWritesNothingWhenRefused) {
  create({{"code", "A1"}});
  // Gives SKU-9 to a SKU while no product has it, which the last case needs to get past the
  // product code check.
  okData(post("/products/1/skus", {{"sku_code", "SKU-9"}, {"spec", "蓝色"}}));
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // Wrong types fail while the body is decoded, before any rule is applied. Bodies that break two
  // rules at once show which one is tested first.
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"text for a price", R"({"name":"碗","cost_price":"12"})", "参数格式不正确"},
      {"fraction for stock", R"({"name":"碗","stock":1.5})", "参数格式不正确"},
      {"blank name before stock", R"({"name":"  ","stock":-1})", "请填写商品名称"},
      {"stock before prices", R"({"name":"碗","stock":-1,"cost_price":-1})", "初始库存不能为负数"},
      {"cost", R"({"name":"碗","cost_price":-1})", "价格与预警值不能为负数"},
      {"sale", R"({"name":"碗","sale_price":-1})", "价格与预警值不能为负数"},
      {"live", R"({"name":"碗","live_price":-1})", "价格与预警值不能为负数"},
      {"threshold", R"({"name":"碗","warn_stock":-1})", "价格与预警值不能为负数"},
      {"code taken (trimmed)", R"({"name":"碗","code":" A1 "})", "商品编码已存在，请更换"},
      {"code of a live SKU", R"({"name":"碗","code":"SKU-9","stock":3})",
       "创建默认 SKU 失败：UNIQUE constraint failed: base_sku.sku_code"},
  };
  // Taken after the seeding. The last case fails only after its product was inserted, so an equal
  // count also proves the rollback.
  const int64_t before = counts();
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/products", c.body), c.text) << c.what;
  EXPECT_EQ(counts(), before);
}

TEST_F(ProductsApi, CreateWritesDefaultSkuOpeningStockAndLog) {
  // Each odd value has its counterpart below: the blanks around the name go, status 5 becomes 1,
  // the empty unit gets the default, and the missing code is generated from the pinned day.
  const int64_t id = create({{"name", " 保温杯 "},
                             {"cost_price", 800},
                             {"sale_price", 2990},
                             {"live_price", 1990},
                             {"status", 5},
                             {"stock", 5},
                             {"unit", ""}});
  EXPECT_EQ(sql("SELECT code, name, unit, status, created_at, updated_at FROM base_product"),
            Json::parse(R"([{"code":"P202612200001","name":"保温杯","unit":"件","status":1,
                "created_at":"2026-12-20 10:00:00","updated_at":"2026-12-20 10:00:00"}])"));
  // The SKU sells at the live price of 1990, not the everyday 2990, and shares the product's code.
  EXPECT_EQ(sql("SELECT product_id, sku_code, spec, cost_price, price, stock FROM base_sku"),
            Json::parse(R"([{"product_id":1,"sku_code":"P202612200001","spec":"默认",
                "cost_price":800,"price":1990,"stock":5}])"));
  EXPECT_EQ(sql("SELECT product_id, sku_id, change_type, direction, qty, before_qty, after_qty, "
                "source_no, operator, remark, create_time FROM stock_flow"),
            Json::parse(R"([{"product_id":1,"sku_id":1,"change_type":"期初入库","direction":"in",
                "qty":5,"before_qty":0,"after_qty":5,"source_no":"P202612200001","operator":"管理员",
                "remark":"商品建档初始库存","create_time":"2026-12-20 10:00:00"}])"));
  EXPECT_EQ(sql("SELECT module, action, object_id, content FROM sys_log WHERE module = '商品'"),
            Json::parse(R"([{"module":"商品","action":"新增商品","object_id":"1",
                "content":"P202612200001 保温杯"}])"));
  EXPECT_EQ(id, 1);

  // No opening row without stock; the everyday price stands in for a live price of 0.
  const int64_t second = create({{"sale_price", 1500}});
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 1);
  EXPECT_EQ(sqlInt("SELECT price FROM base_sku WHERE product_id = " + std::to_string(second)),
            1500);
}

TEST_F(ProductsApi, GeneratedCodesContinueAfterDeletedOnes) {
  // Written directly to the database to get a deleted product and one from the day before. The
  // deleted 0007 still counts, so the next number is 0008; yesterday's 0042 does not.
  testing::writeSql(dbPath(), "INSERT INTO base_product(code, name, deleted) VALUES"
                              "('P202612200007', '旧', 1), ('P202612190042', '昨天', 0)");
  const int64_t id = create({});
  EXPECT_EQ(sql("SELECT code FROM base_product WHERE id = " + std::to_string(id)),
            Json::parse(R"([{"code":"P202612200008"}])"));
  // A deleted product's code is free again.
  okData(post("/products", {{"name", "新"}, {"code", "P202612200007"}}));
}

TEST_F(ProductsApi, ListComputesStockOverLiveSkusAndFilters) {
  okData(post("/suppliers", {{"name", "义乌工厂"}}));
  // Ends up exactly on its threshold: 4 units on the default SKU and 6 on the blue one make 10.
  const int64_t cup = create({{"name", "保温杯"},
                              {"code", "C1"},
                              {"status", 1},
                              {"category", "杯具"},
                              {"warn_stock", 10},
                              {"stock", 4},
                              {"supplier_id", 1}});
  okData(post("/products/" + std::to_string(cup) + "/skus", {{"spec", "蓝"}, {"stock", 6}}));
  // Added and deleted again, so that the SKU count of 2 below shows that deleted SKUs are left
  // out.
  const int64_t gone =
      okData(post("/products/" + std::to_string(cup) + "/skus", {{"spec", "旧"}}))["id"];
  okData(del("/skus/" + std::to_string(gone)));
  create({{"name", "空碗"},
          {"code", "B1"},
          {"category", "碗"},
          {"status", 0}}); // threshold 0, stock 0
  // One unit above its threshold, so it must not warn; no supplier 9 exists.
  create({{"name", "茶盘"},
          {"code", "T1"},
          {"warn_stock", 5},
          {"stock", 6},
          {"supplier_id", 9},
          {"status", 1}});

  Json page = okData(get("/products"));
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["pageSize"], 20);
  ASSERT_EQ(page["list"].size(), 3u);
  // The list runs newest first, so the cup, created first, stands last.
  const Json& first = page["list"][2];
  EXPECT_EQ(first["name"], "保温杯");
  EXPECT_EQ(first["stock"], 10);
  EXPECT_EQ(first["sku_count"], 2);
  EXPECT_EQ(first["warn"], 1) << "10 units against a threshold of 10";
  EXPECT_EQ(first["supplier_name"], "义乌工厂");
  EXPECT_EQ(page["list"][0]["supplier_name"], "") << "an unknown supplier shows as empty";

  // Returns the names in list order, so the comparisons below check the sorting as well.
  const auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    const Json page = okData(get("/products" + query));
    for (const auto& row : page["list"])
      out.push_back(row["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  // The bowl is included because its stock of 0 meets a threshold of 0.
  EXPECT_EQ(names("?warn=1"), (V{"空碗", "保温杯"}));
  // The blanks around the keyword are trimmed, and C1 is found through the code, as no name
  // contains it.
  EXPECT_EQ(names("?keyword=%20C1%20"), (V{"保温杯"}));
  EXPECT_EQ(names("?keyword=%E7%9B%98"), (V{"茶盘"})); // 盘
  EXPECT_EQ(names("?category=%E7%A2%97"), (V{"空碗"}));
  EXPECT_EQ(names("?status=0"), (V{"空碗"}));
  // Three products at two per page leave only the oldest on page 2.
  EXPECT_EQ(names("?page=2&pageSize=2"), (V{"保温杯"}));
  // The tray has no category, and the empty text is not offered.
  EXPECT_EQ(okData(get("/product/categories")), Json::parse(R"(["杯具","碗"])"));
  Json options = okData(get("/product/options"));
  ASSERT_EQ(options.size(), 3u);
  // Seven is the number of columns in kSelectOptions.
  EXPECT_EQ(options[0].size(), 7u);
}

TEST_F(ProductsApi, UpdateChecksAndCopiesToTheOnlySku) {
  const int64_t id = create({{"code", "A1"}, {"live_price", 2500}, {"stock", 3}});
  create({{"name", "碗"}, {"code", "B1"}});
  const std::string path = "/products/" + std::to_string(id);
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  // An id that isn't a number gets the same answer as one that doesn't exist.
  const Case cases[] = {
      {"no body", path, "", "参数格式不正确"},
      {"blank name", path, R"({"name":" "})", "请填写商品名称"},
      {"negative threshold", path, R"({"name":"杯","warn_stock":-1})", "价格与预警值不能为负数"},
      {"missing product", "/products/99", R"({"name":"杯"})", "商品不存在或已删除"},
      {"id not a number", "/products/x", R"({"name":"杯"})", "商品不存在或已删除"},
      {"code of another product", path, R"({"name":"杯","code":"B1"})", "商品编码已存在，请更换"},
  };
  for (const auto& c : cases) {
    // Sent through the client directly so that the body can be truly empty, which a Json value
    // can't express; path prefix and token must then be added by hand.
    auto res = client().Put("/api" + c.path, {{"X-Token", login("admin", "580917")}}, c.body,
                            "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.what;
  }

  // Without a code the product keeps A1. Stock 99 is ignored, status 3 becomes 1, and the live
  // price of 0 lets the SKU take the everyday 1990.
  Json edit = {{"name", "新杯"},     {"cost_price", 700}, {"live_price", 0},
               {"sale_price", 1990}, {"stock", 99},       {"status", 3}};
  EXPECT_EQ(okData(put(path, edit)), Json::parse(R"({"message":"商品已保存"})"));
  EXPECT_EQ(sql("SELECT code, name, status FROM base_product WHERE id = 1"),
            Json::parse(R"([{"code":"A1","name":"新杯","status":1}])"));
  EXPECT_EQ(sql("SELECT sku_code, cost_price, price, stock FROM base_sku WHERE product_id = 1"),
            Json::parse(R"([{"sku_code":"A1","cost_price":700,"price":1990,"stock":3}])"));

  // With a second SKU the product is edited alone.
  okData(post(path + "/skus", {{"sku_code", "A1-2"}, {"spec", "大"}, {"price", 100}}));
  // Code and cost now reach the product only: the first SKU keeps A1 and 700, and the second keeps
  // the cost of 0 it was created with.
  edit["code"] = "A2";
  edit["cost_price"] = 1;
  okData(put(path, edit));
  EXPECT_EQ(
      sql("SELECT sku_code, cost_price FROM base_sku WHERE product_id = 1 ORDER BY id"),
      Json::parse(R"([{"sku_code":"A1","cost_price":700},{"sku_code":"A1-2","cost_price":0}])"));
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改商品' AND content = 'A2 新杯'"), 1);
}

TEST_F(ProductsApi, DeleteNeedsZeroStockAndTakesTheSkusAlong) {
  const int64_t id = create({{"code", "A1"}, {"stock", 1}});
  const std::string path = "/products/" + std::to_string(id);
  EXPECT_FAIL(del(path), "该商品仍有库存，请先通过出库单处理后再删除");
  // Books out the only unit, which brings the stock to 0 and opens the way for the delete.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 1}}));
  EXPECT_EQ(okData(del(path)), Json::parse(R"({"message":"商品已删除"})"));
  // UNION merges equal rows, so a single row holding 1 means that every product and every SKU is
  // flagged.
  EXPECT_EQ(sql("SELECT deleted FROM base_product UNION SELECT deleted FROM base_sku"),
            Json::parse(R"([{"deleted":1}])"));
  EXPECT_FAIL(get(path), "商品不存在或已删除");
  EXPECT_FAIL(del(path), "商品不存在或已删除");
  EXPECT_EQ(okData(get("/products"))["total"], 0);
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '删除商品' AND content = 'A1 杯子'"), 1);
  // The two rows are the opening entry and the booking out.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 2) << "ledger rows stay";
}

TEST_F(ProductsApi, GetReturnsTheProductWithItsLiveSkus) {
  const int64_t id = create({{"code", "A1"}});
  okData(post("/products/1/skus", {{"sku_code", "A1-2"}, {"spec", "大"}}));
  okData(post("/products/1/skus", {{"sku_code", "A1-3"}, {"spec", "小"}}));
  // SKU 1 is the default one, so 3 is A1-3 and A1-2 remains as the second live SKU.
  okData(del("/skus/3"));
  Json data = okData(get("/products/" + std::to_string(id)));
  EXPECT_EQ(data["product"]["code"], "A1");
  EXPECT_EQ(data["product"]["deleted"], 0);
  ASSERT_EQ(data["skus"].size(), 2u);
  EXPECT_EQ(data["skus"][1]["sku_code"], "A1-2");
}

TEST_F(ProductsApi, KeywordWildcardsMatchThemselves) {
  // The last name is the counterexample: it lacks the percent sign, so "0%纯" would find it too if
  // % still worked as a wildcard. The generated codes contain none of the tested characters and
  // can't add matches.
  for (const char* name : {"100%纯棉T恤", "50_50 混纺", "C:\\衣柜", "普通衬衫", "100纯棉"})
    create({{"name", name}});
  struct Case {
    const char* keyword;
    std::vector<std::string> names;
  };
  // Expected names stand newest first, which is why the last case lists the later product before
  // the earlier one.
  const Case cases[] = {
      {"%", {"100%纯棉T恤"}},
      {"_", {"50_50 混纺"}},
      {"0%纯", {"100%纯棉T恤"}},
      {"\\", {"C:\\衣柜"}},
      {"纯棉", {"100纯棉", "100%纯棉T恤"}},
  };
  for (const auto& c : cases) {
    const Json page =
        okData(get("/products?keyword=" + httplib::detail::encode_query_param(c.keyword)));
    std::vector<std::string> names;
    for (const auto& row : page["list"])
      names.push_back(toStr(row["name"]));
    EXPECT_EQ(names, c.names) << c.keyword;
  }
}

} // namespace
} // namespace cv
