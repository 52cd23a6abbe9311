#include "common/query_builder.h"

#include "base/clock.h"
#include "base/text.h"
#include "storage/derived_tables.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

std::pair<std::string, std::string> dateBounds(std::string_view start, std::string_view end) {
  std::string from = trimmed(start);
  std::string to = trimmed(end);
  // Only the length is checked: "2026-12-20" becomes "2026-12-20 00:00:00", while a text that
  // already has a time keeps it.
  if (from.size() == 10) from += " 00:00:00";
  if (to.size() == 10) to += " 23:59:59";
  return {from, to};
}

void queryBuilder::dateRange(std::string_view col, std::string_view start, std::string_view end) {
  auto [from, to] = dateBounds(start, end);
  if (!from.empty()) add(std::string(col) + " >= ?", std::move(from));
  if (!to.empty()) add(std::string(col) + " <= ?", std::move(to));
}

void queryBuilder::addPrefix(std::string_view col, std::string_view prefix) {
  if (prefix.empty()) return;
  const std::string upper = prefixUpperBound(prefix);
  // No upper bound exists for a prefix of 0xFF bytes alone; the lower bound is then enough,
  // because any text at or above it starts with it.
  if (upper.empty()) {
    add(std::string(col) + " >= ?", std::string(prefix));
    return;
  }
  add(std::string(col) + " >= ? AND " + std::string(col) + " < ?", std::string(prefix), upper);
}

namespace {

// The number of UTF-8 characters, or -1 for text that is not UTF-8 (or holds a NUL), which
// LIKE and the trigram tokenizer would read differently.
int strictUtf8Length(std::string_view s) {
  int count = 0;
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the character's length, and 0 marks a NUL or a byte that cannot start
    // one: 0xE4 >> 4 is 0xE, so three bytes.
    const size_t len = lead == 0             ? 0
                       : lead < 0x80         ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    if (len == 0 || i + len > s.size()) return -1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
    i += len;
    ++count;
  }
  return count;
}

// A phrase query for the trigram table: the fragment in lower case (ASCII only, as the
// table's text), quoted, with quotes doubled.
std::string searchPhrase(std::string_view fragment) {
  std::string phrase = "\"";
  for (char ch : fragment) {
    // The doubled quote keeps the phrase from ending early: a"B becomes "a""b".
    if (ch == '"') phrase += '"';
    phrase += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return phrase + '"';
}

// The distinct runs of three characters of `text` (UTF-8), in the order they first occur.
std::vector<std::string> trigramsOf(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  std::vector<std::string> out;
  for (size_t k = 0; k + 3 < starts.size(); ++k) {
    std::string gram(text.substr(starts[k], starts[k + 3] - starts[k]));
    if (std::ranges::find(out, gram) == out.end()) out.push_back(std::move(gram));
  }
  return out;
}

// How often a trigram occurs is judged from its newest rows: the share of the rows between its
// newest and its kSampleRows-th newest that hold it (every trigram with fewer rows is rare).
constexpr int64_t kSampleRows = 1000;
// A trigram held by more than this share of rows is common; at most kRareTrigrams of the others,
// the rarest, make the query.
constexpr double kCommonShare = 0.2;
constexpr size_t kRareTrigrams = 4;

// The rarer trigrams of a long fragment ANDed into one query, or "" when all are common (or it
// has only one, which the phrase itself is). A phrase of many trigrams is slow when some are
// common (the "cv2" of every order number): the query steps through every trigram's rows. The
// rarer ones alone find the few rows that hold them all, among them every row that holds the
// fragment, and a LIKE over those rows keeps the ones that hold it.
Result<std::string> rareTrigramQuery(Conn& q, std::string_view table, std::string_view fragment) {
  const std::vector<std::string> grams = trigramsOf(fragment);
  if (grams.size() < 2) return std::string();
  const std::string sample = "SELECT COUNT(1) AS n, MAX(rowid) - MIN(rowid) + 1 AS span FROM "
                             "(SELECT rowid FROM " +
                             std::string(table) + " WHERE " + std::string(table) +
                             " MATCH ? ORDER BY rowid DESC LIMIT ?)";
  std::vector<std::pair<double, std::string>> shares;
  for (const std::string& gram : grams) {
    const std::string phrase = searchPhrase(gram);
    const Json found = *CV_TRY(q.queryOne(sample, Params{phrase, kSampleRows}));
    const auto n = found.at("n").get<int64_t>();
    const double share = n < kSampleRows ? 0 : static_cast<double>(n) / toInt(found.at("span"));
    if (share <= kCommonShare) shares.emplace_back(share, phrase);
  }
  std::ranges::sort(shares);
  std::string query;
  for (size_t i = 0; i < shares.size() && i < kRareTrigrams; ++i)
    query += (query.empty() ? "" : " AND ") + shares[i].second;
  return query;
}

} // namespace

