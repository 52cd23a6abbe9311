// The lists whose unfiltered total is kept in list_total take it only when no filter was asked
// for: the kept totals are set apart from the counts here, so an answer shows which it took.
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/reports_seed.h"

#include <httplib.h>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;
using testing::ReportsSeed;
using testing::writeSql;

class ListTotalApi : public ApiFixture {
protected:
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:30:00");
    ApiFixture::SetUp();
  }
};

TEST_F(ListTotalApi, OnlyAnUnfilteredListTakesTheKeptTotal) {
  CV_SQLITE_ONLY("list_total is a view over the base tables there: no total to set apart");
  ReportsSeed seed(dbPath());
  seed.shop();
  for (const char* module : {"订单", "发货", "订单"})
    seed.row("sys_log", {{"module", module},
                         {"action", "新增订单"},
                         {"content", "小狐狸的订单"},
                         {"create_time", "2026-12-10 09:00:00"}});
  const std::string session = std::to_string(sqlInt("SELECT MIN(id) FROM live_session"));
  okData(get("/orders")); // the administrator's login writes its log row before the totals move
  writeSql(dbPath(), "UPDATE list_total SET total = total + 1000");
  struct Case {
    std::string path, kept; // kept: the list_total row the answer must show, or "" for a count
  };
  const std::vector<Case> cases = {
      {"/orders", "orders"},
      {"/orders?sort=oldest&page=1", "orders"},
      {"/orders?status=&buyer=%20&anchor=&ids=", "orders"}, // empty filters filter nothing
      {"/orders?status=" + httplib::detail::encode_query_param("已发货"), ""},
      {"/orders?anchor=" + httplib::detail::encode_query_param("美"), ""},
      {"/orders?buyer=" + httplib::detail::encode_query_param("张三"), ""}, // the search alone
      {"/orders?buyer=CV2026", ""},
      {"/orders?session_id=" + session, ""},
      {"/orders?is_sample=1", ""},
      {"/orders?ids=1,2", ""},
      {"/orders?start=2026-12-11", ""},
      {"/orders?end=2026-12-11", ""},
      {"/orders?overdue=2", ""},
      {"/shipments", "shipments"},
      {"/shipments?keyword=SF", ""},
      {"/shipments?express_company=" + httplib::detail::encode_query_param("顺丰"), ""},
      {"/shipments?start=2026-12-01", ""},
      {"/logs", "logs"},
      {"/logs?module=" + httplib::detail::encode_query_param("发货"), ""},
      {"/logs?keyword=" + httplib::detail::encode_query_param("小狐狸"), ""},
      {"/logs?keyword=" + httplib::detail::encode_query_param("狐"), ""},
      {"/logs?start=2026-12-10", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Json page =
        okData(get(c.path + (c.path.find('?') == std::string::npos ? "?" : "&") + "pageSize=500"));
    const auto total = page["total"].get<int64_t>();
    if (c.kept.empty()) {
      // Every matching row fits the page, so the count is the page's length.
      EXPECT_EQ(total, static_cast<int64_t>(page["list"].size()));
    } else {
      EXPECT_EQ(total, sqlInt("SELECT total FROM list_total WHERE list = '" + c.kept + "'"));
      EXPECT_EQ(total, static_cast<int64_t>(page["list"].size()) + 1000);
    }
  }
}

} // namespace
} // namespace cv
