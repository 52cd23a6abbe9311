#include "common/query_builder.h"

#include "base/clock.h"
#include "base/text.h"

namespace cv {

std::string queryBuilder::where() const {
  if (conds_.empty()) return "";
  std::string out = " WHERE ";
  for (size_t i = 0; i < conds_.size(); ++i) {
    if (i) out += " AND ";
    out += conds_[i];
  }
  return out;
}

void queryBuilder::dateRange(std::string_view col, std::string_view start, std::string_view end) {
  std::string from = trimmed(start);
  std::string to = trimmed(end);
  if (!from.empty()) {
    if (from.size() == 10) from += " 00:00:00";
    add(std::string(col) + " >= ?", from);
  }
  if (!to.empty()) {
    if (to.size() == 10) to += " 23:59:59";
    add(std::string(col) + " <= ?", to);
  }
}

void queryBuilder::addPrefix(std::string_view col, std::string_view prefix) {
  if (prefix.empty()) return;
  const std::string upper = prefixUpperBound(prefix);
  if (upper.empty()) {
    add(std::string(col) + " >= ?", std::string(prefix));
    return;
  }
  add(std::string(col) + " >= ? AND " + std::string(col) + " < ?", std::string(prefix), upper);
}

Result<Json> valueRows(Conn& q, std::string_view select, const queryBuilder& qb,
                       std::string_view tail) {
  const std::string sql = std::string(select) + qb.where() + std::string(tail);
  Json rows = Json::array();
  CV_TRY(q.eachRow(sql, qb.params(), [&](const Json& row) -> Result<void> {
    rows.push_back(row);
    return {};
  }));
  return rows;
}

std::string likeArg(std::string_view s) {
  return "%" + trimmed(s) + "%";
}

std::string prefixUpperBound(std::string_view prefix) {
  std::string upper(prefix);
  // Texts compare bytewise: bump the last byte that can be bumped and cut what follows.
  while (!upper.empty()) {
    auto& last = reinterpret_cast<unsigned char&>(upper.back());
    if (last < 0xFF) {
      ++last;
      return upper;
    }
    upper.pop_back();
  }
  return upper;
}

std::pair<std::string, std::string> todayRange() {
  const std::string day = clock::today();
  return {day + " 00:00:00", day + " 23:59:59"};
}

std::pair<std::string, std::string> defaultRange(std::string_view start, std::string_view end) {
  std::string to(end);
  if (to.empty())
    to = clock::today() + " 23:59:59";
  else if (to.size() == 10)
    to += " 23:59:59";
  std::string from(start);
  if (from.empty())
    from = clock::daysBeforeToday(29) + " 00:00:00";
  else if (from.size() == 10)
    from += " 00:00:00";
  return {from, to};
}

} // namespace cv
