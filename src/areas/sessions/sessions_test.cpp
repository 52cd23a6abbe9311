/*
 * Drives the session endpoints through the API fixture and compares the answers with stored rows,
 * both read back through the API and queried by SQL. Most tests create sessions through the create
 * call, move them with start, end or cancel, then check status, times and log entries. The clock
 * is fixed before each test, so day-based numbers and time stamps can be compared as literals. A
 * session flagged as system is already in the table when a test begins, so totals include it. The
 * last test sends real parallel requests to the server to check the one-live-session rule under
 * contention.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <atomic>
#include <httplib.h>
#include <thread>
#include <vector>

namespace cv::testing {
namespace {

class SessionsApi : public ApiFixture {
protected:
  // The fixed day ends up in session numbers such as ZB202612200001, and 10:00:00 is the stamp a
  // start without its own time receives. Changing it changes the literals in the tests below.
  void SetUp() override {
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
  }

  // The two times decide the status at creation: neither gives a planned session, a start alone a
  // live one, and an end time an ended one, with or without a start.
  Json session(const std::string& title, const std::string& anchor, const std::string& start = "",
               const std::string& end = "") {
    return {{"title", title},
            {"anchor_name", anchor},
            {"platform", "抖音"},
            {"start_time", start},
            {"end_time", end},
            {"main_product_ids", "3,8"},
            {"main_products", "甲、乙"},
            {"remark", "备注"}};
  }
  // Going through the endpoint rather than SQL means numbering, status derivation and the busy
  // check all apply to the test data.
  int64_t create(const Json& body) { return okData(post("/sessions", body))["id"]; }
  Json row(int64_t id) { return okData(get("/sessions/" + std::to_string(id))); }
  // Reads through the detail endpoint, so it cannot be used on a deleted session, which that
  // endpoint reports as not existing.
  std::string status(int64_t id) { return row(id)["status"]; }
  int64_t systemId() { return sqlInt("SELECT id FROM live_session WHERE is_system = 1"); }
};

// Title and anchor count as blank when they hold only spaces, while the platform must match
// exactly, so a trailing space is enough to refuse it.
TEST_F(SessionsApi, CreateRefusesBadBodiesAndWritesNothing) {
  struct Case {
    const char* what;
    // Kept as raw text because one case is not valid JSON and could not be built as a Json value.
    std::string body;
    const char* text;
  } cases[] = {
      {"no JSON", "{", "参数格式不正确"},
      {"title of the wrong type", R"({"title": 1})", "参数格式不正确"},
      {"blank title", R"({"title": "  ", "anchor_name": "小王", "platform": "抖音"})",
       "请填写直播标题"},
      {"blank anchor", R"({"title": "夜场", "anchor_name": " ", "platform": "抖音"})",
       "请填写主播姓名"},
      {"unknown platform", R"({"title": "夜场", "anchor_name": "小王", "platform": "淘宝"})",
       "请选择直播平台"},
      {"platform is not trimmed",
       R"({"title": "夜场", "anchor_name": "小王", "platform": "抖音 "})", "请选择直播平台"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/sessions", c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_session"), 1); // the system session only
  // A refused create must leave no log entry either, not just no session row.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '直播场次'"), 0);
}

// Only the presence of a time counts, not how it compares with the clock.
TEST_F(SessionsApi, CreateDerivesTheStatusFromTheTimesAndNumbersByDay) {
  const int64_t planned = create(session("  早场 ", " 小王 "));
  // The start lies two hours after the fixed 10:00, yet the session is live at once.
  const int64_t live = create(session("午场", "小李", "2026-12-20 12:00:00"));
  const int64_t endOnly = create(session("补录", "小李", "", "2026-12-19 23:00:00"));
  // The anchor is live, but a session with an end time is history: no busy check.
  const int64_t both =
      create(session("回放", "小李", "2026-12-19 20:00:00", "2026-12-19 22:00:00"));

  Json p = row(planned);
  EXPECT_EQ(p["status"], "待开播");
  EXPECT_EQ(p["title"], "早场");
  EXPECT_EQ(p["anchor_name"], "小王");
  // The prefix ZB, the day 20261220 and a four-digit counter. The system session does not use up a
  // number, so the first created session gets 0001 and the next 0002.
  EXPECT_EQ(p["session_no"], "ZB202612200001");
  EXPECT_EQ(p["main_product_ids"], "3,8");
  EXPECT_EQ(p["is_system"], 0);
  EXPECT_EQ(p["created_at"], "2026-12-20 10:00:00");
  EXPECT_EQ(status(live), "直播中");
  EXPECT_EQ(row(live)["session_no"], "ZB202612200002");
  EXPECT_EQ(status(endOnly), "已下播");
  // A missing start stays empty; it is not filled in from the end time.
  EXPECT_EQ(row(endOnly)["start_time"], "");
  EXPECT_EQ(status(both), "已下播");

  // Ordering by id with a limit of one picks the entry of the first create. Its object id is
  // stored as text, and its content shows the trimmed title and anchor.
  Json log = sql("SELECT action, object_id, content FROM sys_log WHERE module = '直播场次' "
                 "ORDER BY id LIMIT 1")[0];
  EXPECT_EQ(log["action"], "新增场次");
  EXPECT_EQ(log["object_id"], std::to_string(planned));
  EXPECT_EQ(log["content"], "早场 / 小王");
}

// The rule is enforced in two places, creating a session that would be live at once and starting a
// planned one, and both answer with the same text.
TEST_F(SessionsApi, AnAnchorIsLiveInOneSessionAtATime) {
  const int64_t first = create(session("早场", "Anna", "2026-12-20 09:00:00"));
  EXPECT_FAIL(post("/sessions", session("又一场", "Anna", "2026-12-20 10:00:00")),
              "主播「Anna」存在未结束的直播场次，请先结束原场次");
  // Names are compared exactly: another case is another anchor.
  create(session("小号", "anna", "2026-12-20 10:00:00"));

  Json planned = session("晚场", "Anna");
  planned["start_time"] = "";
  // Planning another session for a live anchor is allowed; only going live claims the anchor.
  const int64_t later = create(planned);
  EXPECT_FAIL(post("/sessions/" + std::to_string(later) + "/start", Json::object()),
              "主播「Anna」存在未结束的直播场次，请先结束原场次");
  EXPECT_EQ(status(later), "待开播");

  // Ending the first session frees the anchor, so the start call refused above now succeeds
  // unchanged.
  okData(post("/sessions/" + std::to_string(first) + "/end", Json::object()));
  Json started = okData(post("/sessions/" + std::to_string(later) + "/start", Json::object()));
  EXPECT_EQ(started["message"], "已开始直播");
  EXPECT_EQ(started["start_time"], "2026-12-20 10:00:00");
}

// Start fills in the time only when none is stored, whereas end overwrites whatever end time was
// planned.
TEST_F(SessionsApi, StartKeepsAPlannedStartTimeAndEndAlwaysStampsNow) {
  // Created with an end time it would be ended; give the planned time through an update.
  const int64_t planned = create(session("预告场", "小王"));
  const int64_t blank = create(session("临时场", "小张"));
  Json withTime = session("预告场", "小王", "2026-12-20 20:00:00", "2026-12-20 23:00:00");
  okData(put("/sessions/" + std::to_string(planned), withTime));
  EXPECT_EQ(status(planned), "待开播"); // an update never moves the status
  // A start time of three spaces must behave like an empty one: the later start stamps 10:00
  // instead of keeping the spaces.
  Json blankTime = session("临时场", "小张", "   ");
  okData(put("/sessions/" + std::to_string(blank), blankTime));

  // The planned 20:00 is still ahead of the clock's 10:00, and the start neither refuses it nor
  // replaces it.
  EXPECT_EQ(okData(post("/sessions/" + std::to_string(planned) + "/start", {}))["start_time"],
            "2026-12-20 20:00:00");
  EXPECT_EQ(okData(post("/sessions/" + std::to_string(blank) + "/start", {}))["start_time"],
            "2026-12-20 10:00:00");
  // 21:30 differs from both the first fixed time and the stored 23:00, so the end time found below
  // can only come from the moment of the end call.
  clock::setFixedNow("2026-12-20 21:30:00");
  Json ended = okData(post("/sessions/" + std::to_string(planned) + "/end", {}));
  EXPECT_EQ(ended["message"], "已结束直播");
  EXPECT_EQ(ended["end_time"], "2026-12-20 21:30:00");
  Json r = row(planned);
  EXPECT_EQ(r["status"], "已下播");
  EXPECT_EQ(r["end_time"], "2026-12-20 21:30:00"); // the stored 23:00 is replaced
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '结束直播' AND "
                   "content = '下播时间 2026-12-20 21:30:00'"),
            1);
}

// Planned may become live or cancelled, live may become ended or cancelled, and ended and
// cancelled accept none of the three moves.
TEST_F(SessionsApi, StatusMovesFollowTheLifecycle) {
  const int64_t planned = create(session("待播", "甲"));
  const int64_t live = create(session("直播", "乙", "2026-12-20 09:00:00"));
  const int64_t ended = create(session("已播", "丙", "", "2026-12-19 22:00:00"));
  const int64_t cancelled = create(session("作废", "丁"));
  okData(post("/sessions/" + std::to_string(cancelled) + "/cancel", {}));
  // Returns the answer unopened, so the same helper serves expected refusals and expected
  // successes.
  auto move = [&](int64_t id, const std::string& op) {
    return post("/sessions/" + std::to_string(id) + "/" + op, Json::object());
  };
  // Refused moves change nothing, so the cases can share four sessions. The allowed moves are left
  // out because they would alter the state later cases rely on.
  struct Case {
    int64_t id;
    const char* op;
    std::string text;
  } refusals[] = {
      {live, "start", "当前场次状态为「直播中」，无法开始直播"},
      {ended, "start", "当前场次状态为「已下播」，无法开始直播"},
      {cancelled, "start", "当前场次状态为「已取消」，无法开始直播"},
      {planned, "end", "只有直播中的场次才能结束"},
      {cancelled, "end", "只有直播中的场次才能结束"},
      {ended, "cancel", "当前场次状态为「已下播」，无法取消"},
      {cancelled, "cancel", "当前场次状态为「已取消」，无法取消"},
      {999, "start", "直播场次不存在"},
      {999, "end", "直播场次不存在"},
      {999, "cancel", "直播场次不存在"},
  };
  for (const auto& c : refusals)
    EXPECT_FAIL(move(c.id, c.op), c.text) << c.op << " " << c.id;
  EXPECT_EQ(status(live), "直播中");
  EXPECT_EQ(status(ended), "已下播");

  EXPECT_EQ(okData(move(live, "cancel"))["message"], "场次已取消");
  Json r = row(live);
  EXPECT_EQ(r["status"], "已取消");
  // Cancelling a live session keeps its start and stamps no end time, unlike ending it.
  EXPECT_EQ(r["end_time"], "");
  EXPECT_EQ(r["start_time"], "2026-12-20 09:00:00");
  EXPECT_EQ(okData(move(planned, "cancel"))["message"], "场次已取消");
}

// Update reports a missing title, anchor or valid platform with one shared text, where create has
// a text for each.
TEST_F(SessionsApi, UpdateChecksAndNeverTouchesStatusOrBusyRule) {
  const int64_t liveA = create(session("甲场", "甲", "2026-12-20 09:00:00"));
  const int64_t liveB = create(session("乙场", "乙", "2026-12-20 09:00:00"));
  const std::string a = "/sessions/" + std::to_string(liveA);
  // The body is a Json value here, since even the malformed case is valid JSON of the wrong shape,
  // an array. An id that is not a number answers like an unknown one.
  struct Case {
    std::string path;
    Json body;
    const char* text;
  } cases[] = {
      {a, Json::array(), "参数格式不正确"},
      {"/sessions/999", session("x", "y"), "直播场次不存在"},
      {"/sessions/abc", session("x", "y"), "直播场次不存在"},
      {a, session(" ", "y"), "请完整填写标题、主播与平台"},
      {a, session("x", ""), "请完整填写标题、主播与平台"},
      {a, {{"title", "x"}, {"anchor_name", "y"}, {"platform", "QQ"}}, "请完整填写标题、主播与平台"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(put(c.path, c.body), c.text) << c.path << " " << c.body;
  EXPECT_EQ(row(liveA)["title"], "甲场");

  // Moving session B to anchor 甲, who is live in A, is allowed; the ended time does not end it.
  Json body = session(" 乙改 ", "甲", "2026-12-20 09:00:00", "2026-12-20 11:00:00");
  EXPECT_EQ(okData(put("/sessions/" + std::to_string(liveB), body))["message"], "场次已保存");
  Json r = row(liveB);
  EXPECT_EQ(r["title"], "乙改");
  EXPECT_EQ(r["anchor_name"], "甲");
  // Creating a session with these same two times would make it ended; an update stores them and
  // leaves it live.
  EXPECT_EQ(r["status"], "直播中");
  EXPECT_EQ(r["end_time"], "2026-12-20 11:00:00");
}

// Update and delete have refusals of their own for this session. The three moves are refused
// merely because its status is ended, with the ordinary texts.
TEST_F(SessionsApi, TheSystemSessionIsProtected) {
  const std::string sys = "/sessions/" + std::to_string(systemId());
  EXPECT_FAIL(put(sys, session("改名", "系统")), "系统预置场次不允许修改");
  EXPECT_FAIL(del(sys), "系统预置场次不允许删除");
  EXPECT_FAIL(post(sys + "/start", {}), "当前场次状态为「已下播」，无法开始直播");
  EXPECT_FAIL(post(sys + "/end", {}), "只有直播中的场次才能结束");
  EXPECT_FAIL(post(sys + "/cancel", {}), "当前场次状态为「已下播」，无法取消");
  Json r = row(systemId());
  EXPECT_EQ(r["title"], "非直播订单");
  EXPECT_EQ(r["deleted"], 0);
}

// Both lists draw on sessions, but a cancelled session leaves only the session list; its anchor
// can still be picked.
TEST_F(SessionsApi, OptionListsPutTheSystemFirstAndLeaveCancelledOut) {
  const int64_t older = create(session("旧场", "Zoe", "", "2026-12-19 22:00:00"));
  const int64_t cancelled = create(session("作废场", "Bob"));
  okData(post("/sessions/" + std::to_string(cancelled) + "/cancel", {}));
  const int64_t newer = create(session("新场", "Zoe"));
  // The anchor list also takes names from commission rules. Zoe appears in both sources and must
  // be listed once, and the blank name must not show up.
  writeSql(dbPath(), "INSERT INTO commission_rule(anchor_name) VALUES('Amy'), ('Zoe'), ('')");
  writeSql(dbPath(), "INSERT INTO commission_rule(anchor_name, deleted) VALUES('Gone', 1)");

  Json options = okData(get("/session/options"));
  // Four sessions exist and the cancelled one is missing. The clock did not move between the
  // creates, so creation time alone cannot put the newer one first.
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]["session_no"], "SYS0001");
  EXPECT_EQ(options[1]["id"], newer);
  EXPECT_EQ(options[2]["id"], older);
  EXPECT_EQ(options[0].size(),
            7u); // id, session_no, title, status, anchor_name, platform, start_time

  // Byte order puts capitals before lower case; the system anchor is never offered.
  writeSql(dbPath(), "INSERT INTO commission_rule(anchor_name) VALUES('amy')");
  // Bob is offered although his only session is cancelled; Gone is not, because that rule is
  // deleted.
  EXPECT_EQ(okData(get("/anchor/options")), Json::parse(R"(["Amy", "Bob", "Zoe", "amy"])"));
}

TEST_F(SessionsApi, ListFiltersAndCountsOnlyOrdersThatCount) {
  const int64_t a = create(session("双十二 专场", "小王", "2026-12-12 20:00:00"));
  const int64_t b = create(session("日常场", "老王", "", "2026-12-01 22:00:00"));
  okData(post("/sessions/" + std::to_string(a) + "/end", {}));
  const int64_t sku = seedSku(dbPath(), {.stock = 100});
  // Each order amounts to its price plus 500 freight, so a price of 1000 adds 1500 to the revenue.
  auto order = [&](int64_t sessionId, int64_t price) {
    Json body = {{"session_id", sessionId},
                 {"buyer_nickname", "买家"},
                 {"freight", 500},
                 {"items", {{{"sku_id", sku}, {"qty", 1}, {"price", price}}}}};
    return okData(post("/orders", body))["id"].get<int64_t>();
  };
  order(a, 1000);
  const int64_t refunded = order(a, 2000);
  const int64_t closed = order(a, 4000);
  // The closed order of 4500 must vanish from both the count and the revenue.
  okData(post("/orders/" + std::to_string(closed) + "/cancel", {}));
  // Set by SQL as a full refund: 2000 plus 500 freight is 2500. The order still counts with its
  // whole amount.
  writeSql(dbPath(), "UPDATE live_order SET status = '已退款', refund_amount = 2500 WHERE id = " +
                         std::to_string(refunded));

  Json all = okData(get("/sessions"));
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["list"][0]["id"], b); // newest first
  Json first = all["list"][1];
  EXPECT_EQ(first["id"], a);
  EXPECT_EQ(first["order_count"], 2);
  EXPECT_EQ(first["revenue"], 1500 + 2500); // refunds are not subtracted
  // A session without orders reports zeros rather than nulls.
  EXPECT_EQ(all["list"][0]["order_count"], 0);
  EXPECT_EQ(all["list"][0]["revenue"], 0);

  // The keyword matches a title or a session number, and the anchor filter matches part of a name.
  // A bare end date covers that whole day, so a start at 20:00 on the 12th is inside 12 to 12.
  struct Case {
    const char* query;
    std::vector<int64_t> ids;
  } cases[] = {
      {"?keyword=%E4%B8%93%E5%9C%BA", {a}}, // 专场
      {"?keyword=ZB202612200002", {b}},
      {"?anchor=%E7%8E%8B", {b, a}},                               // 王
      {"?status=%E5%B7%B2%E4%B8%8B%E6%92%AD", {b, a, systemId()}}, // 已下播
      {"?platform=%E5%BF%AB%E6%89%8B", {}},                        // 快手
      {"?start=2026-12-12&end=2026-12-12", {a}}, // b has no start time and drops out
      {"?start=2026-12-13&end=2026-12-19", {}},
      {"?page=2&pageSize=2", {systemId()}},
  };
  for (const auto& c : cases) {
    Json page = okData(get(std::string("/sessions") + c.query));
    std::vector<int64_t> ids;
    for (const auto& r : page["list"])
      ids.push_back(r["id"]);
    // Comparing the ids as a sequence checks the order of the list as well as its contents.
    EXPECT_EQ(ids, c.ids) << c.query;
  }
}

// Deleting only marks the row, and an order that has been cancelled still blocks it.
TEST_F(SessionsApi, DeleteNeedsASessionWithoutAnyOrder) {
  const int64_t withOrder = create(session("有单", "甲"));
  const int64_t empty = create(session("无单", "乙"));
  const int64_t sku = seedSku(dbPath());
  Json body = {{"session_id", withOrder},
               {"buyer_nickname", "买家"},
               {"items", {{{"sku_id", sku}, {"qty", 1}, {"price", 100}}}}};
  const int64_t orderId = okData(post("/orders", body))["id"];
  // Closing the order does not free its session for deletion.
  okData(post("/orders/" + std::to_string(orderId) + "/cancel", {}));

  EXPECT_FAIL(del("/sessions/" + std::to_string(withOrder)), "该场次已有订单，无法删除");
  EXPECT_FAIL(del("/sessions/999"), "直播场次不存在");
  EXPECT_EQ(okData(del("/sessions/" + std::to_string(empty)))["message"], "场次已删除");
  EXPECT_EQ(sqlInt("SELECT deleted FROM live_session WHERE id = " + std::to_string(empty)), 1);
  EXPECT_FAIL(get("/sessions/" + std::to_string(empty)), "直播场次不存在");
  EXPECT_FAIL(del("/sessions/" + std::to_string(empty)), "直播场次不存在");
  // What remains is the system session and the one that has an order.
  EXPECT_EQ(okData(get("/sessions"))["total"], 2);
}

// Many starts for one anchor at the same moment: exactly one may win.
TEST_F(SessionsApi, ConcurrentStartsPutAnAnchorLiveOnce) {
  // All twelve sessions are planned for the same anchor, so each start is valid alone and only the
  // busy rule can refuse it.
  constexpr int kSessions = 12;
  std::vector<int64_t> ids;
  for (int i = 0; i < kSessions; ++i)
    ids.push_back(create(session("场" + std::to_string(i), "小王")));
  const std::string token = login("admin", "580917");
  std::atomic<int> started{0}, busy{0};
  // Holds the threads back until all of them exist, so the starts arrive close together instead of
  // one by one as threads are created.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int64_t id : ids) {
    // The id is captured by value because the loop variable changes; the rest is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, id] {
      httplib::Client c("127.0.0.1", port());
      c.set_read_timeout(120, 0); // requests queue for the one connection; allow a loaded machine
      while (!go)
        std::this_thread::yield();
      auto res = c.Post(("/api/sessions/" + std::to_string(id) + "/start").c_str(),
                        {{"X-Token", token}}, "{}", "application/json");
      // A request without an answer is counted on neither side, so the expected one start and
      // eleven refusals would no longer add up.
      if (!res) return;
      Json env = Json::parse(res->body);
      if (env["code"] == 0)
        ++started;
      else if (env["msg"] == "主播「小王」存在未结束的直播场次，请先结束原场次")
        ++busy;
    });
  }
  go = true;
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(busy, kSessions - 1);
  // Checks the stored rows too, in case two sessions went live although only one answer reported
  // success.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_session WHERE anchor_name = '小王' AND "
                   "status = '直播中'"),
            1);
}

} // namespace
} // namespace cv::testing