Result<void> queryBuilder::addContains(Conn& q, std::initializer_list<std::string_view> cols,
                                       std::string_view fragment, SearchTable search) {
  const std::string text = trimmed(fragment);
  searched_ = true;
  const int length = strictUtf8Length(text);
  const bool noAscii = std::ranges::all_of(text, [](char ch) { return (ch & 0x80) != 0; });
  std::string like = "(";
  for (std::string_view col : cols) {
    if (like.size() > 1) like += " OR ";
    like += std::string(col) + " LIKE ? ESCAPE '\\'";
  }
  like += ")";
  auto addLike = [&](std::string cond) {
    for (size_t i = 0; i < cols.size(); ++i)
      params_.push_back(likeArg(text));
    conds_.push_back(std::move(cond));
    ++filters_;
  };
  // The ids of the rows that `rows` (bound to `key`) selects, one past `limit` at most.
  auto lookUp = [&](const std::string& rows, const std::string& key, int64_t limit) {
    return q.queryOne("SELECT COUNT(1) AS n, json_group_array(id) AS ids FROM (" + rows +
                          " LIMIT ?)",
                      Params{key, limit + 1});
  };
  const std::string listed = std::string(search.rowidCol) + " IN (SELECT value FROM json_each(?))";
  std::optional<CommonSearch> lookup;
  // The search tables are SQLite's; on PostgreSQL the keyword is the LIKE below.
  const bool searchTables = q.engine() == Engine::sqlite;
  if (searchTables && length >= 3 && text.find_first_of("%_") == std::string::npos) {
    const std::string table(search.table);
    const std::string rows = "SELECT rowid AS id FROM " + table + " WHERE " + table + " MATCH ?";
    const std::string phrase = searchPhrase(text);
    const std::string rare = CV_TRY(rareTrigramQuery(q, table, text));
    if (!rare.empty()) {
      const Json found = *CV_TRY(lookUp(rows, rare, search.commonFrom));
      if (found.at("n").get<int64_t>() <= search.commonFrom) {
        params_.push_back(found.at("ids").get<std::string>());
        addLike("(" + listed + " AND " + like + ")");
        return {};
      }
    }
    lookup = CommonSearch{rows, std::string(search.rowidCol), phrase};
  } else if (searchTables && (length == 1 || length == 2) && noAscii && !search.pairs.empty()) {
    lookup = CommonSearch{"SELECT id FROM " + std::string(search.pairs) + " WHERE chars = ?",
                          std::string(search.rowidCol), text};
  }
  if (lookup) {
    // The search stops one row past the limit, so a common fragment costs no more than a rare one.
    const Json found = *CV_TRY(lookUp(lookup->rows, lookup->key, search.commonFrom));
    listed_ = found.at("n").get<int64_t>();
    if (*listed_ <= search.commonFrom) {
      add(listed, found.at("ids").get<std::string>());
      return {};
    }
    listed_.reset();
    common_ = std::move(lookup);
  }
  addLike(like);
  return {};
}

std::string queryBuilder::CommonSearch::countSql() const {
  return "SELECT COUNT(1) FROM (" + rows + ")";
}

std::string queryBuilder::CommonSearch::pageWhere() const {
  return " WHERE " + rowidCol + " IN (" + rows + " ORDER BY id DESC LIMIT ? OFFSET ?)";
}

Result<int64_t> listTotal(Manager& m, const queryBuilder& qb, const ListCount& list) {
  if (!qb.filtered() && !list.keptTotal.empty()) return keptListTotal(m, list.keptTotal);
  if (qb.onlySearch()) {
    if (const auto& common = qb.commonSearch())
      return m.DB().queryInt(common->countSql(), common->key);
    if (const auto listed = qb.listedCount()) return *listed;
  }
  return m.DB().queryInt("SELECT COUNT(1)" + std::string(list.from) + qb.where(), qb.params());
}

Result<Json> valueRows(Conn& q, std::string_view select, const queryBuilder& qb,
                       std::string_view tail) {
  const std::string sql = std::string(select) + qb.where() + std::string(tail);
  Json rows = Json::array();
  // A read that fails part way returns the error, and the rows gathered so far are dropped.
  CV_TRY(q.eachRow(sql, qb.params(), [&](const Json& row) -> Result<void> {
    rows.push_back(row);
    return {};
  }));
  return rows;
}

Result<limitedRows> limitedValueRows(Conn& q, std::string_view columns, std::string_view from,
                                     const queryBuilder& qb, std::string_view order) {
  // One row past the limit tells a full sheet from a cut one without counting.
  const std::string sql =
      std::string(columns) + std::string(from) + qb.where() + std::string(order) + "\nLIMIT ?";
  limitedRows out{Json::array()};
  CV_TRY(q.eachRow(sql, qb.paramsWith(kSheetRowLimit + 1), [&](const Json& row) -> Result<void> {
    if (static_cast<int64_t>(out.rows.size()) < kSheetRowLimit) out.rows.push_back(row);
    ++out.total;
    return {};
  }));
  if (out.total > kSheetRowLimit)
    out.total = CV_TRY(q.queryInt("SELECT COUNT(1)" + std::string(from) + qb.where(), qb.params()));
  return out;
}

std::string likeArg(std::string_view s) {
  std::string pattern = "%";
  for (char c : trimmed(s)) {
    // For example 50% becomes %50\%%, where only the outer two signs are wildcards.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

std::string prefixUpperBound(std::string_view prefix) {
  std::string upper(prefix);
  // Texts compare bytewise: bump the last byte that can be bumped and cut what follows.
  while (!upper.empty()) {
    // Read as unsigned, since a plain char may be negative from 0x80 on. "CV20261220" gives
    // "CV20261221"; "A" followed by 0xFF loses that byte and gives "B".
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

// Each bound is filled in on its own: with an end given but no start, the range still starts 29
// days before today, not before that end.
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
