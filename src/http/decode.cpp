/*
 * Converts single JSON scalars for the templates in decode.h: a value of the wrong JSON type
 * returns false and leaves out as it was.
 */
#include "http/decode.h"

#include <cmath>
#include <limits>

namespace cv::decode {

bool member(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool member(const Json& j, int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return true;
  }
  // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 above;
  // 9223372036854775808 is refused because it would not fit.
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  return false; // texts, fractions (also 5.0) and everything else
}

bool member(const Json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}

bool member(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

} // namespace cv::decode
