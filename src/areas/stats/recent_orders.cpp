#include "areas/stats/recent_orders.h"

#include "areas/orders/orders.h"
#include "base/clock.h"

#include <algorithm>

namespace cv::stats {
namespace {

// The counted orders of the window, read from the time index alone.
constexpr const char* kWindowOrders = R"(
SELECT id, created_at, total_amount
FROM live_order o
WHERE )" CV_COUNTED_ORDER R"(
  AND created_at >= ?)";

constexpr const char* kWindowLines = R"(
SELECT order_id, id, product_id, product_name, qty
FROM live_order_item
WHERE order_id BETWEEN ? AND ?
ORDER BY order_id)";

constexpr const char* kCountedOrder = R"(
SELECT created_at, total_amount
FROM live_order o
WHERE id = ?
  AND )" CV_COUNTED_ORDER R"(
  AND created_at >= ?)";

constexpr const char* kOrderLines = R"(
SELECT id, product_id, product_name, qty
FROM live_order_item
WHERE order_id = ?)";

constexpr const char* kOrderOfItem = "SELECT order_id FROM live_order_item WHERE id = ?";

// Other connections' commits (a tool opening the file beside the program) are not in the
// journal; this number changes with them.
constexpr const char* kDataVersion = "PRAGMA data_version";

// With more orders to read again than this, reading the whole window is about as quick.
constexpr size_t kMostRereads = 2000;
// Dead lines are dropped by reading the window again once they outnumber the live ones.
constexpr size_t kFewDeadLines = 10000;

void sortUnique(std::vector<int64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

} // namespace

void RecentOrders::subscribe(Manager& db) {
  db.follow("live_order");
  db.follow("live_order_item");
}

const RecentFigures& RecentOrders::read(Conn& q, int trendDays) {
  const bool sameWindow = windowStart_ == clock::daysBeforeToday(trendDays) + " 00:00:00" &&
                          figures_.days.size() == static_cast<size_t>(trendDays);
  if (!(valid_ && sameWindow && catchUp(q))) valid_ = rebuild(q, trendDays);
  return figures_;
}

bool RecentOrders::rebuild(Conn& q, int trendDays) {
  ++windowReads_;
  figures_ = {};
  windowOrders_.clear();
  rereadOrders_.clear();
  lines_.clear();
  deadLines_ = 0;
  highestItemId_ = 0;
  windowStart_ = clock::daysBeforeToday(trendDays) + " 00:00:00";
  for (int k = trendDays - 1; k >= 0; --k) {
    const std::string day = clock::daysBeforeToday(k);
    figures_.days.push_back({day + " 00:00:00", day + " 23:59:59"});
  }
  mark_ = q.journal().mark();
  const auto version = q.queryInt(kDataVersion);
  if (!version) return false;
  dataVersion_ = *version;

  std::vector<PickedOrder> picked; // the group of an order is its place in `read`
  std::vector<Order> read;
  int32_t day = 0; // orders come in time order: most are on the day of the one before
  auto ordersRead = q.eachRowView(kWindowOrders, {windowStart_}, [&](const RowView& row) {
    const std::string_view created = row.text(1);
    const TrendDay& guess = figures_.days[static_cast<size_t>(std::max(day, 0))];
    if (day < 0 || created < guess.from || created > guess.to) day = dayOf(created);
    picked.push_back({row.integer(0), static_cast<uint32_t>(read.size())});
    read.push_back({day, row.integer(2), 0, 0});
  });
  if (!ordersRead) {
    for (TrendDay& d : figures_.days)
      d.orders = d.amount = 0;
    return false;
  }
  for (const Order& o : read) {
    if (o.day < 0) continue;
    ++figures_.days[static_cast<size_t>(o.day)].orders;
    figures_.days[static_cast<size_t>(o.day)].amount += o.amount;
  }
  lines_.reserve(picked.size() * 2); // about the lines of an order in a live shop
  // eachLineOf hands the lines over ordered by order, so an order's lines are adjacent.
  auto linesRead = eachLineOf(q, picked, kWindowLines, [&](uint32_t group, const RowView& line) {
    Order& o = read[group];
    if (o.lineCount++ == 0) o.firstLine = lines_.size();
    addLine(line.integer(0), line.integer(1), line.integer(2), line.text(3), line.integer(4));
  });
  if (!linesRead) {
    figures_.mix = {};
    return false;
  }
  windowOrders_.reserve(picked.size());
  for (const PickedOrder& p : picked) // eachLineOf sorted them by id
    windowOrders_.emplace_back(p.id, read[p.group]);
  return true;
}

