// The largest figures and the longest texts a request may carry. Figures beyond these are no
// real merchant's, and keeping them out at the door keeps every sum of them far from the
// 64-bit range; texts are held to the lengths the screens allow.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string_view>

namespace cv {

inline constexpr int64_t kMaxAmountCents = 10'000'000'000; // ¥100,000,000
inline constexpr int64_t kMaxQty = 1'000'000;
inline constexpr int64_t kMaxStock = 1'000'000'000;

// Fails with "<label>不能超过 <max> 个字符" when `text` holds more than `maxChars` characters.
Result<void> checkLength(std::string_view label, std::string_view text, size_t maxChars);
// Fails with "<label>不能超过 1 亿元" when `cents` is above kMaxAmountCents.
Result<void> checkAmount(std::string_view label, int64_t cents);
// Fails with "<label>不能超过 1000000" when `qty` is above kMaxQty.
Result<void> checkQty(std::string_view label, int64_t qty);

// a + b and a × b, failing with "<label>超出可计算范围" when the result leaves the 64-bit range.
Result<int64_t> checkedAdd(std::string_view label, int64_t a, int64_t b);
Result<int64_t> checkedMul(std::string_view label, int64_t a, int64_t b);

} // namespace cv
