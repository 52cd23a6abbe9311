// Settlements over HTTP: creation and numbering, the list filters, settle and void with their
// refusals, and two changes of one settlement racing each other.
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/commission_seed.h"

#include <atomic>
#include <thread>

namespace cv::testing {
namespace {

// Tests settlements over HTTP with the clock pinned, so that document numbers, timestamps and
// creation days can be written out as expected values. Most tests create rows through the
// endpoint, change them by the settle and void requests, and read the table and the operation log
// to see what was kept. The last two go further: one makes the database refuse updates, the other
// sends pairs of requests from two threads.
class CommissionSettlements : public ApiFixture {
protected:
  // The clock is pinned before the base fixture starts, so whatever it sets up already sees the
  // fixed time. TearDown runs the other way round and releases the clock last, so that later tests
  // get the real time back.
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
  }
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  // The remark is padded with blanks on purpose, to show that it is stored untrimmed, unlike the
  // name.
  Json settlement(const std::string& anchor = "小美", int64_t amount = 1234) {
    return {{"anchor_name", anchor},      {"period_start", "2026-12-01"},
            {"period_end", "2026-12-31"}, {"amount", amount},
            {"order_count", 7},           {"remark", " 按业绩自动生成 "}};
  }
  int64_t create(const std::string& anchor = "小美") {
    return toInt(okData(post("/commission/settlements", settlement(anchor)))["id"]);
  }
  static std::string path(int64_t id, const char* action) {
    return "/commission/settlements/" + std::to_string(id) + "/" + action;
  }
  // Picks the three columns that settle and void may change besides updated_at, so one comparison
  // shows a row's whole state.
  Json row(int64_t id) {
    return sql("SELECT status, settle_time, void_reason FROM commission_settle WHERE id = " +
               std::to_string(id))[0];
  }
};

// Several bodies have a second fault to fix the order of the checks: the blank name comes with
// amount -1 and must be answered as a missing field. The bodies are raw text because one of them
// is empty.
TEST_F(CommissionSettlements, CreateRefusesInOrderAndWritesNothing) {
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  } cases[] = {
      {"no body", "", "参数格式不正确"},
      {"amount as fraction", R"({"anchor_name":"小美","amount":1.5})", "参数格式不正确"},
      {"blank anchor before negative amount",
       R"({"anchor_name":"  ","period_start":"2026-12-01","period_end":"2026-12-31","amount":-1})",
       "请填写主播与结算周期"},
      {"no period start", R"({"anchor_name":"小美","period_end":"2026-12-31"})",
       "请填写主播与结算周期"},
      {"blank period end", R"({"anchor_name":"小美","period_start":"2026-12-01","period_end":" "})",
       "请填写主播与结算周期"},
      {"negative amount",
       R"({"anchor_name":"小美","period_start":"2026-12-01","period_end":"2026-12-31","amount":-1})",
       "结算金额不能为负数"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/commission/settlements", c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM commission_settle"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '业绩核算'"), 0);
}

// A number is "JS", the day and a four-digit counter, so the first two of 2026-12-20 end in 0001
// and 0002. Amount 0 is accepted, as only negative amounts are refused.
TEST_F(CommissionSettlements, CreateNumbersPerDayAndStoresWhatWasSent) {
  Json first = okData(post("/commission/settlements", settlement(" 小美 ", 0)));
  EXPECT_EQ(first["settle_no"], "JS202612200001");
  Json second = okData(post("/commission/settlements", settlement(" 小美 ", 0)));
  EXPECT_EQ(second["settle_no"], "JS202612200002");
  EXPECT_NE(first["id"], second["id"]);

  Json stored = sql("SELECT settle_no, anchor_name, period_start, period_end, amount, "
                    "order_count, status, settle_time, remark, void_reason, created_at FROM "
                    "commission_settle WHERE id = " +
                    toStr(first["id"]))[0];
  // The name has lost its blanks while the remark keeps them. A new row is 未结算, with settle_time
  // and void_reason empty and not null.
  EXPECT_EQ(stored, Json::parse(R"({"settle_no":"JS202612200001","anchor_name":"小美",)"
                                R"("period_start":"2026-12-01","period_end":"2026-12-31",)"
                                R"("amount":0,"order_count":7,"status":"未结算","settle_time":"",)"
                                R"("remark":" 按业绩自动生成 ","void_reason":"",)"
                                R"("created_at":"2026-12-20 10:00:00"})"));
  EXPECT_EQ(toStr(sql("SELECT content FROM sys_log WHERE action = '生成结算单' ORDER BY id LIMIT "
                      "1")[0]["content"]),
            "JS202612200001 小美");

  // On the next day the counter starts again from 0001.
  clock::setFixedNow("2026-12-21 09:00:00");
  EXPECT_EQ(okData(post("/commission/settlements", settlement()))["settle_no"], "JS202612210001");
}

// Rows a and b are created on the 20th, c and d on the 22nd, and b and d are then voided. Each
// filter therefore splits the four rows differently, and a wrong or ignored condition changes the
// expected list.
TEST_F(CommissionSettlements, ListFiltersByAnchorStatusAndCreationDay) {
  const int64_t a = create("小美");
  const int64_t b = create("大小美");
  clock::setFixedNow("2026-12-22 10:00:00");
  const int64_t c = create("阿强");
  const int64_t d = create("小美");
  okData(post(path(b, "void"), {{"reason", "重复"}}));
  okData(post(path(d, "void"), {{"reason", "重复"}}));

  auto ids = [&](const std::string& query) {
    Json page = okData(get("/commission/settlements" + query));
    std::vector<int64_t> out;
    for (const auto& r : page["list"])
      out.push_back(toInt(r["id"]));
    // The total must equal the number of rows returned, which holds only while the matches fit on
    // one page; the paged request below is therefore made without this helper.
    EXPECT_EQ(toInt(page["total"]), static_cast<int64_t>(out.size())) << query;
    return out;
  };
  using V = std::vector<int64_t>;
  EXPECT_EQ(ids(""), (V{d, c, b, a}));
  EXPECT_EQ(ids("?status=%E5%B7%B2%E4%BD%9C%E5%BA%9F"), (V{d, b})); // 已作废
  EXPECT_EQ(ids("?anchor=%E5%B0%8F%E7%BE%8E"), (V{d, b, a}));       // 小美, a substring
  // One day given as both ends finds rows created at 10:00 that day, so the end date covers the
  // whole day.
  EXPECT_EQ(ids("?start=2026-12-20&end=2026-12-20"), (V{b, a}));
  EXPECT_EQ(ids("?start=2026-12-21"), (V{d, c}));
  // The conditions are joined by AND: b and d match the name too, but they are voided.
  EXPECT_EQ(ids("?status=%E6%9C%AA%E7%BB%93%E7%AE%97&anchor=%E5%B0%8F%E7%BE%8E"), (V{a}));
  // Four rows at three to a page leave one for page 2, the oldest, while the total stays 4.
  Json page = okData(get("/commission/settlements?pageSize=3&page=2"));
  EXPECT_EQ(page["total"], 4);
  ASSERT_EQ(page["list"].size(), 1u);
  EXPECT_EQ(page["list"][0]["settle_no"], "JS202612200001");
}

TEST_F(CommissionSettlements, LifecycleAndRefusals) {
  const int64_t id = create();
  // Moved on by an hour, so that settle_time can be told from the time of creation.
  clock::setFixedNow("2026-12-20 11:00:00");
  EXPECT_EQ(okData(post(path(id, "settle"), Json()))["message"], "已标记为已结算");
  EXPECT_EQ(row(id), Json::parse(R"({"status":"已结算","settle_time":"2026-12-20 11:00:00",)"
                                 R"("void_reason":""})"));
  EXPECT_FAIL(post(path(id, "settle"), Json()), "该结算单状态为「已结算」，无法结算");

  EXPECT_FAIL(postRaw(path(id, "void"), "nonsense"), "参数格式不正确");
  // A reason of blanks and a tab is empty once trimmed. Neither this refusal nor the one before it
  // changes the row, so the void that follows still starts from 已结算.
  EXPECT_FAIL(post(path(id, "void"), {{"reason", " \t "}}), "作废必须填写原因");
  EXPECT_EQ(okData(post(path(id, "void"), {{"reason", "  金额有误 "}}))["message"], "结算单已作废");
  // Voiding keeps the time of settlement and stores the reason trimmed.
  EXPECT_EQ(row(id), Json::parse(R"({"status":"已作废","settle_time":"2026-12-20 11:00:00",)"
                                 R"("void_reason":"金额有误"})"));
  EXPECT_FAIL(post(path(id, "void"), {{"reason", "再来"}}), "该结算单已作废");
  EXPECT_FAIL(post(path(id, "settle"), Json()), "该结算单状态为「已作废」，无法结算");

  // Voided without having been settled, so its settle_time must stay empty.
  const int64_t open = create();
  okData(post(path(open, "void"), {{"reason", "不结了"}}));
  EXPECT_EQ(row(open)["settle_time"], "");

  // An id that is not a number is answered like one that matches no row.
  for (const char* missing : {"0", "999", "abc"}) {
    const std::string base = std::string("/commission/settlements/") + missing;
    EXPECT_FAIL(post(base + "/settle", Json()), "结算记录不存在") << missing;
    EXPECT_FAIL(post(base + "/void", {{"reason", "x"}}), "结算记录不存在") << missing;
  }
  // The reason is checked before the row is looked up.
  EXPECT_FAIL(post("/commission/settlements/999/void", Json::object()), "作废必须填写原因");

  // Three successful changes leave three entries; the refusals in between leave none. The entries
  // for creation are filtered out.
  Json log = sql("SELECT action, object_id, content FROM sys_log WHERE module = '业绩核算' AND "
                 "action <> '生成结算单' ORDER BY id");
  EXPECT_EQ(log, Json::parse(R"([
    {"action":"佣金结算","object_id":"1","content":"JS202612200001 已结算"},
    {"action":"作废结算单","object_id":"1","content":"JS202612200001 原因：金额有误"},
    {"action":"作废结算单","object_id":"2","content":"JS202612200002 原因：不结了"}])"));
}

// Pins a settle or void whose update failed being answered as done, with its log row written.
TEST_F(CommissionSettlements, FailedUpdateIsNotReportedAsSuccess) {
  const int64_t id = create();
  refuseUpdates("commission_settle", "", "frozen");
  // The row is still 未结算 and passes the status test, so this failure comes from the UPDATE itself.
  // Its message reaches the client without a prefix.
  EXPECT_FAIL(post(path(id, "settle"), Json()), "frozen");
  EXPECT_FAIL(post(path(id, "void"), {{"reason", "x"}}), "frozen");
  EXPECT_EQ(row(id)["status"], "未结算");
  // The log is written after the commit, which neither request reached.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action IN ('佣金结算', '作废结算单')"), 0);
}

// Two clients change the same settlements at the same moment; each pair must end in a state
// that one order of the two requests explains, and only successful changes are logged.
TEST_F(CommissionSettlements, ConcurrentChangesOfOneSettlement) {
  const std::string token = loginNewUser("racer");
  // Each call makes its own client, so the two threads share no connection on this side.
  auto call = [&](const std::string& p, const std::string& body) {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(120, 0); // requests queue for the one connection; allow a loaded machine
    auto res = c.Post(("/api" + p).c_str(), {{"X-Token", token}}, body, "application/json");
    return res ? Json::parse(res->body) : Json();
  };
  auto race = [&](const std::string& p1, const std::string& b1, const std::string& p2,
                  const std::string& b2) {
    // Both threads wait on this flag and are released together, so that starting the second does
    // not give the first a lead. Each writes only its own result, which is read after both joins
    // and so needs no lock.
    std::atomic<bool> go{false};
    Json r1, r2;
    std::thread t1([&] {
      while (!go)
        std::this_thread::yield();
      r1 = call(p1, b1);
    });
    std::thread t2([&] {
      while (!go)
        std::this_thread::yield();
      r2 = call(p2, b2);
    });
    go = true;
    t1.join();
    t2.join();
    return std::pair{r1, r2};
  };
  const std::string reason = R"({"reason":"撤销"})";
  constexpr int kRounds = 15;
  int settleFirst = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int64_t twice = create();
    auto [a, b] = race(path(twice, "settle"), "", path(twice, "settle"), "");
    EXPECT_EQ(a.value("code", -1) + b.value("code", -1), 1) << a << b; // one 0, one 1
    // Picks the reply of the request that lost. Its text names 已结算, so it read the row after the
    // winner had committed.
    EXPECT_EQ((a["code"] == 1 ? a : b).value("msg", ""), "该结算单状态为「已结算」，无法结算");

    const int64_t voided = create();
    auto [c, d] = race(path(voided, "void"), reason, path(voided, "void"), reason);
    EXPECT_EQ(c.value("code", -1) + d.value("code", -1), 1) << c << d;
    EXPECT_EQ((c["code"] == 1 ? c : d).value("msg", ""), "该结算单已作废");

    // Both orders are valid here. If settle comes first, both succeed; if void comes first, settle
    // is refused. The row ends as 已作废 either way.
    const int64_t mixed = create();
    auto [s, v] = race(path(mixed, "settle"), "", path(mixed, "void"), reason);
    EXPECT_EQ(v["code"], 0) << v; // void is allowed from either state
    const Json state = row(mixed);
    EXPECT_EQ(state["status"], "已作废");
    // The reply to settle tells which order happened, and settle_time must agree with it: set if
    // settle came first, empty if it was refused.
    if (s["code"] == 0) {
      ++settleFirst;
      EXPECT_NE(state["settle_time"], "");
    } else {
      EXPECT_EQ(s.value("msg", ""), "该结算单状态为「已作废」，无法结算");
      EXPECT_EQ(state["settle_time"], "");
    }
  }
  // Each round settles one row in the first pair, and one more if settle won the mixed pair, so
  // the count lies between 15 and 30.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '佣金结算'"),
            kRounds + settleFirst);
  // Each round voids exactly two rows, one in the second pair and one in the mixed pair, which
  // makes 30.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '作废结算单'"), 2 * kRounds);
}

} // namespace
} // namespace cv::testing
