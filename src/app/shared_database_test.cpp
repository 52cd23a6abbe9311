// Two program servers on one PostgreSQL database, each with its own connection, serving at
// once: what one writes or decides holds on the other.
#include "base/clock.h"
#include "storage/direct_connection.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <atomic>
#include <cstdlib>
#include <httplib.h>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace cv::testing {
namespace {

// Runs two App instances in one process against one PostgreSQL database and sends HTTP requests to
// both, so that stock, order states, numbers, logins and figures have to agree through the
// database. The fixture's own helpers talk to the first server, while `call` can reach either by
// port. The concurrent tests spread threads over both, join them, and only then compare the
// counted answers with the rows. The last test leaves HTTP out and asks two storage managers
// directly which of them leads the shared work.
constexpr const char* kNeedsServer = "several program servers share a PostgreSQL database only";

// The fixture's program and a second one started on the same database.
class SharedDatabase : public ApiFixture {
protected:
  void SetUp() override {
    // The skip comes before the base set-up, so nothing has been started by then. GoogleTest still
    // runs TearDown after a skip, which is why that method checks `other_` for null.
    if (!std::getenv("CORVANTA_TEST_POSTGRES")) GTEST_SKIP() << kNeedsServer;
    ApiFixture::SetUp();
    // Both servers live in this process and so read the same fixed time. It lies one hour after
    // the session's start below and keeps every order of a test on one day.
    clock::setFixedNow("2026-12-20 10:00:00");
    other_ = std::make_unique<App>(); // the fixture's environment names the same database
    other_->startup(nullptr);
    ASSERT_EQ(other_->GetStartupError(), "");
    const std::string base = other_->GetAPIBase();
    // The port is what follows the last colon, since earlier colons belong to the scheme.
    // `std::stoi` stops at the first character that is not a digit, so a path after the port would
    // do no harm.
    otherPort_ = std::stoi(base.substr(base.rfind(':') + 1));
    otherAdmin_ = loginOn(otherPort_, "admin", "580917");
    session_ = okData(post("/sessions", {{"title", "双十二专场"},
                                         {"anchor_name", "小王"},
                                         {"platform", "抖音"},
                                         {"start_time", "2026-12-20 09:00:00"}}))["id"];
  }
  void TearDown() override {
    // The second server is shut down and destroyed before the base fixture tears down what both of
    // them use.
    if (other_) other_->shutdown();
    other_.reset();
    ApiFixture::TearDown();
  }

  // An API call on the server listening on `port`, on a client of its own (for threads).
  static Json call(int port, const std::string& method, const std::string& path,
                   const std::string& token, const Json& body = Json::object()) {
    httplib::Client c("127.0.0.1", port);
    // Requests racing for the same rows may wait on one another, so the wait for an answer is far
    // longer than a single request would need.
    c.set_read_timeout(120, 0);
    const httplib::Headers headers{{"X-Token", token}};
    auto res = method == "GET"      ? c.Get("/api" + path, headers)
               : method == "DELETE" ? c.Delete("/api" + path, headers)
               : method == "PUT"    ? c.Put("/api" + path, headers, body.dump(), "application/json")
                                 : c.Post("/api" + path, headers, body.dump(), "application/json");
    // A transport failure becomes an envelope with code -1, so callers that test for code 0 count
    // it as a refusal and can print its reason.
    if (!res) return Json{{"code", -1}, {"msg", httplib::to_string(res.error())}};
    // With exceptions turned off, an unreadable body gives a discarded JSON value instead of
    // throwing here.
    return Json::parse(res->body, nullptr, false);
  }
  static std::string loginOn(int port, const std::string& username, const std::string& password) {
    const Json env =
        call(port, "POST", "/auth/login", "", {{"username", username}, {"password", password}});
    // A refused login without data yields an empty token, so the failure shows in the first
    // request that uses it.
    return env.contains("data") ? env["data"].value("token", "") : "";
  }
  // The two servers' ports and admin tokens, for spreading clients over them.
  int portOf(int k) const { return k % 2 == 0 ? port() : otherPort_; }
  // An even `k` logs in anew on the first server at each call, while an odd one reuses the token
  // taken in SetUp.
  std::string adminOf(int k) { return k % 2 == 0 ? login("admin", "580917") : otherAdmin_; }

  // One line at a price of 100, so an order's goods come to 100 times `qty`; the sales test counts
  // on this.
  Json order(int64_t sku, int64_t qty, const std::string& buyer) const {
    return {{"session_id", session_},
            {"buyer_nickname", buyer},
            {"address", "杭州市西湖区"},
            {"items", {{{"sku_id", sku}, {"qty", qty}, {"price", 100}}}}};
  }