bool RecentOrders::catchUp(Conn& q) {
  const auto version = q.queryInt(kDataVersion);
  if (!version || *version != dataVersion_) return false;
  auto orderIds = q.journal().rowsWrittenSince(mark_, "live_order");
  auto itemIds = q.journal().rowsWrittenSince(mark_, "live_order_item");
  if (!orderIds || !itemIds) return false;
  std::vector<int64_t> reread = std::move(*orderIds);
  // A written line changes the order it belongs to now and the kept order it belonged to.
  sortUnique(*itemIds);
  std::vector<int64_t> keptItems;
  for (const int64_t item : *itemIds) {
    const auto orderNow = q.queryInt(kOrderOfItem, item);
    if (!orderNow) return false;
    if (*orderNow != 0) reread.push_back(*orderNow);
    if (item <= highestItemId_) keptItems.push_back(item);
  }
  if (!keptItems.empty())
    for (const Line& line : lines_)
      if (line.orderId != 0 && std::binary_search(keptItems.begin(), keptItems.end(), line.itemId))
        reread.push_back(line.orderId);
  sortUnique(reread);
  if (reread.size() > kMostRereads) return false;
  for (const int64_t orderId : reread)
    if (!this->reread(q, orderId)) return false;
  if (deadLines_ > kFewDeadLines && deadLines_ > lines_.size() / 2) return false;
  mark_ = q.journal().mark();
  return true;
}

bool RecentOrders::reread(Conn& q, int64_t orderId) {
  forget(orderId);
  const auto row = q.queryOne(kCountedOrder, orderId, windowStart_);
  if (!row) return false;
  if (!*row) return true; // gone, closed, deleted or dated before the window
  const Json& order = **row;
  Order o{dayOf(toStr(order.at("created_at"))), toInt(order.at("total_amount")), lines_.size(), 0};
  auto linesRead = q.eachRowView(kOrderLines, {orderId}, [&](const RowView& line) {
    ++o.lineCount;
    addLine(orderId, line.integer(0), line.integer(1), line.text(2), line.integer(3));
  });
  if (!linesRead) return false;
  if (o.day >= 0) {
    ++figures_.days[static_cast<size_t>(o.day)].orders;
    figures_.days[static_cast<size_t>(o.day)].amount += o.amount;
  }
  rereadOrders_.emplace(orderId, o);
  return true;
}

void RecentOrders::forget(int64_t orderId) {
  Order* found = nullptr;
  const auto inWindow =
      std::lower_bound(windowOrders_.begin(), windowOrders_.end(), orderId,
                       [](const std::pair<int64_t, Order>& o, int64_t id) { return o.first < id; });
  const auto reread = rereadOrders_.find(orderId);
  if (inWindow != windowOrders_.end() && inWindow->first == orderId && inWindow->second.kept)
    found = &inWindow->second;
  else if (reread != rereadOrders_.end())
    found = &reread->second;
  if (!found) return;
  const Order& o = *found;
  if (o.day >= 0) {
    --figures_.days[static_cast<size_t>(o.day)].orders;
    figures_.days[static_cast<size_t>(o.day)].amount -= o.amount;
  }
  for (size_t k = o.firstLine; k < o.firstLine + o.lineCount; ++k) {
    Line& line = lines_[k];
    LineQty& group = figures_.mix.groups()[line.group].figures;
    group.qty -= line.qty;
    --group.lines;
    line.orderId = 0;
  }
  deadLines_ += o.lineCount;
  if (reread != rereadOrders_.end())
    rereadOrders_.erase(reread);
  else
    found->kept = false;
}

// The trend day whose 00:00:00 to 23:59:59 holds `createdAt`, or -1.
int32_t RecentOrders::dayOf(std::string_view createdAt) const {
  const auto& days = figures_.days;
  const auto day = std::lower_bound(
      days.begin(), days.end(), createdAt,
      [](const TrendDay& d, std::string_view t) { return std::string_view(d.to) < t; });
  if (day == days.end() || createdAt < day->from) return -1;
  return static_cast<int32_t>(day - days.begin());
}

void RecentOrders::addLine(int64_t orderId, int64_t itemId, int64_t productId,
                           std::string_view name, int64_t qty) {
  const size_t group = figures_.mix.find(productId, name);
  LineQty& figures = figures_.mix.groups()[group].figures;
  figures.qty += qty;
  ++figures.lines;
  lines_.push_back({itemId, orderId, group, qty});
  highestItemId_ = std::max(highestItemId_, itemId);
}

} // namespace cv::stats
