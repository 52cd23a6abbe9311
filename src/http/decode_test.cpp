// The decoder's limits and rules, alone and through the real server.
#include "http/decode.h"
#include "testing/api_fixture.h"

#include <chrono>

namespace cv {
namespace {

using testing::okData;

// Arrays inside one another, closed again: nested(2) is [[]].
std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// An object with distinct names, as objectOf(2) is {"k0":1,"k1":1}; the comma goes before every
// member but the first.
std::string objectOf(size_t members) {
  std::string s = "{";
  for (size_t i = 0; i < members; ++i)
    s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  return s + "}";
}

std::string arrayOf(size_t elements) {
  std::string s = "[";
  for (size_t i = 0; i < elements; ++i)
    s += i ? ",0" : "0";
  return s + "]";
}

// The pairs on either side of a limit (32 and 33, 1,000 and 1,001, 25,000 and 25,001) pin down
// where counting stops. Some bodies are not valid JSON, such as two arrays in a row or a text
// without an end: the counter still gives a verdict on them, because it leaves grammar to the
// parser.
TEST(HttpDecode, ShapeLimits) {
  struct Case {
    const char* what;
    std::string body;
    bool within;
  } cases[] = {
      {"32 levels", nested(32), true},
      {"33 levels", nested(33), false},
      {"33 levels closed and opened again", nested(32) + nested(32), true},
      {"1,000 members", objectOf(1000), true},
      {"1,001 members", objectOf(1001), false},
      {"25,000 elements", arrayOf(25000), true},
      {"25,001 elements", arrayOf(25001), false},
      {"25,000 elements in each of two arrays", "[" + arrayOf(25000) + "," + arrayOf(25000) + "]",
       true},
      {"brackets and commas inside a text",
       "[\"" + std::string(100, '[') + "\",\"" + std::string(30000, ',') + "\"]", true},
      {"an escaped quote keeps the text open", "[\"\\\"" + std::string(40, '[') + "\"]", true},
      {"an unterminated text", "[\"" + std::string(40, '['), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode::withinLimits(c.body), c.within) << c.what;

  // Fed in pieces as the bytes arrive, the verdict is the same.
  decode::ShapeLimits limits;
  // One byte per call shows that depth is kept between calls. The 33rd opening bracket passes the
  // limit, and the 33 closing ones after it must not clear the verdict.
  const std::string deep = nested(33);
  for (char ch : deep)
    limits.feed(std::string_view(&ch, 1));
  EXPECT_TRUE(limits.exceeded());
}

TEST(HttpDecode, TextRules) {
  // The limit of 5 refuses "123456", while the remarks with a line break or a NUL are 4 and 3
  // characters long, so their outcome depends on the control character test alone.
  const decode::Rule remark = decode::lines("remark", "备注", 5);
  const decode::Rule shipTime = decode::dateTime("ship_time");
  const decode::Rule day = decode::date("day");
  struct Case {
    const char* what;
    // Texts holding a NUL are built with an explicit length (7 for the SF example), as a plain
    // literal would end at the NUL and pass as "SF".
    std::string text;
    // nullptr stands for the default rule: one line of 200 characters.
    const decode::Rule* rule;
    // Empty when the text passes.
    const char* refusal;
  } cases[] = {
      {"200 characters", std::string(200, 'a'), nullptr, ""},
      {"201 characters", std::string(201, 'a'), nullptr, "输入内容不能超过 200 个字符"},
      {"200 Chinese characters",
       [] {
         // Each of these characters takes three bytes in UTF-8, so the text has 600 bytes. It
         // passes because the limit counts characters.
         std::string s;
         for (int i = 0; i < 200; ++i)
           s += "字";
         return s;
       }(),
       nullptr, ""},
      {"a labelled limit", "123456", &remark, "备注不能超过 5 个字符"},
      {"NUL", std::string("SF\0DROP", 7), nullptr, "内容包含不可见的控制字符"},
      {"DEL", "a\x7F", nullptr, "内容包含不可见的控制字符"},
      {"a C1 control", "a\xC2\x85", nullptr, "内容包含不可见的控制字符"},
      {"a tab inside a line", "SF\t1", nullptr, "内容包含不可见的控制字符"},
      {"a line break inside a line", "SF\n1", nullptr, "内容包含不可见的控制字符"},
      {"tabs around a line (trimmed by the endpoint)", " \tSF1\n", nullptr, ""},
      {"a line break in a remark", "a\r\nb", &remark, ""},
      {"NUL in a remark", std::string("a\0b", 3), &remark, "内容包含不可见的控制字符"},
      {"a time", "2026-12-20 09:05:00", &shipTime, ""},
      {"no time", "  ", &shipTime, ""},
      {"a time without seconds", "2026-12-20 09:05", &shipTime, "时间格式不正确"},
      {"hour 24", "2026-12-20 24:00:00", &shipTime, "时间格式不正确"},
      {"30 February", "2026-02-30 10:00:00", &shipTime, "时间格式不正确"},
      {"29 February of a leap year", "2028-02-29", &day, ""},
      {"29 February of another year", "2026-02-29", &day, "时间格式不正确"},
      {"a time for a date", "2026-12-20 09:05:00", &day, "时间格式不正确"},
      {"a word for a date", "明天", &day, "时间格式不正确"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode::check(c.text, c.rule), c.refusal) << c.what;
}

class HttpDecodeApi : public testing::ApiFixture {
protected:
  // Sends no token. Without an answer it returns a null value, which cannot match an expected
  // refusal, so the test fails there and does not crash.
  Json postAnonymous(const std::string& path, const std::string& body) {
    auto res = client().Post(("/api" + path).c_str(), body, "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }
};

TEST_F(HttpDecodeApi, BodiesPastTheLimitsAreRefusedAtOnce) {
  // Ends inside the text of `pad`, so that a case can lengthen the body and close it as valid
  // JSON. With 64 KiB of padding only the size limit for bodies before a login can refuse it,
  // since its shape is small.
  const std::string login = R"({"username":"admin","password":"x","pad":")";
  struct Case {
    const char* what;
    // The 15 MiB bodies stay under the general cap of 16 MiB. After a login it is therefore the
    // 33rd bracket that refuses them, not their size.
    std::string body;
    bool anonymous;
  } cases[] = {
      {"64 KiB and a byte before a login", login + std::string(64 * 1024, 'a') + "\"}", true},
      {"15 MiB of [ before a login", std::string(15 << 20, '['), true},
      {"15 MiB of [ after a login", std::string(15 << 20, '['), false},
      {"200,000 members", objectOf(200000), true},
      {"200,000 members after a login", objectOf(200000), false},
      {"a million elements after a login", "{\"ids\":" + arrayOf(1000000) + "}", false},
  };
  for (const auto& c : cases) {
    // The time includes sending the body; five seconds is a wide margin that a slow machine should
    // keep.
    const auto start = std::chrono::steady_clock::now();
    const Json answer =
        c.anonymous ? postAnonymous("/auth/login", c.body) : postRaw("/orders/print", c.body);
    EXPECT_FAIL(answer, "请求内容过大或层级过深") << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
  }
  // A logged-in body may be large, up to the general cap.
  EXPECT_FAIL(postRaw("/orders/print", "{\"ids\":[]" + std::string(1 << 20, ' ') + "}"),
              "请选择要打印的订单");
  // The login bodies named a user and a password. No failed login in the log shows that they were
  // refused before the password was looked at.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '登录失败'"), 0);
}

TEST_F(HttpDecodeApi, ControlCharactersAreRefusedInBodiesAndSearches) {
  const int64_t session = okData(
      post("/sessions", {{"title", "专场"}, {"anchor_name", "小美"}, {"platform", "抖音"}}))["id"];
  const int64_t product = okData(post("/products", {{"name", "杯子"}, {"stock", 5}}))["id"];
  // An order item needs a SKU id, which is read from the row belonging to the new product.
  const int64_t sku =
      sqlInt("SELECT id FROM base_sku WHERE product_id = " + std::to_string(product));
  // Only the nickname and the remark vary, so a refusal must come from one of them. The quantity
  // of 1 stays within the stock of 5.
  auto order = [&](const std::string& nickname, const std::string& remark) {
    return post("/orders", {{"session_id", session},
                            {"buyer_nickname", nickname},
                            {"remark", remark},
                            {"items", {{{"sku_id", sku}, {"qty", 1}, {"price", 100}}}}});
  };
  // The length of 4 takes the three bytes of 小 and the NUL after them. A NUL is refused even at
  // the end of a text, where a tab would pass.
  EXPECT_FAIL(order(std::string("小\0美", 4), ""), "内容包含不可见的控制字符");
  EXPECT_FAIL(order("小\t美", ""), "内容包含不可见的控制字符");
  okData(order("小美", "第一行\n第二行\t完"));
  // The refused orders left no row, so the first row is the accepted one, with its line break and
  // tab kept.
  EXPECT_EQ(sql("SELECT remark FROM live_order")[0]["remark"], "第一行\n第二行\t完");

  EXPECT_FAIL(get("/orders?keyword=%00"), "内容包含不可见的控制字符");
  EXPECT_FAIL(get("/customers?keyword=a%01b"), "内容包含不可见的控制字符");
  // The blank and the tab around the name pass the control character test and are trimmed, so the
  // search finds the one order.
  EXPECT_EQ(okData(get("/orders?keyword=%20%E5%B0%8F%E7%BE%8E%09"))["total"], 1);
}

TEST_F(HttpDecodeApi, TimesAndTheOrderNumberPrefixMustBeWhatTheySay) {
  struct Case {
    const char* what;
    Json body;
    const char* text;
  } times[] = {
      {"a session start without seconds",
       {{"title", "专场"},
        {"anchor_name", "小美"},
        {"platform", "抖音"},
        {"start_time", "2026-12-20 20:00"}},
       "时间格式不正确"},
      {"a session end of 100,000 characters",
       {{"title", "专场"},
        {"anchor_name", "小美"},
        {"platform", "抖音"},
        {"end_time", std::string(100000, '2')}},
       "输入内容不能超过 200 个字符"},
  };
  for (const auto& c : times)
    EXPECT_FAIL(post("/sessions", c.body), c.text) << c.what;
  // Neither refused session may have been stored.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_session WHERE title = '专场'"), 0);

  for (const char* prefix : {"", "ABCDEFGHI", "A-B", "订单", "A B"})
    EXPECT_FAIL(put("/config", {{"order_no_prefix", prefix}}), "订单号前缀须为 1 到 8 位字母或数字")
        << prefix;
  // The refused prefixes leave the stored value as it was.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_config WHERE key = 'order_no_prefix' AND value = "
                   "'CV'"),
            1);
  // Exactly eight characters, mixing capitals, small letters and digits: the longest prefix that
  // is allowed.
  okData(put("/config", {{"order_no_prefix", "Ab12CD34"}}));
  // Config values travel as texts, so their ranges are tested on the number in the text; 0 lies
  // just below the lowest value, 1.
  EXPECT_FAIL(put("/config", {{"sample_return_days", "0"}}), "样品归还天数须为 1 到 365 天");
  EXPECT_FAIL(put("/config", {{"default_freight", "-1"}}), "默认运费须为 0 到 1 亿元");
}

} // namespace
} // namespace cv
