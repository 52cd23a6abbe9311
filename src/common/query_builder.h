// Filters for list queries: conditions with `?` placeholders and their values, collected in
// order. These optional "AND ..." clauses are the only SQL text built at run time; every value
// is bound.
#pragma once

#include "storage/conn.h"
#include "storage/manager.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

class queryBuilder {
public:
  template <typename... A> void add(std::string cond, A&&... args) {
    conds_.push_back(std::move(cond));
    (params_.push_back(toValue(std::forward<A>(args))), ...);
  }
  // " WHERE a AND b", or the empty text without conditions.
  std::string where() const;
  // col >= start and col <= end for the non-empty bounds (trimmed); a bare date is widened
  // to 00:00:00 and 23:59:59.
  void dateRange(std::string_view col, std::string_view start, std::string_view end);
  // col starts with `prefix`, as a range the column's index can serve (matched literally and
  // case-sensitively, unlike LIKE). Adds nothing for an empty prefix.
  void addPrefix(std::string_view col, std::string_view prefix);

  // Rows where one of `cols` contains `fragment` (trimmed), by LIKE's rules: ASCII letters
  // match either case, other characters only themselves. A fragment of three characters or
  // more without a LIKE wildcard is looked up once, here, in `search`, the trigram table of
  // exactly those columns whose rowid is `rowidCol`. When at most `commonFrom` rows hold it,
  // the condition lists them (so the count and the page do not search twice); when more do,
  // the condition is the LIKE, which then only tests the rows the other conditions pick, and
  // commonSearch() tells a list that filters by nothing else how to count and page through
  // the search table. A shorter fragment is a LIKE over every row.
  struct SearchTable {
    std::string_view table;
    std::string_view rowidCol;
    int64_t commonFrom = 50000;
  };
  Result<void> addContains(Conn& q, std::initializer_list<std::string_view> cols,
                           std::string_view fragment, SearchTable search);

  // A fragment held by more rows than a list of them should carry.
  struct CommonSearch {
    std::string table, rowidCol, phrase;
    // The number of rows holding it; binds the phrase.
    std::string countSql() const;
    // " WHERE rowidCol IN (the rows of one page, newest first)", bound by pageParams. The page
    // is cut in the search table, which reads its rows in rowid order and stops after them.
    std::string pageWhere() const;
    Params pageParams(int64_t limit, int64_t offset) const {
      return {toValue(phrase), toValue(limit), toValue(offset)};
    }
  };
  const std::optional<CommonSearch>& commonSearch() const { return common_; }

  size_t conditions() const { return conds_.size(); }
  const Params& params() const { return params_; }
  // The collected values followed by `extra` (LIMIT and OFFSET, typically).
  template <typename... A> Params paramsWith(A&&... extra) const {
    Params all = params_;
    (all.push_back(toValue(std::forward<A>(extra))), ...);
    return all;
  }

private:
  std::vector<std::string> conds_;
  Params params_;
  std::optional<CommonSearch> common_;
};

// Runs `select` + the builder's WHERE + `tail` on `q` and returns the rows as arrays of their
// values in column order (the cells of a workbook sheet): an object per row would hold every
// column name again.
Result<Json> valueRows(Conn& q, std::string_view select, const queryBuilder& qb,
                       std::string_view tail);

// The most rows a workbook sheet of a long list holds.
inline constexpr int64_t kSheetRowLimit = 50000;

// The rows of a sheet that stops at kSheetRowLimit, and how many rows the filter matched.
struct limitedRows {
  Json rows;
  int64_t total = 0;
};

// Like valueRows of `columns` + `from`, but at most kSheetRowLimit rows (`order` has no LIMIT
// of its own). The total is the number of rows when they all fit, else a count over `from`
// and the builder's WHERE.
Result<limitedRows> limitedValueRows(Conn& q, std::string_view columns, std::string_view from,
                                     const queryBuilder& qb, std::string_view order);

// The bounds queryBuilder::dateRange compares with: each trimmed, a bare date (ten
// characters) widened to 00:00:00 and 23:59:59; an empty bound stays empty (no condition).
std::pair<std::string, std::string> dateBounds(std::string_view start, std::string_view end);

// "%" + s trimmed + "%", with "%", "_" and "\" in s escaped by a backslash so that they match
// themselves: the condition must read "col LIKE ? ESCAPE '\'".
std::string likeArg(std::string_view s);

// The smallest text greater than every text that starts with `prefix` (empty when none is).
std::string prefixUpperBound(std::string_view prefix);

// Start and end of today: "YYYY-MM-DD 00:00:00" and "YYYY-MM-DD 23:59:59".
std::pair<std::string, std::string> todayRange();
// The range of a report: a missing end is the end of today, a missing start the start of the
// day 29 days ago (the last 30 days); bare dates are widened. The texts are not trimmed.
std::pair<std::string, std::string> defaultRange(std::string_view start, std::string_view end);

} // namespace cv
