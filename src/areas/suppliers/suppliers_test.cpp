/*
 * Drives the supplier requests through the HTTP interface and then looks at the answers, the table
 * rows and the operation log. The tests rely on ids counting up from 1 in an empty supplier table,
 * so the order of the creating requests decides which id the later steps use.
 */
#include "testing/api_fixture.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

class SuppliersApi : public ApiFixture {};

TEST_F(SuppliersApi, CreateAndUpdateCheckTheName) {
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"number for phone", R"({"name":"厂","phone":138})", "参数格式不正确"},
      {"blank name", R"({"name":"  ","contact":"王"})", "请填写供应商名称"},
  };
  const std::string token = login("admin", "580917");
  for (const auto& c : cases) {
    EXPECT_FAIL(postRaw("/suppliers", c.body), c.text) << c.what;
    // No supplier 1 exists here, yet the body's refusal is what comes back, because the update
    // reads the body before it touches the row.
    auto res = client().Put("/api/suppliers/1", {{"X-Token", token}}, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.what;
  }
  // Refused bodies must leave neither a supplier nor a log entry behind.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_supplier"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '供应商'"), 0);
}

TEST_F(SuppliersApi, CreateListSearchAndUpdate) {
  // The spaces around the name are gone in the stored row checked below, and the missing
  // settle_type becomes 现结.
  EXPECT_EQ(okData(post("/suppliers", {{"name", " 义乌工厂 "}, {"phone", "13800001234"}}))["id"],
            1);
  okData(post("/suppliers", {{"name", "广州档口"}, {"settle_type", "月结"}, {"goods", "杯具"}}));
  EXPECT_EQ(
      sql("SELECT name, settle_type FROM base_supplier ORDER BY id"),
      Json::parse(
          R"([{"name":"义乌工厂","settle_type":"现结"},{"name":"广州档口","settle_type":"月结"}])"));
  // Both products point at supplier 2, so its product_count is 2 while supplier 1, with no group
  // to join, gets 0.
  okData(post("/products", {{"name", "杯"}, {"supplier_id", 2}}));
  okData(post("/products", {{"name", "碗"}, {"supplier_id", 2}}));

  Json page = okData(get("/suppliers"));
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["list"][0]["name"], "广州档口");
  EXPECT_EQ(page["list"][0]["product_count"], 2);
  EXPECT_EQ(page["list"][1]["product_count"], 0);
  EXPECT_EQ(page["list"][1]["deleted"], 0) << "every column is listed";
  // The digits sit in the middle of 13800001234, so this passes only if the search matches
  // anywhere in the phone.
  Json found = okData(get("/suppliers?keyword=0001"));
  ASSERT_EQ(found["list"].size(), 1u);
  EXPECT_EQ(found["list"][0]["name"], "义乌工厂");
  EXPECT_EQ(okData(get("/suppliers?keyword=%E6%9D%AF%E5%85%B7"))["total"], 1); // 杯具, in goods
  EXPECT_EQ(okData(get("/supplier/options")),
            Json::parse(R"([{"id":1,"name":"义乌工厂","contact":"","phone":"13800001234"},
                            {"id":2,"name":"广州档口","contact":"","phone":""}])"))
      << "by name, as the texts compare";

  // An update replaces all the editable fields: the phone left out here is stored as empty, and
  // settle_type falls back to 现结 again.
  EXPECT_EQ(okData(put("/suppliers/1", {{"name", "义乌新厂"}, {"contact", "王"}})),
            Json::parse(R"({"message":"供应商已保存"})"));
  EXPECT_EQ(sql("SELECT name, contact, phone, settle_type FROM base_supplier WHERE id = 1"),
            Json::parse(R"([{"name":"义乌新厂","contact":"王","phone":"","settle_type":"现结"}])"));
  okData(put("/suppliers/99", {{"name", "无"}})); // no such row: nothing changes, still success
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '供应商'"),
            Json::parse(R"([{"action":"新增供应商","object_id":"1","content":"义乌工厂"},
                            {"action":"新增供应商","object_id":"2","content":"广州档口"},
                            {"action":"修改供应商","object_id":"1","content":"义乌新厂"},
                            {"action":"修改供应商","object_id":"99","content":"无"}])"));
}

TEST_F(SuppliersApi, DeleteIsRefusedWhileLiveProductsReferToIt) {
  okData(post("/suppliers", {{"name", "义乌工厂"}}));
  okData(post("/products", {{"name", "杯"}, {"supplier_id", 1}}));
  EXPECT_FAIL(del("/suppliers/1"), "该供应商已被商品引用，无法删除");
  // Once the product is removed the live count drops to 0, and the same delete that was refused
  // above succeeds.
  okData(del("/products/1"));
  EXPECT_EQ(okData(del("/suppliers/1")), Json::parse(R"({"message":"供应商已删除"})"));
  EXPECT_EQ(okData(get("/suppliers"))["total"], 0);
  EXPECT_EQ(okData(get("/supplier/options")), Json::array());
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '删除供应商' AND object_id = '1' "
                   "AND content = ''"),
            1);
}

} // namespace
} // namespace cv
