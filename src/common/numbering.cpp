#include "common/numbering.h"

#include "base/clock.h"
#include "common/query_builder.h"

#include <cstdio>

namespace cv {

std::string nextNo(Conn& q, std::string_view prefix, std::string_view table,
                   std::string_view column) {
  std::string day = clock::today();
  std::string p = std::string(prefix) + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
  const std::string col(column);
  // The range picks the day's numbers through the column's index; GLOB keeps only those
  // whose rest is all digits. A failed read starts the day at 1, and a clash then shows up
  // as the caller's unique-index failure.
  const std::string sql = "SELECT COALESCE(MAX(CAST(substr(" + col +
                          ", ?3) AS INTEGER)), 0)\nFROM " + std::string(table) + "\nWHERE " + col +
                          " >= ?1 AND " + col + " < ?2\n  AND length(" + col +
                          ") > ?4\n  AND substr(" + col + ", ?3) NOT GLOB '*[^0-9]*'";
  const auto last = q.queryInt(sql, p, prefixUpperBound(p), static_cast<int64_t>(p.size() + 1),
                               static_cast<int64_t>(p.size()));
  const int64_t sequence = (last ? *last : 0) + 1;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(sequence));
  return p + digits;
}

} // namespace cv
