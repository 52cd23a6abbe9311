// The commission terms over HTTP: the global default, the schemes and their checks.
#include "testing/api_fixture.h"
#include "testing/commission_seed.h"

namespace cv::testing {
namespace {

// Drives the commission endpoints over HTTP, then reads sys_config, commission_rule and sys_log
// with plain SQL, so that the reply, the stored row and the log entry are checked against each
// other. The fixture builds a request body for a scheme and reads one stored setting. Tests of
// refused input finish by showing that the tables still hold what they held before. Expected ids
// such as 1 or 3 are written out, so these tests depend on starting from a database without
// schemes.
class CommissionRules : public ApiFixture {
protected:
  // Sends the kind, number and dates as given, which lets the refusal cases pass bad ones. Product
  // 0 stands for a scheme over all products, and the empty default dates leave the window open at
  // both ends.
  Json rule(const std::string& anchor, int64_t productId, const std::string& kind, double value,
            const std::string& start = "", const std::string& end = "") {
    return {{"anchor_name", anchor}, {"product_id", productId}, {"rule_type", kind},
            {"value", value},        {"start_date", start},     {"end_date", end},
            {"remark", "备注"}};
  }
  // Reads the text in the table, whereas the endpoint returns it parsed to a number; only this way
  // can "10000000" be told from another spelling of the same value. The key must exist, because
  // the first row is taken without a test.
  std::string configValue(const std::string& key) {
    return toStr(sql("SELECT value FROM sys_config WHERE key = '" + key + "'")[0]["value"]);
  }
};

// formatFloat writes the shortest fixed form that reads back as the same double: 12.5 stays
// "12.5", and 1e7 becomes "10000000" with no exponent. The 150 percent case shows that a
// percentage is not capped at 100.
TEST_F(CommissionRules, DefaultIsSeededAndSavedAsShortestDecimal) {
  Json cfg = okData(get("/commission/config"));
  // The 10 must come from stored rows: with no row for the number, defaultTerm would answer 0.
  EXPECT_EQ(cfg, Json::parse(R"({"rule_type":"percent","value":10})"));

  struct Case {
    const char* kind;
    double value;
    const char* stored;
  } cases[] = {{"fixed", 5, "5"},
               {"percent", 12.5, "12.5"},
               {"percent", 0.75, "0.75"},
               {"percent", 150, "150"},
               {"fixed", 1e7, "10000000"}};
  for (const auto& c : cases) {
    Json reply = okData(put("/commission/config", {{"rule_type", c.kind}, {"value", c.value}}));
    EXPECT_EQ(reply["message"], "全局默认佣金已保存");
    EXPECT_EQ(configValue("commission_type"), c.kind);
    EXPECT_EQ(configValue("commission_value"), c.stored);
    Json back = okData(get("/commission/config"));
    EXPECT_EQ(back["rule_type"], c.kind);
    EXPECT_DOUBLE_EQ(toFloat(back["value"]), c.value);
    // The newest entry is the one this round wrote. Its content is built from the same text that
    // was stored, as in "percent 12.5".
    EXPECT_EQ(toStr(sql("SELECT content FROM sys_log WHERE action = '修改全局佣金' ORDER BY id "
                        "DESC LIMIT 1")[0]["content"]),
              std::string(c.kind) + " " + c.stored);
  }
  // One entry for each of the five saves. The object id is empty because the default is a pair of
  // settings and has no row id.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '业绩核算' AND object_id = ''"), 5);
}

TEST_F(CommissionRules, DefaultRefusesBadInputAndKeepsTheOldValue) {
  struct Case {
    const char* what;
    // Held as raw text, since a broken body such as "{" could not be expressed as a Json value.
    std::string body;
    const char* text;
  } cases[] = {
      {"not JSON", "{", "参数格式不正确"},
      {"value as text", R"({"rule_type":"percent","value":"5"})", "参数格式不正确"},
      {"capitalised kind", R"({"rule_type":"Percent","value":5})", "佣金类型不正确"},
      {"Chinese kind", R"({"rule_type":"百分比","value":5})", "佣金类型不正确"},
      {"blank around kind", R"({"rule_type":" fixed","value":5})", "佣金类型不正确"},
      {"no kind", R"({"value":5})", "佣金类型不正确"},
      {"negative", R"({"rule_type":"fixed","value":-0.01})", "佣金数值不能为负数"},
  };
  const std::string token = login("admin", "580917");
  for (const auto& c : cases) {
    auto env =
        client().Put("/api/commission/config", {{"X-Token", token}}, c.body, "application/json");
    // Without a response there is no body to parse, so the test stops here instead of
    // dereferencing an empty result.
    ASSERT_TRUE(env);
    EXPECT_FAIL(Json::parse(env->body), c.text) << c.what;
  }
  // These are the seeded values, so none of the refused bodies changed either key.
  EXPECT_EQ(configValue("commission_type"), "percent");
  EXPECT_EQ(configValue("commission_value"), "10");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '业绩核算'"), 0);
}

TEST_F(CommissionRules, DefaultIsSavedWhollyOrNotAtAll) {
  // The condition matches only the number's key, so the write of the kind succeeds first and the
  // failure comes between the two halves of the change.
  refuseUpdates("sys_config", "NEW.key = 'commission_value'", "disk says no");
  Json env = put("/commission/config", {{"rule_type", "fixed"}, {"value", 3}});
  // The reply joins the endpoint's own prefix to the database's message.
  EXPECT_FAIL(env, "保存全局默认佣金失败：disk says no");
  // The kind was written first; it must not stay "fixed" beside the old percentage.
  EXPECT_EQ(configValue("commission_type"), "percent");
  // Leaving the handler's block without a commit undoes the first write too, so the pair is still
  // percent and 10.
  EXPECT_EQ(configValue("commission_value"), "10");
}

// Most bodies here carry more than one fault, and the text in the reply tells which check came
// first. With a blank name, kind "bad" and value -1, the answer is about the name; once the name
// is filled in it is about the kind, and then about the sign. The fraction fails even earlier,
// while the body is being decoded.
TEST_F(CommissionRules, NewSchemeChecksInOrderAndWritesNothingOnRefusal) {
  struct Case {
    const char* what;
    Json body;
    const char* text;
  } cases[] = {
      {"product id as fraction", {{"anchor_name", "小美"}, {"product_id", 1.5}}, "参数格式不正确"},
      {"blank anchor before bad kind", rule("  ", 0, "bad", -1), "请填写主播姓名"},
      {"kind before negative", rule("小美", 0, "Fixed", -1), "请选择佣金类型"},
      {"negative before dates", rule("小美", 0, "fixed", -1, "2026-12-02", "2026-12-01"),
       "佣金数值不能为负数"},
      {"start after end", rule("小美", 0, "fixed", 1, "2026-12-02", "2026-12-01"),
       "生效开始日期不能晚于结束日期"},
  };
  for (const auto& c : cases) {
    EXPECT_FAIL(post("/commission/rules", c.body), c.text) << c.what;
  }
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM commission_rule"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '业绩核算'"), 0);
}

