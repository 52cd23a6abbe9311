/*
 * Guards request figures and text lengths, and does 64-bit arithmetic that reports overflow as a
 * failure. Each refusal starts with the caller's label, so the message names the field concerned.
 */
#include "common/limits.h"

#include "base/text.h"

#include <string>

namespace cv {

Result<void> checkLength(std::string_view label, std::string_view text, size_t maxChars) {
  // Characters count, not bytes: 杯 takes three bytes but uses up one.
  if (utf8Length(text) <= maxChars) return {};
  return failure(std::string(label) + "不能超过 " + std::to_string(maxChars) + " 个字符");
}

Result<void> checkAmount(std::string_view label, int64_t cents) {
  // The limit itself passes, and only the upper side is tested.
  if (cents <= kMaxAmountCents) return {};
  return failure(std::string(label) + "不能超过 1 亿元");
}

Result<void> checkQty(std::string_view label, int64_t qty) {
  if (qty <= kMaxQty) return {};
  return failure(std::string(label) + "不能超过 " + std::to_string(kMaxQty));
}

Result<int64_t> checkedAdd(std::string_view label, int64_t a, int64_t b) {
  int64_t sum = 0;
  // The builtin reports overflow, which in a plain signed addition would be undefined behaviour.
  if (__builtin_add_overflow(a, b, &sum)) return failure(std::string(label) + "超出可计算范围");
  return sum;
}

Result<int64_t> checkedMul(std::string_view label, int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return failure(std::string(label) + "超出可计算范围");
  return product;
}

} // namespace cv