  // Whether the SKU's ledger rows, oldest first, chain from `opening` to its stock, never
  // below zero.
  ::testing::AssertionResult ledgerMatchesStock(int64_t sku, int64_t opening) {
    // Walks the rows by id, carrying the stock that each one should start from. From an opening of
    // 10, an outgoing row of 1 must read 10 before and 9 after, and the next must then start at 9.
    // Two writers that had both read 10 would leave two rows starting at 10, and the second would
    // fail here.
    const std::string id = std::to_string(sku);
    int64_t running = opening;
    for (const Json& f : sql("SELECT direction, qty, before_qty, after_qty FROM stock_flow WHERE "
                             "sku_id = " +
                             id + " ORDER BY id")) {
      const int64_t qty = f["qty"], before = f["before_qty"], after = f["after_qty"];
      if (before != running || after != before + (f["direction"] == "in" ? qty : -qty) || after < 0)
        return ::testing::AssertionFailure() << "ledger row " << f.dump() << " after " << running;
      running = after;
    }
    const int64_t stock = sqlInt("SELECT stock FROM base_sku WHERE id = " + id);
    // The chain may be sound and still miss a change to the stock that wrote no row, so its end is
    // compared with the SKU itself. Without rows, the stock must equal `opening`.
    if (stock != running)
      return ::testing::AssertionFailure() << "stock " << stock << ", ledger " << running;
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<App> other_;
  int otherPort_ = 0;
  std::string otherAdmin_;
  int64_t session_ = 0;
};

TEST_F(SharedDatabase, SixteenClientsOnTwoServersNeverSellMoreThanTheStock) {
  const int64_t sku = seedSku(dbPath(), {.stock = 10});
  // Both tokens are taken before the threads start, which then only read this vector.
  std::vector<std::string> tokens{login("admin", "580917"), otherAdmin_};
  std::atomic<int> sold{0};
  std::vector<std::string> refusals;
  std::mutex mu;
  std::vector<std::thread> clients;
  for (int k = 0; k < 16; ++k)
    clients.emplace_back([&, k] {
      for (int i = 0; i < 3; ++i) {
        const Json env = call(portOf(k), "POST", "/orders", tokens[k % 2],
                              order(sku, 1, "买家" + std::to_string(k * 10 + i)));
        if (env.value("code", -1) == 0) {
          ++sold;
          continue;
        }
        // The counter is atomic, but the vector is not and needs the lock while the threads
        // append.
        std::lock_guard lock(mu);
        refusals.push_back(env.value("msg", env.dump()));
      }
    });
  for (auto& c : clients)
    c.join();
  EXPECT_EQ(sold.load(), 10);
  // 16 clients with 3 tries each make 48 orders of one piece; 10 find stock and 38 must be
  // refused.
  ASSERT_EQ(refusals.size(), 38u);
  // For one piece, only an empty stock is a reason to refuse. The text therefore also rules out
  // refusals caused by a lock conflict, a timeout or a lost connection.
  for (const std::string& msg : refusals)
    EXPECT_TRUE(msg.starts_with("库存不足：T恤 红色 当前库存 0")) << msg;
  EXPECT_EQ(sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku)), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(DISTINCT order_no) FROM live_order"), 10);
  EXPECT_TRUE(ledgerMatchesStock(sku, 10));
}

TEST_F(SharedDatabase, ShipAndCancelOfOneOrderOnTwoServersLetOneWin) {
  const int64_t sku = seedSku(dbPath(), {.stock = 100});
  std::vector<int64_t> orders;
  for (int i = 0; i < 8; ++i)
    orders.push_back(okData(post("/orders", order(sku, 2, "买家" + std::to_string(i))))["id"]);
  std::atomic<int> shipped{0}, cancelled{0};
  std::vector<std::thread> clients;
  // Each order gets two threads, one shipping on the first server and one cancelling on the
  // second.
  for (int64_t id : orders)
    for (int k = 0; k < 2; ++k)
      clients.emplace_back([&, id, k] {
        const std::string path = "/orders/" + std::to_string(id);
        const Json env =
            k == 0
                ? call(port(), "POST", path + "/ship", adminOf(0),
                       {{"express_company", "顺丰速运"}, {"express_no", "SF" + std::to_string(id)}})
                : call(otherPort_, "POST", path + "/cancel", otherAdmin_);
        // The conditional yields the counter itself, not a copy, so the increment lands on one of
        // the two atomics.
        if (env.value("code", -1) == 0) ++(k == 0 ? shipped : cancelled);
      });
  for (auto& c : clients)
    c.join();
  EXPECT_EQ(shipped + cancelled, 8) << "each order either shipped or cancelled, never both";
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order WHERE status = '已发货'"), shipped.load());
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order WHERE status = '已关闭'"), cancelled.load());
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_record"), shipped.load());
  // Creating the 8 orders took 16 pieces, leaving 84. Only a cancel gives its 2 back: with 5
  // shipped and 3 cancelled the stock ends at 84 + 6 = 90, which is 100 - 2 * 5.
  EXPECT_EQ(sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku)),
            100 - 2 * shipped.load());
  EXPECT_TRUE(ledgerMatchesStock(sku, 100));
}

