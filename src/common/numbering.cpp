#include "common/numbering.h"

#include "base/clock.h"
#include "common/query_builder.h"

#include <cstdio>

namespace cv {

namespace {

// Sequences longer than this are not read as numbers (the next one would not fit).
constexpr int kMaxDigits = 18;

constexpr const char* kTakeCounter = R"(
UPDATE doc_counter
SET last_value = last_value + 1
WHERE day_prefix = ?
RETURNING last_value)";

// A concurrent first number of the day finds the row inserted and counts on from it.
constexpr const char* kStartCounter = R"(
INSERT INTO doc_counter(day_prefix, last_value)
VALUES(?, ?)
ON CONFLICT(day_prefix) DO UPDATE SET last_value = doc_counter.last_value + 1
RETURNING last_value)";

constexpr const char* kSetCounter = R"(
UPDATE doc_counter
SET last_value = ?
WHERE day_prefix = ?)";

std::string numbered(const std::string& p, int64_t sequence) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(sequence));
  return p + digits;
}

// The largest sequence of the day's numbers `p` in `table`.`column`.
int64_t largestSequence(Conn& q, const std::string& p, std::string_view table,
                        const std::string& col) {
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
  return last;
}

// On a database that several program servers share: the day's counter row, taken (and so
// locked) in the caller's transaction. The counter starts from the numbers already there, and
// a number found taken (rows restored or moved in) sets it after them again.
std::string nextSharedNo(Conn& q, const std::string& p, std::string_view table,
                         const std::string& col) {
  const std::string key = std::string(table) + ":" + p;
  const auto taken = q.queryInt(kTakeCounter, key);
  const bool counted = taken && *taken > 0;
  if (counted) {
    const std::string no = numbered(p, *taken);
    const std::string held =
        "SELECT COUNT(1) FROM " + std::string(table) + " WHERE " + col + " = ?";
    if (const auto clash = q.queryInt(held, no); clash && *clash == 0) return no;
  }
  const int64_t next = largestSequence(q, p, table, col) + 1;
  if (counted) {
    CV_IGNORE(q.exec(kSetCounter, next, key));
    return numbered(p, next);
  }
  const auto started = q.queryInt(kStartCounter, key, next);
  return numbered(p, started ? *started : next);
}

} // namespace

std::string nextNo(Conn& q, std::string_view prefix, std::string_view table,
                   std::string_view column) {
  std::string day = clock::today();
  std::string p = std::string(prefix) + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
  const std::string col(column);
  if (q.engine() == Engine::postgresql) return nextSharedNo(q, p, table, col);
  return numbered(p, largestSequence(q, p, table, col) + 1);
}

} // namespace cv
