// Fixed word lists that several endpoints check membership against (exact text).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace cv {

// The count is part of each type: adding a word means raising it too, and a count larger than the
// list would add an empty word that contains() then finds for empty input.
inline constexpr std::array<std::string_view, 3> afterSaleTypes{"仅退款", "退货退款", "换货"};
inline constexpr std::array<std::string_view, 4> afterSaleStatuses{"待处理", "处理中", "已完成",
                                                                   "已拒绝"};
inline constexpr std::array<std::string_view, 4> platforms{"抖音", "视频号", "快手", "其他"};
inline constexpr std::array<std::string_view, 4> stockInTypes{"采购入库", "退货回库", "盘盈",
                                                              "期初入库"};
inline constexpr std::array<std::string_view, 3> stockOutTypes{"发货出库", "样品领用", "盘亏"};

// N is deduced from the list passed, so lists of different lengths share this one search.
template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

} // namespace cv
