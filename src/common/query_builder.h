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
  // A condition every row of the list meets whatever is asked (not deleted, say): it narrows
  // the rows but is not a filter, so a list with only such conditions is unfiltered.
  template <typename... A> void scope(std::string cond, A&&... args) {
    conds_.push_back(std::move(cond));
    (params_.push_back(toValue(std::forward<A>(args))), ...);
  }
  // A filter the request asked for.
  template <typename... A> void add(std::string cond, A&&... args) {
    scope(std::move(cond), std::forward<A>(args)...);
    ++filters_;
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
  // exactly those columns whose rowid is `rowidCol`; one of one or two characters, none of
  // them ASCII, in `pairs` (when given), the table of such runs of those columns by (chars,
  // id). When at most `commonFrom` rows hold it, the condition lists them (so the count and
  // the page do not search twice); when more do, the condition is the LIKE, which then only
  // tests the rows the other conditions pick, and commonSearch() tells a list that filters by
  // nothing else how to count and page through the table. Any other fragment is a LIKE over
  // every row.
  struct SearchTable {
    std::string_view table;
    std::string_view rowidCol;
    int64_t commonFrom = 50000;
    std::string_view pairs = {};
  };
  Result<void> addContains(Conn& q, std::initializer_list<std::string_view> cols,
                           std::string_view fragment, SearchTable search);

  // A fragment held by more rows than a list of them should carry.
  struct CommonSearch {
    // `rows` selects the ids of the rows holding it, as `id`, when bound to `key`.
    std::string rows, rowidCol, key;
    // The number of rows holding it; binds the key.
    std::string countSql() const;
    // " WHERE rowidCol IN (the rows of one page, newest first)", bound by pageParams. The page
    // is cut in the search table, which reads its rows in id order and stops after them.
    std::string pageWhere() const;
    Params pageParams(int64_t limit, int64_t offset) const {
      return {toValue(key), toValue(limit), toValue(offset)};
    }
  };
  const std::optional<CommonSearch>& commonSearch() const { return common_; }
  // How many rows the search found when its condition lists them: every row of the search
  // table that holds the fragment, so the total of a list that filters by nothing else.
  std::optional<int64_t> listedCount() const { return listed_; }

  // Whether a filter was added (beside the list's scope).
  bool filtered() const { return filters_ > 0; }
  // Whether the search of addContains is the only filter, so that its own count is the total
  // of a list whose search table holds exactly the list's rows.
  bool onlySearch() const { return searched_ && filters_ == 1; }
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
  std::optional<int64_t> listed_;
  int filters_ = 0;
  bool searched_ = false;
};

// How a list counts its rows: the table the count reads, and the row of list_total that keeps
// the number of its unfiltered rows (empty when none is kept).
struct ListCount {
  std::string_view from;      // " FROM ..." with the joins the builder's conditions need
  std::string_view keptTotal; // "orders", "shipments", "logs" or empty
};

// The total of a list: the kept total when the builder holds no filter and the list declares
// one; with the search as the only filter, the search's own count (its search table must hold
// exactly the list's rows); otherwise a count over `from` and the builder's WHERE. Takes the
// connection for each statement.
Result<int64_t> listTotal(Manager& m, const queryBuilder& qb, const ListCount& list);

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