// The four windows are the ones windowReversed must let through: equal dates pass because the
// comparison is a strict "later than", and a window with an open end is not compared at all.
// Product 3 is accepted without being looked up.
TEST_F(CommissionRules, NewSchemeKeepsWhatWasSentAndLogsIt) {
  struct Case {
    const char* what;
    std::string start, end;
  } windows[] = {{"one day", "2026-12-10", "2026-12-10"},
                 {"start only", "2026-12-10", ""},
                 {"end only", "", "2026-12-10"},
                 {"open", "", ""}};
  for (const auto& w : windows) {
    Json data =
        okData(post("/commission/rules", rule(" 小美 ", 3, "percent", 150, w.start, w.end)));
    ASSERT_TRUE(data.contains("id")) << w.what;
    Json row = sql("SELECT * FROM commission_rule WHERE id = " + toStr(data["id"]))[0];
    // The name was sent with a blank on either side and is stored trimmed.
    EXPECT_EQ(row["anchor_name"], "小美") << w.what;
    EXPECT_EQ(row["product_id"], 3);
    EXPECT_DOUBLE_EQ(toFloat(row["value"]), 150);
    EXPECT_EQ(row["start_date"], w.start);
    EXPECT_EQ(row["end_date"], w.end);
    EXPECT_EQ(row["remark"], "备注");
    EXPECT_EQ(row["deleted"], 0);
    EXPECT_FALSE(toStr(row["created_at"]).empty());
    // The handler reads the clock once and binds that value to both columns, so they are equal
    // even if a second passes during the request.
    EXPECT_EQ(row["created_at"], row["updated_at"]);
  }
  // Takes the first of the four entries, which belongs to the scheme with id 1.
  Json log = sql("SELECT module, object_id, content FROM sys_log WHERE action = '新增佣金方案' "
                 "ORDER BY id LIMIT 1")[0];
  EXPECT_EQ(log, Json::parse(R"({"module":"业绩核算","object_id":"1","content":"小美 percent"})"));
}

