/*
 * Tests the helpers between an HTTP request and a database query: paging, id parameters, date
 * ranges, the condition builder and the body decoder. Requests are built in memory, so neither a
 * server nor a database takes part. The date tests pin the process-wide clock and release it
 * afterwards.
 */
#include "base/clock.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

Request withQuery(std::initializer_list<std::pair<std::string, std::string>> q) {
  Request r;
  for (const auto& [k, v] : q)
    r.query.emplace(k, v);
  return r;
}

TEST(HttpHelpers, PageParamsClamp) {
  struct Case {
    Request r;
    int64_t page, pageSize, offset;
  };
  // Unreadable or negative sizes fall back to 20, and large ones are cut to 500. The offset is
  // (page - 1) * pageSize, so page 3 of 20 starts at 40. In the last row 18446744073709552 * 500
  // is 9223372036854776000, just 193 above INT64_MAX, which tests the edge of the overflow check.
  const Case cases[] = {
      {withQuery({}), 1, 20, 0},
      {withQuery({{"page", "0"}, {"pageSize", "1000"}}), 1, 500, 0},
      {withQuery({{"page", "3"}, {"pageSize", "abc"}}), 3, 20, 40},
      {withQuery({{"page", "-2"}, {"pageSize", "-5"}}), 1, 20, 0},
      {withQuery({{"page", "2"}, {"pageSize", "500"}}), 2, 500, 500},
      {withQuery({{"page", "1.5"}, {"pageSize", "10"}}), 1, 10, 0},
      // Far past the last page: an offset no table reaches, never a wrapped negative one.
      {withQuery({{"page", "9223372036854775807"}, {"pageSize", "500"}}), INT64_MAX, 500,
       INT64_MAX},
      {withQuery({{"page", "18446744073709553"}, {"pageSize", "500"}}), 18446744073709553, 500,
       INT64_MAX},
  };
  for (const auto& c : cases) {
    const Page p = pageParams(c.r);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.pageSize, c.pageSize);
    EXPECT_EQ(p.offset, c.offset);
  }
}

TEST(HttpHelpers, Int64ParamPrefersThePath) {
  Request r = withQuery({{"id", "9"}});
  EXPECT_EQ(int64Param(r, "id"), 9);
  r.params["id"] = "12";
  EXPECT_EQ(int64Param(r, "id"), 12);
  r.params["id"] = "12abc";
  // A malformed path value gives 0 and does not fall back to the 9 in the query; an empty one,
  // below, does.
  EXPECT_EQ(int64Param(r, "id"), 0);
  r.params["id"] = "";
  EXPECT_EQ(int64Param(r, "id"), 9);
  EXPECT_EQ(int64Param(Request{}, "id"), 0);
}

TEST(HttpHelpers, DateRangeWidensBareDates) {
  queryBuilder qb;
  // The blanks around the first date must go before it is recognised as a bare date. The lower
  // bound gets the first second of its day and the upper bound the last, so both days count in
  // full.
  qb.dateRange("o.created_at", " 2026-12-01 ", "2026-12-31");
  EXPECT_EQ(qb.where(), " WHERE o.created_at >= ? AND o.created_at <= ?");
  EXPECT_EQ(qb.params(),
            (Params{std::string("2026-12-01 00:00:00"), std::string("2026-12-31 23:59:59")}));

  queryBuilder full;
  // A bound that already has a time is kept as it is, and an empty one adds neither a condition
  // nor a parameter.
  full.dateRange("t", "2026-12-01 08:00:00", "");
  EXPECT_EQ(full.params(), (Params{std::string("2026-12-01 08:00:00")}));

  queryBuilder empty;
  empty.dateRange("t", "  ", "");
  EXPECT_EQ(empty.where(), "");
  EXPECT_TRUE(empty.params().empty());
}

TEST(HttpHelpers, QueryBuilderCollectsInOrder) {
  queryBuilder qb;
  qb.add("a.deleted = 0");
  // One condition may take several arguments; they must follow the order of its question marks.
  // likeArg trims the text before putting the percent signs around it.
  qb.add("(a.name LIKE ? OR a.code LIKE ?)", likeArg(" 杯 "), likeArg(" 杯 "));
  // The prefix becomes a half-open range, from P2026 up to but not including P2027.
  qb.addPrefix("a.code", "P2026");
  EXPECT_EQ(
      qb.where(),
      " WHERE a.deleted = 0 AND (a.name LIKE ? OR a.code LIKE ?) AND a.code >= ? AND a.code < ?");
  // The two extra values come after those of the conditions, matching placeholders that follow the
  // WHERE part.
  EXPECT_EQ(qb.paramsWith(20, 40),
            (Params{std::string("%杯%"), std::string("%杯%"), std::string("P2026"),
                    std::string("P2027"), int64_t{20}, int64_t{40}}));
}