TEST_F(SharedDatabase, NumbersTakenOnTwoServersAtOnceAreUnique) {
  const int64_t sku = seedSku(dbPath(), {.stock = 1000});
  // A number of the day already there, as moved in from a file: the counters go on after it.
  okData(post("/orders", order(sku, 1, "先到")));
  std::vector<std::thread> clients;
  std::atomic<int> failed{0};
  for (int k = 0; k < 8; ++k)
    clients.emplace_back([&, k] {
      const std::string token = k % 2 == 0 ? adminOf(0) : otherAdmin_;
      for (int i = 0; i < 6; ++i) {
        const Json a = call(portOf(k), "POST", "/orders", token,
                            order(sku, 1, "买家" + std::to_string(k * 10 + i)));
        const Json b = call(portOf(k), "POST", "/sessions", token,
                            {{"title", "场" + std::to_string(k * 10 + i)},
                             {"anchor_name", "小王"},
                             {"platform", "抖音"}});
        // Counts a pair once even if both requests fail; the test needs zero, so the exact number
        // matters only as a hint.
        if (a.value("code", -1) != 0 || b.value("code", -1) != 0) ++failed;
      }
    });
  for (auto& c : clients)
    c.join();
  EXPECT_EQ(failed.load(), 0);
  // The order made beforehand plus 8 threads with 6 each gives 49.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order"), 49);
  EXPECT_EQ(sqlInt("SELECT COUNT(DISTINCT order_no) FROM live_order"), 49);
  EXPECT_EQ(sqlInt("SELECT COUNT(DISTINCT session_no) FROM live_session"),
            sqlInt("SELECT COUNT(1) FROM live_session"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_session"), 50) << "the system's, the fixture's, 48";
}

TEST_F(SharedDatabase, ALoginOnOneServerHoldsOnTheOther) {
  const std::string li = loginNewUser("li", "packer");
  EXPECT_EQ(okData(call(otherPort_, "GET", "/auth/me", li))["username"], "li");
  // The list of either server shows both servers' logins.
  const Json logins = okData(call(otherPort_, "GET", "/logins", otherAdmin_))["list"];
  std::set<std::string> names;
  for (const Json& l : logins)
    names.insert(l["username"]);
  // A set, because the admin is logged in on both servers and may be listed more than once.
  EXPECT_EQ(names, (std::set<std::string>{"admin", "li"}));

  // A logout on one server ends the login on the other.
  call(otherPort_, "POST", "/auth/logout", li);
  // The default of 0 makes an answer without a code fail the comparison instead of passing as a
  // 401.
  EXPECT_EQ(get("/auth/me", li).value("code", 0), 401);

  // A PIN switch on one server: the new login holds on the other, the old one ends there.
  const std::string li2 = login("li", "secret1");
  EXPECT_EQ(okData(put("/auth/pin", {{"pin", "0246"}}, li2)),
            Json::parse(R"({"message":"PIN 已设置"})"));
  const std::string zhao = loginNewUser("zhao", "entry");
  // The switch is sent with zhao's token and answers with a new one for li, after which zhao's
  // must no longer work.
  const Json switched =
      okData(call(otherPort_, "POST", "/auth/switch", zhao, {{"username", "li"}, {"pin", "0246"}}));
  EXPECT_EQ(okData(get("/auth/me", switched["token"]))["username"], "li");
  EXPECT_EQ(get("/auth/me", zhao).value("code", 0), 401);

  // An administrator on one server ends a login by its key, or disables the account.
  call(port(), "POST", "/auth/logout", li2);
  std::string key;
  const Json live = okData(get("/logins"))["list"];
  // li's earlier logins have been logged out by now, so the one entry left for li is the login
  // made by the switch, and the key found belongs to `switched`.
  for (const Json& l : live)
    if (l["username"] == "li" && !l["current"].get<bool>()) key = l["key"];
  ASSERT_FALSE(key.empty());
  okData(call(otherPort_, "DELETE", "/logins/" + key, otherAdmin_));
  EXPECT_EQ(get("/auth/me", switched["token"]).value("code", 0), 401);
  const std::string li3 = login("li", "secret1");
  const int64_t liId = sqlInt("SELECT id FROM sys_user WHERE username = 'li'");
  okData(call(otherPort_, "POST", "/users/" + std::to_string(liId) + "/status", otherAdmin_,
              {{"status", 0}}));
  EXPECT_EQ(get("/auth/me", li3).value("code", 0), 401) << "disabling ends the logins everywhere";

  // The idle limit counts the requests made on either server.
  const std::string admin = login("admin", "580917");
  // The steps bracket the limit. The second 23 hours bring the login's age to 46, so it survives
  // only if the request on the other server renewed it; the 25 hours after the last use then end
  // it.
  clock::advanceMonotonic(std::chrono::hours(23));
  EXPECT_EQ(call(otherPort_, "GET", "/auth/me", admin).value("code", -1), 0);
  clock::advanceMonotonic(std::chrono::hours(23));
  EXPECT_EQ(get("/auth/me", admin).value("code", -1), 0) << "used 23 hours ago on the other";
  clock::advanceMonotonic(std::chrono::hours(25));
  EXPECT_EQ(call(otherPort_, "GET", "/auth/me", admin).value("code", 0), 401);
}

TEST_F(SharedDatabase, TheFiguresOfOneServerShowAnOrderTakenOnTheOther) {
  const int64_t sku = seedSku(dbPath(), {.stock = 10});
  auto todayOrders = [&] {
    return okData(call(otherPort_, "GET", "/stats/dashboard", otherAdmin_))["cards"]["today_orders"]
        .get<int64_t>();
  };
  // The anchor's sales in the ranking, which sums the kept commission days.
  auto anchorSales = [&] {
    for (const Json& entry : okData(call(otherPort_, "GET", "/commission/rank", otherAdmin_)))
      if (entry["anchor_name"] == "小王") return entry["sales_amount"].get<int64_t>();
    // An anchor missing from the ranking counts as no sales, so polling can go on until the entry
    // appears.
    return int64_t{0};
  };
  okData(post("/orders", order(sku, 1, "阿花")));
  // The figures may trail the write a little, so they are polled, but for no longer than a second.
  EXPECT_TRUE(pollUntil([&] { return todayOrders() == 1; }, std::chrono::seconds(1)));
  const int64_t sales = anchorSales();
  EXPECT_GT(sales, 0);
  okData(post("/orders", order(sku, 2, "阿草")));
  EXPECT_TRUE(pollUntil([&] { return todayOrders() == 2; }, std::chrono::seconds(1)));
  // The second order adds 2 pieces at 100, hence 200 over the sales read after the first.
  EXPECT_TRUE(pollUntil([&] { return anchorSales() == sales + 200; }, std::chrono::seconds(1)))
      << anchorSales();
}

// The work done once per database goes to one connection, and to another once that one ends.
TEST(SharedDatabaseWork, OneServerDoesTheOncePerDatabaseWork) {
  const char* server = std::getenv("CORVANTA_TEST_POSTGRES");
  if (!server) GTEST_SKIP() << kNeedsServer;
  // A database of its own under a random name keeps other program servers from holding the lead
  // this test asks about.
  const std::string name = "cvt_work_" + std::to_string(std::random_device{}());
  auto onServer = [&](const std::string& statement) {
    auto db = DirectConnection::open(server, false);
    ASSERT_TRUE(db) << db.error().msg;
    ASSERT_TRUE((*db)->conn().execScript(statement));
  };
  // PostgreSQL accepts an encoding that differs from the server's default only when copying from
  // template0.
  onServer("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
  // Swaps the database name after the last slash for the new one and keeps the rest of the
  // address.
  const std::string address =
      std::string(server).substr(0, std::string(server).rfind('/')) + "/" + name;
  {
    // The inner block ends both managers before the database is dropped.
    auto first = Manager::Open(address);
    ASSERT_TRUE(first) << first.error().msg;
    auto second = Manager::Open(address);
    ASSERT_TRUE(second) << second.error().msg;
    // The order of the questions matters: the first manager asks first and takes the lead, so the
    // second is refused.
    EXPECT_TRUE((*first)->leadsSharedWork());
    EXPECT_FALSE((*second)->leadsSharedWork());
    EXPECT_TRUE((*first)->leadsSharedWork()) << "asked again, the lead stays";
    EXPECT_FALSE((*second)->leadsSharedWork());
    ASSERT_TRUE((*first)->Close());
    // The server lets the lock go once it has seen the connection end.
    EXPECT_TRUE(pollUntil([&] { return (*second)->leadsSharedWork(); }, std::chrono::seconds(5)))
        << "taken over once the first server ended";
  }
  // PostgreSQL refuses to drop a database that still has connections; FORCE ends any that linger.
  onServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

} // namespace
} // namespace cv::testing
