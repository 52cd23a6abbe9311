// A join of orders to their lines searches the line index once per order; over a month of
// orders those searches are most of the work. Orders are numbered as they are entered, so the
// orders of a window of days lie close together by id: their lines are read here as ranges of
// the line index instead, and matched to the picked ids as both run up.
#include "areas/stats/order_lines.h"

#include <algorithm>

namespace cv::stats {
namespace {

// Ids further apart than this start a new range: reading the lines of a few orders that were
// not picked is cheaper than starting another statement.
constexpr int64_t kMaxGap = 16;

} // namespace

Result<void> eachLineOf(Conn& q, std::vector<PickedOrder>& orders, std::string_view linesSql,
                        const std::function<void(uint32_t group, const RowView& line)>& onLine) {
  const auto byId = [](const PickedOrder& a, const PickedOrder& b) { return a.id < b.id; };
  if (!std::is_sorted(orders.begin(), orders.end(), byId))
    std::sort(orders.begin(), orders.end(), byId);
  size_t first = 0;
  while (first < orders.size()) {
    size_t last = first;
    while (last + 1 < orders.size() && orders[last + 1].id - orders[last].id <= kMaxGap)
      ++last;
    size_t next = first; // the first picked order whose lines may still come
    CV_TRY(q.eachRowView(linesSql, {orders[first].id, orders[last].id}, [&](const RowView& line) {
      const int64_t orderId = line.integer(0);
      while (next <= last && orders[next].id < orderId)
        ++next;
      if (next <= last && orders[next].id == orderId) onLine(orders[next].group, line);
    }));
    first = last + 1;
  }
  return {};
}

} // namespace cv::stats
