// The last month of counted orders folded into the dashboard's trend and product mix. Reading
// a month of a large shop means stepping a few hundred thousand index rows, so the figures are
// kept between requests and brought up to date from the connection's change journal: only
// the orders written since (and the orders of lines written since) are read again.
#pragma once

#include "areas/stats/order_lines.h"
#include "storage/change_journal.h"
#include "storage/conn.h"
#include "storage/manager.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cv::stats {

// One point of the trend: the orders created from its 00:00:00 to its 23:59:59.
struct TrendDay {
  std::string from, to;
  int64_t orders = 0, amount = 0;
};

// The quantity of a product id and line name, and how many lines make it up (a group whose
// lines are all gone again takes no part in the pie).
struct LineQty {
  int64_t qty = 0, lines = 0;
};

// What the dashboard shows from the recent orders. Reading them can fail: then the trend
// stays at zero and the mix empty; when only the lines fail, the mix is empty.
struct RecentFigures {
  std::vector<TrendDay> days; // the trend, oldest first, ending today
  ProductGroups<LineQty> mix; // from the window's first day on, later days included
};

class RecentOrders {
public:
  // Subscribes `db`'s change journal to the tables the figures are folded from (the orders and
  // their lines); without it every read is a whole read of the window.
  static void subscribe(Manager& db);

  // The figures as they stand now on `q`, for a trend of `trendDays` days ending today and
  // a product mix from the day before the trend's first day on.
  const RecentFigures& read(Conn& q, int trendDays);
  // How often the whole window was read, as opposed to the written orders only.
  size_t windowReads() const { return windowReads_; }

private:
  struct Order {
    int32_t day; // in the trend, or -1 for the window's first day or a day after today
    int64_t amount;
    size_t firstLine, lineCount; // in lines_
    bool kept = true;            // false once forgotten
  };
  struct Line {
    int64_t itemId, orderId;
    size_t group; // in the mix
    int64_t qty;
  };

  bool rebuild(Conn& q, int trendDays);
  bool catchUp(Conn& q);
  bool reread(Conn& q, int64_t orderId);
  void forget(int64_t orderId);
  void add(int64_t orderId, Order order);
  int32_t dayOf(std::string_view createdAt) const;
  void addLine(int64_t orderId, int64_t itemId, int64_t productId, std::string_view name,
               int64_t qty);

  RecentFigures figures_;
  bool valid_ = false;       // figures_ are complete as of mark_
  std::string windowStart_;  // the first day of the window at 00:00:00
  ChangeJournal::Mark mark_; // the commits figures_ include
  int64_t dataVersion_ = 0;  // other connections' commits change it
  // The counted orders of the window by id: as the window was read (sorted, forgotten ones
  // marked) and as read again since.
  std::vector<std::pair<int64_t, Order>> windowOrders_;
  std::unordered_map<int64_t, Order> rereadOrders_;
  std::vector<Line> lines_; // their lines; a re-read order leaves its old ones dead
  size_t deadLines_ = 0;
  size_t windowReads_ = 0;
  int64_t highestItemId_ = 0; // of lines_: items above it belong to no kept order
};

// The dashboard's kept month: the one RecentOrders of the program, created by the application
// with the database and reached by the dashboard through the handler.
class KeptMonth {
public:
  explicit KeptMonth(Manager& db) { RecentOrders::subscribe(db); }

  // Brings the figures of a `trendDays` trend up to date on a connection of `db` and returns
  // what `use` makes of them; one caller at a time, so `use` copies out what it needs.
  template <typename Use> auto withFigures(Manager& db, int trendDays, Use&& use) {
    std::lock_guard lock(mu_);
    auto q = db.DB();
    return use(orders_.read(q, trendDays));
  }

private:
  std::mutex mu_;
  RecentOrders orders_; // guarded by mu_
};

} // namespace cv::stats