// Creating a scheme has separate texts for a missing name, a bad kind and a negative number;
// changing one answers all three with the same text. Only an undecodable body and a reversed
// window keep their own.
TEST_F(CommissionRules, ChangedSchemeHasOneTextForIncompleteInput) {
  const int64_t id = toInt(okData(post("/commission/rules", rule("小美", 0, "percent", 5)))["id"]);
  const std::string path = "/commission/rules/" + std::to_string(id);
  struct Case {
    const char* what;
    Json body;
    const char* text;
  } cases[] = {
      {"value as text", {{"anchor_name", "小美"}, {"value", "5"}}, "参数格式不正确"},
      {"blank anchor", rule(" ", 0, "percent", 5), "请完整填写佣金方案"},
      {"bad kind", rule("小美", 0, "PERCENT", 5), "请完整填写佣金方案"},
      {"negative", rule("小美", 0, "fixed", -2), "请完整填写佣金方案"},
      {"start after end", rule("小美", 0, "fixed", 2, "2027-01-01", "2026-12-31"),
       "生效开始日期不能晚于结束日期"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(put(path, c.body), c.text) << c.what;
  // The row still has its first kind and number, and the equal timestamps agree that no update was
  // made.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM commission_rule WHERE rule_type = 'percent' AND value = 5 "
                   "AND updated_at = created_at"),
            1);

  // A change replaces the whole scheme, so it may move to another streamer and product. The name
  // is trimmed here as well.
  EXPECT_EQ(okData(put(path, rule(" 阿强 ", 7, "fixed", 2.5, "2026-12-01", "")))["message"],
            "佣金方案已保存");
  Json row = sql("SELECT anchor_name, product_id, rule_type, value, start_date FROM "
                 "commission_rule WHERE id = " +
                 std::to_string(id))[0];
  EXPECT_EQ(row, Json::parse(R"({"anchor_name":"阿强","product_id":7,"rule_type":"fixed",)"
                             R"("value":2.5,"start_date":"2026-12-01"})"));
  // The entry for a change holds only the name, while the one for a new scheme adds the kind.
  EXPECT_EQ(
      sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改佣金方案' AND content = '阿强'"), 1);

  // Neither existence nor the deleted flag is tested: both answer success, nothing revives.
  EXPECT_EQ(okData(put("/commission/rules/999", rule("小美", 0, "percent", 1)))["message"],
            "佣金方案已保存");
  okData(del(path));
  // The update matches by id alone and does not set the deleted flag, so this request rewrites the
  // fields of a deleted scheme and leaves it deleted.
  okData(put(path, rule("阿强", 7, "fixed", 9)));
  EXPECT_EQ(sqlInt("SELECT deleted FROM commission_rule WHERE id = " + std::to_string(id)), 1);
  // Still one row: the request for id 999 did not insert a scheme.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM commission_rule"), 1);
}

// The five schemes get ids 1 to 5. Number 4 has another name and number 5 is deleted, so the
// filter finds 3, 2 and 1, in that order. With two to a page, the first page shows 3 and 2 and the
// second shows 1.
TEST_F(CommissionRules, ListFiltersBySubstringAndNamesTheProduct) {
  CommissionSeed seed(dbPath());
  // The product is marked deleted, yet its name must appear in the list: the join looks only at
  // the id, so old schemes keep a readable product.
  seed.exec("INSERT INTO base_product(id, name, deleted) VALUES (5, '旧款外套', 1)");
  okData(post("/commission/rules", rule("小美", 0, "percent", 5)));
  okData(post("/commission/rules", rule("大小美", 5, "fixed", 2)));
  okData(post("/commission/rules", rule("小美", 404, "percent", 8)));
  okData(post("/commission/rules", rule("阿强", 0, "percent", 3)));
  const int64_t gone = toInt(okData(post("/commission/rules", rule("小美", 0, "fixed", 1)))["id"]);
  EXPECT_EQ(okData(del("/commission/rules/" + std::to_string(gone)))["message"], "佣金方案已删除");

  // The filter is sent with a blank on either side, which the handler trims; otherwise the blanks
  // would be part of the substring searched for.
  Json page = okData(get("/commission/rules?anchor=%20%E5%B0%8F%E7%BE%8E%20&pageSize=2"));
  // The total counts all matches and not the two rows on this page.
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 2);
  ASSERT_EQ(page["list"].size(), 2u);
  EXPECT_EQ(page["list"][0]["id"], 3);
  EXPECT_EQ(page["list"][0]["product_name"], ""); // no such product
  EXPECT_EQ(page["list"][1]["product_name"], "旧款外套");
  EXPECT_EQ(page["list"][1]["rule_type"], "fixed");
  EXPECT_DOUBLE_EQ(toFloat(page["list"][1]["value"]), 2);
  Json second = okData(get("/commission/rules?anchor=%E5%B0%8F%E7%BE%8E&page=2&pageSize=2"));
  ASSERT_EQ(second["list"].size(), 1u);
  // Scheme 1 has product 0, for which the query supplies a fixed label in place of a product name.
  EXPECT_EQ(second["list"][0]["product_name"], "全部商品");
  EXPECT_EQ(okData(get("/commission/rules"))["total"], 4);
  // No match gives an empty array, not null.
  EXPECT_EQ(okData(get("/commission/rules?anchor=nobody"))["list"], Json::array());
}

TEST_F(CommissionRules, DeleteAlwaysAnswersSuccess) {
  okData(post("/commission/rules", rule("小美", 0, "percent", 5)));
  // The second "1" deletes a scheme already deleted, and the last two ids belong to no row. The
  // handler does not look at how many rows changed, so the four answers are alike.
  for (const char* id : {"1", "1", "0", "abc"})
    EXPECT_EQ(okData(del(std::string("/commission/rules/") + id))["message"], "佣金方案已删除");
  EXPECT_EQ(sqlInt("SELECT deleted FROM commission_rule WHERE id = 1"), 1);
  // Four requests leave four entries, although there was only one scheme to delete.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '删除佣金方案' AND content = ''"),
            4);
}

} // namespace
} // namespace cv::testing
