// Performance statements and the ranking over HTTP, on orders seeded as entry stores them.
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/commission_seed.h"

#include <map>
#include <vector>

namespace cv::testing {
namespace {

// A commission scheme as a case lists it. Members left out keep their defaults, so {7, "fixed", 5}
// is an undated, live scheme for product 7 under the case's own anchor.
struct Rule {
  // 0 makes the scheme anchor-wide; any other number limits it to lines of that product.
  int64_t product;
  const char* kind;
  // Percentage points for "percent", whole currency units for "fixed". Order amounts are in cents,
  // so fixed 5 pays 500.
  double value;
  // First and last day in force, both inclusive; a date left at its default does not limit that
  // side.
  const char* start = "";
  const char* end = "";
  const char* otherAnchor = ""; // appended to the case's anchor: a scheme for someone else
  bool deleted = false;
};

// Builds a shipped order unless told otherwise. Anchor, creation time and freight stay at the
// CommissionOrder defaults; the tests that set no anchor find these orders under "小美".
CommissionOrder order(std::vector<CommissionLine> lines, int64_t refund = 0,
                      const char* status = "已发货") {
  CommissionOrder o;
  o.lines = std::move(lines);
  o.refund = refund;
  o.status = status;
  return o;
}

class CommissionPerformance : public ApiFixture {
protected:
  void SetUp() override {
    // Scheme dates are judged against this day, so 2026-12-19 is yesterday and 2026-12-21
    // tomorrow. It is set before the fixture starts, so that setup already runs at the fixed time.
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
  }
  void TearDown() override {
    ApiFixture::TearDown();
    // The fixed time is process-wide state: left in place, it would carry over into tests that run
    // later in the same process.
    clock::setFixedNow(std::nullopt);
  }
  // Creates the scheme through the API. Calls must follow the order of the case's list, because
  // the later of two schemes with the same scope wins.
  void addRule(const std::string& anchor, const Rule& r) {
    Json body = {{"anchor_name", anchor + r.otherAnchor},
                 {"product_id", r.product},
                 {"rule_type", r.kind},
                 {"value", r.value},
                 {"start_date", r.start},
                 {"end_date", r.end}};
    const int64_t id = toInt(okData(post("/commission/rules", body))["id"]);
    // The scheme is created first and then removed through the API, so the case covers a scheme
    // that once existed, not one that was never there.
    if (r.deleted) okData(del("/commission/rules/" + std::to_string(id)));
  }
  // The query goes into the URL as given, so callers must pass it already encoded.
  Json perf(const std::string& query) { return okData(get("/commission/performance?" + query)); }
  // The anchor names are Chinese text and have to be percent-encoded before they can stand in a
  // URL.
  static std::string q(const std::string& anchor) {
    return "anchor=" + httplib::detail::encode_query_param(anchor);
  }
};

// Each case has an anchor of its own; the global default is percent 10.
TEST_F(CommissionPerformance, CommissionCases) {
  // One statement to check. Percent commission is worked out per line: three lines of 100 with a
  // refund of 100 keep 66.67 each, 10 percent rounds to 7, and the sum is 21, where 10 percent of
  // the whole 200 would give 20. A fixed term instead pays once per order, taken from the first
  // line that has one.
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    std::vector<CommissionOrder> orders;
    // Expected summary in cents. Sales include freight and are not reduced by refunds; base is
    // goods less refund.
    int64_t count, sales, refund, base, commission;
  } cases[] = {
      {"refund pro-rated onto the only line",
       {},
       {order({{1, 10000}}, 2500)},
       1,
       10000,
       2500,
       7500,
       750},
      {"half a cent rounds away from zero", {}, {order({{1, 335}})}, 1, 335, 0, 335, 34},
      {"below half rounds down", {}, {order({{1, 333}})}, 1, 333, 0, 333, 33},
      {"each line rounded before summing",
       {},
       {order({{1, 100}, {2, 100}, {3, 100}}, 100)},
       1,
       300,
       100,
       200,
       21},
      {"refund above goods leaves no base",
       {},
       {[] {
         // The refund of 1500 covers the goods and the freight. Sales still show 1000 + 500 =
         // 1500, while the base stops at 0 instead of going to 1000 - 1500 = -500.
         CommissionOrder o = order({{1, 1000}}, 1500);
         o.freight = 500;
         return o;
       }()},
       1,
       1500,
       1500,
       0,
       0},
      {"fixed term paid once per order",
       {{7, "fixed", 5}},
       {order({{7, 100}, {7, 100}, {7, 100}}), order({{7, 100}})},
       2,
       400,
       0,
       400,
       1000},
      {"fixed and percent lines mixed",
       {{7, "percent", 10}, {8, "fixed", 2}},
       {order({{7, 1000}, {8, 50}})},
       1,
       1050,
       0,
       1050,
       300},
      {"product term before anchor-wide before default",
       {{0, "percent", 20}, {7, "percent", 5}},
       {order({{7, 1000}, {8, 1000}})},
       1,
       2000,
       0,
       2000,
       250},
      {"of two fixed terms the first line's pays",
       {{7, "fixed", 5}, {8, "fixed", 2}},
       {order({{8, 100}, {7, 100}})},
       1,
       200,
       0,
       200,
       200},
      {"later scheme wins in its scope",
       {{0, "percent", 20}, {0, "fixed", 3}, {7, "fixed", 1}, {7, "percent", 1}},
       {order({{7, 1000}}), order({{8, 1000}})},
       2,
       2000,
       0,
       2000,
       310},
      {"fractional percent rounds per line",
       {{7, "percent", 12.5}},
       {order({{7, 100}})},
       1,
       100,
       0,
       100,
       13},
      {"scheme that ended yesterday",
       {{7, "percent", 50, "", "2026-12-19"}},
       {order({{7, 1000}})},
       1,
       1000,
       0,
       1000,
       100},
      {"scheme that starts tomorrow",
       {{7, "percent", 50, "2026-12-21", ""}},
       {order({{7, 1000}})},
       1,
       1000,
       0,
       1000,
       100},
      {"scheme of today only",
       {{7, "percent", 30, "2026-12-20", "2026-12-20"}},
       {order({{7, 1000}})},
       1,
       1000,
       0,
       1000,
       300},
      {"deleted scheme",
       {{7, "percent", 50, "", "", "", true}},
       {order({{7, 1000}})},
       1,
       1000,
       0,
       1000,
       100},
      {"scheme of a longer name",
       {{0, "percent", 50, "", "", "X"}},
       {order({{7, 1000}})},
       1,
       1000,
       0,
       1000,
       100},
      {"closed and deleted orders left out, refunded counted",
       {},
       {order({{1, 1000}}, 0, "已关闭"),
        [] {
          // Deletion is a flag apart from the status: this order is still "已发货", so a filter on
          // status alone would count it.
          CommissionOrder o = order({{1, 1000}});
          o.deleted = true;
          return o;
        }(),
        order({{1, 1000}}, 1000, "已退款"), order({{1, 500}}, 0, "待发货")},
       2,
       1500,
       1000,
       500,
       50},
      {"order without lines, line without quantity",
       {},
       {[] {
          // With no lines there is nothing to match a scheme or the default against: the 800
          // counts towards sales and base but earns no commission.
          CommissionOrder o;
          o.goods = 800;
          return o;
        }(),
        order({{1, 1000, 0}})},
       2,
       1800,
       0,
       1800,
       0},
  };
  // Keeps each case's expected summary by anchor for the comparison with the ranking below.
  std::map<std::string, Json> statements;
  int n = 0;
  for (const auto& c : cases) {
    // The cases share one database, so only the anchor name keeps their schemes and orders apart.
    // "主播1" is also the start of "主播10", so matching names by prefix would mix cases.
    const std::string anchor = "主播" + std::to_string(++n);
    for (const auto& r : c.rules)
      addRule(anchor, r);
    CommissionSeed seed(dbPath());
    // Taken by copy because the cases are const and the anchor has to be filled in.
    for (CommissionOrder o : c.orders) {
      o.anchor = anchor;
      seed.order(o);
    }
    Json summary = perf(q(anchor))["summary"];
    Json expected = {{"anchor_name", anchor},
                     {"order_count", c.count},
                     {"sales_amount", c.sales},
                     {"refund_amount", c.refund},
                     {"base_amount", c.base},
                     {"commission", c.commission},
                     {"start", ""},
                     {"end", ""}};
    EXPECT_EQ(summary, expected) << c.what;
    statements[anchor] = expected;
  }
  // The ranking sums the same orders in a pass of its own: each anchor's entry must be its
  // statement's summary.
  const Json ranking = okData(get("/commission/rank"));
  // The loop below only checks entries that are present, so a missing or extra anchor has to be
  // caught by the count.
  ASSERT_EQ(ranking.size(), statements.size());
  for (const Json& entry : ranking)
    EXPECT_EQ(entry, statements[toStr(entry["anchor_name"])]);
}

TEST_F(CommissionPerformance, GlobalFixedDefaultPaysOncePerOrder) {
  // 0.125 is 12.5 cents and rounds to 13. Neither line has a scheme, so both fall to this default,
  // yet it is paid once and not as 26. The value is exact in binary, which makes it a true tie for
  // the rounding.
  okData(put("/commission/config", {{"rule_type", "fixed"}, {"value", 0.125}}));
  CommissionSeed seed(dbPath());
  seed.order(order({{1, 100}, {2, 100}}));
  EXPECT_EQ(perf(q("小美"))["summary"]["commission"], 13);
}

TEST_F(CommissionPerformance, DetailsListOrdersNewestFirst) {
  CommissionSeed seed(dbPath());
  // The refund of 300 is shared by goods value, 200 and 100. The lines keep 1800 and 900, which
  // earn 180 + 90 = 270. Freight raises the total to 3600 but stays out of the base of 2700.
  CommissionOrder first = order({{1, 2000}, {2, 1000}}, 300);
  first.freight = 600;
  first.created_at = "2026-12-01 08:00:00";
  const int64_t older = seed.order(first);
  const int64_t newer = seed.order(order({{1, 500}}));
  // A closed order must show up neither in the rows nor in the sales: 3600 + 500 = 4100.
  seed.order(order({{1, 500}}, 0, "已关闭"));

  Json data = perf(q("小美"));
  ASSERT_EQ(data["details"].size(), 2u);
  EXPECT_EQ(data["details"][0]["order_id"], newer);
  Json row = data["details"][1];
  // The order number is not set by this test, so it is read back from the stored row.
  const std::string no = toStr(
      sql("SELECT order_no FROM live_order WHERE id = " + std::to_string(older))[0]["order_no"]);
  Json expected = {
      {"order_id", older},        {"order_no", no},       {"created_at", "2026-12-01 08:00:00"},
      {"buyer_nickname", "买家"}, {"goods_amount", 3000}, {"freight", 600},
      {"total_amount", 3600},     {"refund_amount", 300}, {"status", "已发货"},
      {"base_amount", 2700},      {"commission", 270}};
  EXPECT_EQ(row, expected);
  EXPECT_EQ(data["summary"]["sales_amount"], 4100);
}

// A paged statement answers one page of the full statement's rows beside the totals of the
// whole period; without page and pageSize the answer has no paging members.
TEST_F(CommissionPerformance, PagedStatementKeepsWholePeriodSummary) {
  CommissionSeed seed(dbPath());
  // Five different amounts make every row distinguishable, so a page cut at the wrong place cannot
  // compare equal.
  for (int64_t amount = 100; amount <= 500; amount += 100)
    seed.order(order({{1, amount}}));
  const Json whole = perf(q("小美"));
  EXPECT_FALSE(whole.contains("total"));
  ASSERT_EQ(whole["details"].size(), 5u);

  struct Case {
    const char* query;
    size_t first; // index into the whole statement's rows
    size_t count;
    int64_t page, pageSize;
  };
  // A missing or non-positive page counts as 1, and such a pageSize as 20. Page 3 of size 2 starts
  // at row (3 - 1) * 2 = 4 and holds the one row left. A page past the end is answered empty with
  // its number unchanged, not moved back to the last page.
  for (const Case& c :
       {Case{"&page=1&pageSize=2", 0, 2, 1, 2}, Case{"&page=3&pageSize=2", 4, 1, 3, 2},
        Case{"&page=4&pageSize=2", 5, 0, 4, 2}, Case{"&pageSize=3", 0, 3, 1, 3},
        Case{"&page=2", 5, 0, 2, 20}, Case{"&page=0&pageSize=-1", 0, 5, 1, 20}}) {
    SCOPED_TRACE(c.query);
    const Json paged = perf(q("小美") + c.query);
    EXPECT_EQ(paged["summary"], whole["summary"]);
    EXPECT_EQ(paged["total"], 5);
    EXPECT_EQ(paged["page"], c.page);
    EXPECT_EQ(paged["pageSize"], c.pageSize);
    // Starts as an array, since a default Json is null and would not equal the empty details of a
    // page past the end.
    Json expected = Json::array();
    for (size_t i = c.first; i < c.first + c.count; ++i)
      expected.push_back(whole["details"][i]);
    EXPECT_EQ(paged["details"], expected);
  }
}

// The whole statement writes its rows as text; they read back as the page's rows, which are
// built as objects, whatever the texts hold.
TEST_F(CommissionPerformance, WholeStatementRowsReadAsThePageRows) {
  CV_SQLITE_ONLY("a text of invalid UTF-8 bytes, which a PostgreSQL text cannot hold");
  CommissionSeed seed(dbPath());
  // Amount and refund both vary with i, so the four rows differ in their numbers as well as in the
  // buyer text.
  for (int i = 0; i < 4; ++i)
    seed.order(order({{1, 100 + i}}, i));
  // Four consecutive ids give each remainder once, so every text lands on one row: quotes, a
  // backslash with newline and tab, an emoji outside the basic plane, and a byte 0xff that is not
  // valid UTF-8.
  writeSql(dbPath(), "UPDATE live_order SET buyer_nickname = CASE id % 4 WHEN 0 THEN 'say \"hi\"' "
                     "WHEN 1 THEN 'back\\slash' || char(10) || char(9) WHEN 2 THEN '买家😀' "
                     "ELSE CAST(x'61ff62' AS TEXT) END");
  const Json whole = perf(q("小美"));
  // The page size exceeds the four rows, so this one page holds the full list.
  const Json paged = perf(q("小美") + "&page=1&pageSize=500");
  ASSERT_EQ(whole["details"].size(), 4u);
  EXPECT_EQ(whole["details"], paged["details"]);
  std::vector<std::string> buyers;
  for (const Json& row : whole["details"])
    buyers.push_back(toStr(row["buyer_nickname"]));
  // Newest first, so ids 4, 3, 2, 1. The invalid byte reads back as U+FFFD, the bytes EF BF BD.
  // That literal is split because "b" is a hex digit and would otherwise be taken into the \xBD
  // escape.
  EXPECT_EQ(buyers, (std::vector<std::string>{"say \"hi\"",
                                              "a\xEF\xBF\xBD"
                                              "b",
                                              "买家😀", "back\\slash\n\t"}));
}

TEST_F(CommissionPerformance, BareDatesCoverWholeDaysAndAreEchoed) {
  CommissionSeed seed(dbPath());
  // One second on either side of both month edges: an end date read as midnight would lose the
  // order of 2026-12-31 23:59:59.
  for (const char* at : {"2026-11-30 23:59:59", "2026-12-01 00:00:00", "2026-12-31 23:59:59",
                         "2027-01-01 00:00:00"}) {
    CommissionOrder o = order({{1, 1000}});
    o.created_at = at;
    seed.order(o);
  }
  Json s = perf(q("小美") + "&start=2026-12-01&end=2026-12-31")["summary"];
  EXPECT_EQ(s["order_count"], 2);
  EXPECT_EQ(s["start"], "2026-12-01");
  EXPECT_EQ(s["end"], "2026-12-31");
  // A start with a time is taken to the second, which drops the order at midnight. With no end
  // given, the one from 2027 counts although it lies after the fixed present.
  Json timed = perf(q("小美") + "&start=2026-12-01%2000:00:01")["summary"];
  EXPECT_EQ(timed["order_count"], 2);
  EXPECT_EQ(timed["end"], "");
  EXPECT_EQ(perf(q("小美"))["summary"]["order_count"], 4);
  // An anchor without orders gets a normal answer with zero totals and an empty array of rows, not
  // an error.
  Json none = perf(q("nobody") + "&start=2026-12-01");
  EXPECT_EQ(none["details"], Json::array());
  EXPECT_EQ(none["summary"]["order_count"], 0);
}

TEST_F(CommissionPerformance, AnchorIsRequired) {
  EXPECT_FAIL(get("/commission/performance"), "请选择主播");
  // The encoded space and tab show that a name of blanks only is refused like a missing one.
  EXPECT_FAIL(get("/commission/performance?anchor=%20%09"), "请选择主播");
}

TEST_F(CommissionPerformance, RankOrdersBySalesAndListsEveryCountedAnchor) {
  EXPECT_EQ(okData(get("/commission/rank")), Json::array());
  CommissionSeed seed(dbPath());
  auto sale = [&](const char* anchor, int64_t amount, const char* at, const char* status,
                  bool deleted = false) {
    CommissionOrder o = order({{1, amount}}, 0, status);
    o.anchor = anchor;
    o.created_at = at;
    o.deleted = deleted;
    seed.order(o);
  };
  // "阿强" is seeded before "贝贝" with the same December sales, so the order expected below cannot
  // come from insertion order.
  sale("阿强", 3000, "2026-12-10 10:00:00", "已发货");
  sale("小美", 5000, "2026-12-11 10:00:00", "已完成");
  sale("小美", 1000, "2026-11-01 10:00:00", "已发货");
  sale("贝贝", 3000, "2026-12-12 10:00:00", "待发货");
  sale("老周", 9000, "2026-11-02 10:00:00", "已发货");       // only outside the window
  sale("关门", 9000, "2026-12-12 10:00:00", "已关闭");       // only closed orders
  sale("删单", 9000, "2026-12-12 10:00:00", "已发货", true); // only deleted orders
  sale("", 9000, "2026-12-12 10:00:00", "已发货");

  Json all = okData(get("/commission/rank"));
  std::vector<std::string> names;
  for (const auto& s : all)
    names.push_back(toStr(s["anchor_name"]));
  EXPECT_EQ(names, (std::vector<std::string>{"老周", "小美", "贝贝", "阿强"}));
  EXPECT_EQ(all[1]["sales_amount"], 6000);
  // Both orders count without a window: 10 percent of 5000 and of 1000 gives 500 + 100.
  EXPECT_EQ(all[1]["commission"], 600);

  Json dec = okData(get("/commission/rank?start=2026-12-01&end=2026-12-31"));
  // The window limits the sums, not the list: "老周" stays with zeros because of a counted order in
  // November, while anchors with only closed or deleted orders stay out.
  ASSERT_EQ(dec.size(), 4u);
  EXPECT_EQ(dec[0]["anchor_name"], "小美");
  EXPECT_EQ(dec[0]["sales_amount"], 5000);
  // Equal sales keep the name order: "贝贝" before "阿强" as the anchor list is sorted.
  EXPECT_EQ(dec[1]["anchor_name"], "贝贝");
  EXPECT_EQ(dec[2]["anchor_name"], "阿强");
  EXPECT_EQ(dec[3], Json::parse(R"({"anchor_name":"老周","order_count":0,"sales_amount":0,)"
                                R"("refund_amount":0,"base_amount":0,"commission":0,)"
                                R"("start":"2026-12-01","end":"2026-12-31"})"));
}

} // namespace
} // namespace cv::testing
