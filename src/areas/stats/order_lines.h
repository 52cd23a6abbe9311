// Reading the lines of many orders at once, for the reports that sum order lines over a window
// of orders: the dashboard's product mix, the sales board's cost and the hot-product ranking.
#pragma once

#include "base/result.h"
#include "storage/conn.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Order lines summed per product id and the name the line carries: a product renamed later
// keeps its old name on its old lines, so one id can have several groups. Finding a line's
// group is an array lookup by id and a comparison with that id's names, much cheaper per line
// than hashing the name. `Figures` is what a group sums.
template <class Figures> class ProductGroups {
public:
  struct Group {
    int64_t productId;
    std::string name;
    Figures figures{};
    size_t otherName = kNone; // the next group of the same id
  };

  // The group's place in groups(), added when it is new.
  size_t find(int64_t productId, std::string_view name) {
    size_t& first = firstGroupOf(productId);
    if (first == kNone) return add(first, productId, name);
    size_t k = first;
    while (groups_[k].name != name) {
      if (groups_[k].otherName == kNone) return add(groups_[k].otherName, productId, name);
      k = groups_[k].otherName;
    }
    return k;
  }

  Figures& of(int64_t productId, std::string_view name) {
    return groups_[find(productId, name)].figures;
  }

  // In the order the groups first appeared.
  std::vector<Group>& groups() { return groups_; }
  const std::vector<Group>& groups() const { return groups_; }

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Product ids are numbered from 1 as products are added; ids beyond this (or damaged ones)
  // go to the hash map instead of growing the array.
  static constexpr int64_t kDenseIds = 1 << 20;

  size_t& firstGroupOf(int64_t productId) {
    if (productId < 0 || productId >= kDenseIds)
      return sparse_.try_emplace(productId, kNone).first->second;
    const auto at = static_cast<size_t>(productId);
    if (at >= dense_.size()) dense_.resize(std::max(at + 1, dense_.size() * 2), kNone);
    return dense_[at];
  }

  // `link` is where the new group's index is kept; it is read before the vector grows.
  size_t add(size_t& link, int64_t productId, std::string_view name) {
    link = groups_.size();
    groups_.push_back({productId, std::string(name)});
    return groups_.size() - 1;
  }

  std::vector<size_t> dense_;
  std::unordered_map<int64_t, size_t> sparse_;
  std::vector<Group> groups_;
};

} // namespace cv::stats
