#include "common/numbering.h"

#include "base/clock.h"
#include "common/query_builder.h"

#include <cstdio>

namespace cv {

namespace {

// Sequences longer than this are not read as numbers (the next one would not fit).
constexpr int kMaxDigits = 18;

} // namespace

std::string nextNo(Conn& q, std::string_view prefix, std::string_view table,
                   std::string_view column) {
  std::string day = clock::today();
  std::string p = std::string(prefix) + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
  const std::string col(column);
  // Among numbers of one length the largest text is the largest number, so the day's largest
  // number is the largest of the per-length largest ones: one index seek per length (for
  // orders, through idx_order_no_length), longest first, until no shorter number can be
  // larger. The trim keeps only the numbers whose rest is all digits. A failed read counts as no
  // number, and a clash then shows up as the caller's unique-index failure.
  const std::string sql = "SELECT CAST(substr(" + col + ", ?3) AS INTEGER)\nFROM " +
                          std::string(table) + "\nWHERE length(" + col + ") = ?4\n  AND " + col +
                          " >= ?1 AND " + col + " < ?2\n  AND trim(substr(" + col +
                          ", ?3), '0123456789') = ''\nORDER BY " + col + " DESC\nLIMIT 1";
  const std::string upper = prefixUpperBound(p);
  const auto start = static_cast<int64_t>(p.size() + 1);
  int64_t last = 0;
  int64_t largestOfLength = 999'999'999'999'999'999; // kMaxDigits nines
  for (int digits = kMaxDigits; digits >= 1 && largestOfLength > last; --digits) {
    const auto found = q.queryInt(sql, p, upper, start, static_cast<int64_t>(p.size()) + digits);
    if (found && *found > last) last = *found;
    largestOfLength /= 10;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(last + 1));
  return p + digits;
}

} // namespace cv