TEST(HttpHelpers, PrefixUpperBound) {
  EXPECT_EQ(prefixUpperBound("CV20261220"), "CV20261221");
  // The byte 0xff cannot be raised, so it is dropped and the byte before it goes up instead: b
  // becomes c.
  EXPECT_EQ(prefixUpperBound("ab\xff"), "ac");
  // With no byte left to raise there is no upper bound, which the empty text expresses.
  EXPECT_EQ(prefixUpperBound("\xff\xff"), "");
}

TEST(HttpHelpers, TodayAndDefaultRanges) {
  clock::setFixedNow("2026-12-30 15:04:05");
  EXPECT_EQ(todayRange(),
            std::make_pair(std::string("2026-12-30 00:00:00"), std::string("2026-12-30 23:59:59")));
  // The default start lies 29 days back, so the range covers 30 days including today: 30 - 29 = 1
  // December.
  EXPECT_EQ(defaultRange("", ""),
            std::make_pair(std::string("2026-12-01 00:00:00"), std::string("2026-12-30 23:59:59")));
  EXPECT_EQ(defaultRange("2026-11-02", "2026-11-05"),
            std::make_pair(std::string("2026-11-02 00:00:00"), std::string("2026-11-05 23:59:59")));
  // Only bare dates are widened; a time without seconds passes through unchanged. Each side takes
  // its default separately.
  EXPECT_EQ(defaultRange("2026-11-02 10:00", ""),
            std::make_pair(std::string("2026-11-02 10:00"), std::string("2026-12-30 23:59:59")));
  clock::setFixedNow("2026-03-01 00:00:01"); // across a month end and February
  EXPECT_EQ(defaultRange("", "").first, "2026-01-31 00:00:00");
  // The pin outlives the test, so later tests in the same process would still see March without
  // this release.
  clock::setFixedNow(std::nullopt);
}

struct lineReq {
  int64_t sku_id = 0;
  double price = 0;
};
CV_REQUEST_FIELDS(lineReq, sku_id, price)

struct sampleReq {
  std::string name;
  int64_t qty = 0;
  bool flag = false;
  std::vector<lineReq> items;
  std::optional<int64_t> status;
};
CV_REQUEST_FIELDS(sampleReq, name, qty, flag, items, status)

TEST(HttpHelpers, StrictDecoder) {
  auto decode = [](std::string body) {
    Request r;
    r.body = std::move(body);
    return decodeBody<sampleReq>(r, "坏请求");
  };
  // The unknown member "x" is ignored, and the missing status stays without a value.
  auto good =
      decode(R"({"name":"a","qty":3,"flag":true,"items":[{"sku_id":4,"price":1.5}],"x":[1]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->name, "a");
  EXPECT_EQ(good->qty, 3);
  EXPECT_TRUE(good->flag);
  ASSERT_EQ(good->items.size(), 1u);
  EXPECT_EQ(good->items[0].sku_id, 4);
  EXPECT_DOUBLE_EQ(good->items[0].price, 1.5);
  EXPECT_FALSE(good->status.has_value());

  // A null leaves the name at its default, while an explicit 0 for status must remain distinct
  // from an absent one.
  auto zero = decode(R"({"name":null,"status":0})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->name, "");
  EXPECT_EQ(zero->status, std::optional<int64_t>(0));

  // Types are never converted: "3", 2.0 and 1 are refused for an integer, an integer and a
  // boolean. 9223372036854775808 is one above the int64 maximum. Errors inside a list element
  // refuse the whole body.
  const char* unreadable[] = {
      "",
      "{",
      "[]",
      "42",
      R"({"qty":"3"})",
      R"({"qty":1.5})",
      R"({"qty":2.0})",
      R"({"qty":9223372036854775808})",
      R"({"name":5})",
      R"({"flag":1})",
      R"({"items":{}})",
      R"({"items":[{"sku_id":"4"}]})",
      R"({"items":[5]})",
  };
  for (const char* body : unreadable) {
    auto r = decode(body);
    ASSERT_FALSE(r) << body;
    // The caller's text is returned for each kind of bad body, with no parser detail.
    EXPECT_EQ(r.error().msg, "坏请求") << body;
  }

  Request tooLarge;
  tooLarge.bodyTooLarge = true;
  EXPECT_FALSE(decodeBody<sampleReq>(tooLarge));
}

} // namespace
} // namespace cv
