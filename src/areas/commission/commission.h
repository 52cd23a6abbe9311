// Anchor commission: the terms (a global default rate and per-anchor schemes), the
// performance statement and ranking computed from the orders, and the settlements made from
// a statement.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"
#include "storage/derived_tables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cv::commission {

// One resolved term. `RuleType` is "percent" (a percentage of the line base) or "fixed" (yuan
// per order, not cents); `Value` is never negative when written through the API.
struct commissionRule {
  int64_t ProductID = 0;
  std::string RuleType;
  double Value = 0;
};

// The terms in force today for one anchor.
struct ruleSet {
  std::unordered_map<int64_t, commissionRule> products; // by product id, never 0
  std::optional<commissionRule> anchorWide;             // the scheme for all products
  commissionRule fallback;                              // the global default, ProductID 0

  // The term that prices a line of `productId`: its product term, else the anchor-wide term,
  // else the global default.
  const commissionRule& resolve(int64_t productId) const;
};

// The schemes of `anchor` (exact name) valid today, the highest id winning per product and
// for the anchor-wide term, plus the global default. When the schemes cannot be read only the
// default remains. Takes the connection itself: never call it while holding a Conn.
ruleSet loadRuleSet(Handler& h, std::string_view anchor);

// A performance statement: the summary object and the per-order rows, newest order first.
struct performance {
  Json summary;
  Json details;
};

// The statement of `anchor` (exact name) over the orders created between `start` and `end`
// (either may be empty; a bare date covers its whole day), priced by today's terms, its summary
// summed as `source` says (see statementPage) on the connection that reads its orders. Fails
// only when the orders cannot be read. Writes nothing. Takes the connection itself: never call
// it while holding a Conn.
Result<performance> computePerformance(Handler& h, std::string_view anchor, std::string_view start,
                                       std::string_view end, Source source);

// The data of a paged statement: `summary` over the whole window, `details` with the page's
// rows of the full statement, `total`, `page` and `pageSize`. The summary comes from the sums
// kept per anchor and day (the days that orders, lines or the terms in force today changed
// since summed from their orders), or, for `Source::fresh`, from the orders and their lines.
// Writes nothing. Takes the connection itself: never call it while holding a Conn.
Result<Json> statementPage(Handler& h, std::string_view anchor, std::string_view start,
                           std::string_view end, const Page& page, Source source);

// The summaries of every anchor with a counted order, highest sales first (equal sales in name
// order), over the window; an anchor whose orders cannot be read is left out. Sums taken as
// statementPage takes them. Takes the connection itself.
Result<Json> anchorRanking(Handler& h, std::string_view start, std::string_view end, Source source);

// The commission of the counted orders of each session in `sessionIds` (every session when
// empty), by session id: each order priced as the statement prices it, by the terms of its
// own anchor in force today; orders without an anchor earn none. Takes the connection itself:
// never call it while holding a Conn.
Result<std::unordered_map<int64_t, int64_t>>
commissionBySession(Handler& h, const std::vector<int64_t>& sessionIds);

// The canonical text of what the terms pay: two rule sets with the same text price every line
// alike, so a figure priced with one text stays right while the anchor's terms give it.
std::string fingerprint(const ruleSet& terms);

// A block of a session's orders: the counted orders of `anchor` in the session whose ids lie
// from `first_id` to `last_id`, priced by `terms` (the anchor's terms in force today).
struct orderBlock {
  int64_t session_id = 0;
  std::string anchor;
  int64_t first_id = 0, last_id = 0;
  const ruleSet* terms = nullptr;
};

// The commission of each block, in the blocks' order, each order priced as the statement
// prices it. Runs on the caller's connection, so that a caller writing what it priced reads the
// orders in the same transaction.
Result<std::vector<int64_t>> commissionOfBlocks(Conn& q, const std::vector<orderBlock>& blocks);

// Prices again, a few days to a transaction, every anchor's kept days that writes marked or
// that were priced with other terms than the anchor's in force today, so that the reports find
// them priced. Runs outside the requests (start-up and the background upkeep), which only read.
// Takes the connection itself.
Result<void> priceKeptDays(Handler& h);

// The shortest decimal text that reads back to `v`, never in exponent form ("10", "12.5").
std::string formatFloat(double v);

// The filters of the settlement list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct settlementFilter {
  std::string anchor; // inside the anchor's name
  std::string status;
  std::string start, end; // of the time the settlement was made
};
// Adds the settlement list's conditions to `qb`, over `commission_settle`: one filter per
// member of `f`.
void addSettlementFilter(queryBuilder& qb, const settlementFilter& f);
// The rows of the settlements workbook as cell arrays in column order (money in cents): the
// settlement list's rows for `f`, newest first.
Result<Json> exportSettlementRows(Conn& q, const settlementFilter& f);

Reply getCommissionConfig(Handler& h, Request& r);
Reply putCommissionConfig(Handler& h, Request& r);
Reply listCommissionRules(Handler& h, Request& r);
Reply createCommissionRule(Handler& h, Request& r);
Reply updateCommissionRule(Handler& h, Request& r);
Reply deleteCommissionRule(Handler& h, Request& r);
Reply commissionPerformance(Handler& h, Request& r);
Reply listSettlements(Handler& h, Request& r);
Reply createSettlement(Handler& h, Request& r);
Reply settleSettlement(Handler& h, Request& r);
Reply voidSettlement(Handler& h, Request& r);
Reply anchorRank(Handler& h, Request& r);

} // namespace cv::commission
