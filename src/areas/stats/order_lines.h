// Reading the lines of many orders at once, for the reports that sum order lines over a window
// of orders: the dashboard's product mix, the sales board's cost and the hot-product ranking.
#pragma once

#include "base/result.h"
#include "storage/conn.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::stats {

// An order a report picked and the group (day, period) its lines add to.
struct PickedOrder {
  int64_t id;
  uint32_t group;
};

// Hands `onLine` each line of the picked orders with the group of its order. `linesSql` reads
// `live_order_item` with the order id as its first column, the wanted figures after it, the
// range of order ids as its two parameters and ORDER BY the order id. Sorts `orders` by id.
Result<void> eachLineOf(Conn& q, std::vector<PickedOrder>& orders, std::string_view linesSql,
                        const std::function<void(uint32_t group, const RowView& line)>& onLine);

// Hash for maps keyed by text that are looked up with a string_view (no copy per row).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

} // namespace cv::stats
