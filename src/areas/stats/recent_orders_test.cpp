// The kept figures of the recent orders against figures read afresh, after writes of every
// kind the program makes to orders and their lines. The clock is pinned to 2026-12-20 10:00.
#include "areas/stats/recent_orders.h"

#include "base/clock.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <tuple>

namespace cv::stats {
namespace {

using testing::TempDir;

// What the dashboard takes from the figures: the trend, and the mix's groups that have lines.
struct Shown {
  // Start of the day, order count and amount of each trend point, oldest first as the figures hold
  // them.
  std::vector<std::tuple<std::string, int64_t, int64_t>> days;
  // Keyed by product id and line name, so two reads compare equal even when their groups were
  // found in a different order.
  std::map<std::pair<int64_t, std::string>, int64_t> mix;
  bool operator==(const Shown&) const = default;
};

// Groups without lines are left out: forgetting an order takes its lines off a group but leaves
// the group in the mix, while a fresh read never creates it. Comparing them would fail on a
// difference nobody is shown.
Shown shown(const RecentFigures& f) {
  Shown s;
  for (const auto& d : f.days)
    s.days.emplace_back(d.from, d.orders, d.amount);
  for (const auto& g : f.mix.groups())
    if (g.figures.lines > 0) s.mix[{g.productId, g.name}] = g.figures.qty;
  return s;
}

class RecentOrdersTest : public ::testing::Test {
protected:
  // Without the subscription every read would read the whole window, and the windowReads() counts
  // below would not hold.
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    auto opened = Manager::Open(dir.path() + "/c.db");
    ASSERT_TRUE(opened) << opened.error().msg;
    db = std::move(*opened);
    RecentOrders::subscribe(*db);
  }
  void TearDown() override { clock::setFixedNow(std::nullopt); }

  int64_t order(const std::string& createdAt, int64_t amount,
                const std::string& status = "待发货") {
    return db->DB()
        .exec("INSERT INTO live_order(order_no, created_at, total_amount, status) VALUES(?,?,?,?)",
              "N" + std::to_string(++orders), createdAt, amount, status)
        ->lastInsertId;
  }
  int64_t line(int64_t orderId, int64_t productId, const std::string& name, int64_t qty) {
    return db->DB()
        .exec(
            "INSERT INTO live_order_item(order_id, product_id, product_name, qty) VALUES(?,?,?,?)",
            orderId, productId, name, qty)
        ->lastInsertId;
  }
  void write(const std::string& sql) { ASSERT_TRUE(db->DB().exec(sql)) << sql; }

  // The kept figures brought up to date, checked against a fresh read of the same data.
  void expectCurrent(const char* step) {
    // Both reads use one connection, so they see the same data. `fresh` holds nothing yet and has
    // to read the whole window, while `recent` may catch up from the journal.
    auto q = db->DB();
    const Shown kept = shown(recent.read(q, 30));
    RecentOrders fresh;
    EXPECT_TRUE(kept == shown(fresh.read(q, 30))) << "after " << step;
  }

  // Declared before `db` and therefore destroyed after it, so the manager goes before the
  // directory its file lies in.
  TempDir dir;
  std::unique_ptr<Manager> db;
  RecentOrders recent;
  int orders = 0;
};

// All steps share `recent`, so a mistake in one catch-up carries into the later comparisons too.
TEST_F(RecentOrdersTest, KeptFiguresFollowEveryKindOfWrite) {
  const int64_t old = order("2026-12-15 12:00:00", 3000);
  line(old, 1, "T恤", 2);
  const int64_t edge = order("2026-11-20 00:00:00", 700); // the window's first day: mix only
  line(edge, 2, "帽子", 1);
  const int64_t renamed = order("2026-12-18 09:00:00", 1500);
  line(renamed, 1, "T恤", 1);
  expectCurrent("the first read");

  line(order("2026-12-20 09:59:00", 5000), 3, "卫衣", 4);
  expectCurrent("a new order");
  // The order is forgotten and not found again as counted: the shirt group falls from 3 to 1 and
  // 12-15 back to no orders.
  write("UPDATE live_order SET status = '已关闭' WHERE id = " + std::to_string(old));
  expectCurrent("closing an old order");
  // The forgotten order is no longer kept, so nothing is subtracted this time; it is added anew
  // with its lines.
  write("UPDATE live_order SET status = '待发货' WHERE id = " + std::to_string(old));
  expectCurrent("opening it again");
  write("UPDATE live_order SET deleted = 1 WHERE id = " + std::to_string(edge));
  expectCurrent("deleting an order");
  // An order edit replaces the lines.
  write("DELETE FROM live_order_item WHERE order_id = " + std::to_string(renamed));
  line(renamed, 1, "T恤 新款", 3);
  line(renamed, 2, "帽子", 2);
  expectCurrent("replacing an order's lines");
  const int64_t moved = line(old, 2, "帽子", 5);
  write("UPDATE live_order_item SET order_id = " + std::to_string(renamed) +
        " WHERE id = " + std::to_string(moved));
  expectCurrent("a line moved to another order");
  // One second before the window's start, so the order leaves the mix as well.
  write("UPDATE live_order SET created_at = '2026-11-19 23:59:59' WHERE id = " +
        std::to_string(renamed));
  expectCurrent("an order dated out of the window");
  // The window has no upper bound: the order returns to the mix but falls on no trend day.
  write("UPDATE live_order SET created_at = '2026-12-21 08:00:00' WHERE id = " +
        std::to_string(renamed));
  expectCurrent("an order dated after today");
  write("DELETE FROM live_order WHERE id = " + std::to_string(old));
  expectCurrent("an order row removed");
  // Orders stay in the trend without lines, while every group of the mix drops to zero lines.
  write("DELETE FROM live_order_item");
  expectCurrent("every line removed");
  EXPECT_EQ(recent.windowReads(), 1u) << "writes are caught up without reading the window";

  // A new day moves the window.
  clock::setFixedNow("2026-12-21 00:00:01");
  // The changed window start forces a whole read. The order dated 2026-12-21 08:00:00 above now
  // falls on the trend's last day.
  line(order("2026-12-21 00:00:00", 900), 3, "卫衣", 1);
  expectCurrent("midnight");
  EXPECT_EQ(recent.windowReads(), 2u);
}

TEST_F(RecentOrdersTest, WritesOfAnotherConnectionAreSeen) {
  line(order("2026-12-20 08:00:00", 1000), 1, "T恤", 1);
  expectCurrent("the first read");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/c.db").c_str(), &other), SQLITE_OK);
  // These updates bypass the manager, so its journal has no record of them; the changed
  // data_version makes the next read a whole one.
  ASSERT_EQ(sqlite3_exec(other,
                         "UPDATE live_order SET total_amount = 2500; "
                         "UPDATE live_order_item SET qty = 7",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  auto q = db->DB();
  const RecentFigures& f = recent.read(q, 30);
  EXPECT_EQ(f.days.back().amount, 2500);
  ASSERT_EQ(f.mix.groups().size(), 1u);
  EXPECT_EQ(f.mix.groups()[0].figures.qty, 7);
}

} // namespace
} // namespace cv::stats
