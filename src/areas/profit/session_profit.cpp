// The profit of live sessions. The figures of the orders come from session_sums, kept per
// session, anchor and block of order ids by triggers; the session costs and lost samples are
// summed from their own small tables. Each read is grouped over the sessions asked for, so a
// board of many sessions costs the same few reads as one session.
#include "areas/profit/profit.h"

#include "areas/commission/commission.h"
#include "areas/orders/orders.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/settings.h"
#include "common/value_sets.h"
#include "storage/order_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <unordered_map>

namespace cv::profit {
namespace {

constexpr const char* kSessionColumns = R"(
SELECT s.id, s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time,
       s.status
FROM live_session s)";

// session_sums keys its rows by blocks of this many order ids (o.id / 4096).
constexpr int64_t kIdBlock = 4096;

// The upkeep prices a few blocks (each of at most kIdBlock orders) to a transaction and pauses
// between two, so that requests waiting for the connection go first.
constexpr size_t kBlocksPerTransaction = 4;
constexpr std::chrono::milliseconds kPauseBetweenTransactions{1};

// Every grouped read below joins the sessions as `s`, and is narrowed by the conditions that
// pick the sessions asked for.

// The kept figures of the sessions' blocks.
constexpr const char* kKeptBlocks = R"(
SELECT k.session_id, k.anchor_name, k.id_block, k.sales, k.refunds, k.line_cost,
       k.restocked_cost, k.freight_cost, k.commission, k.terms
FROM session_sums k
JOIN live_session s ON s.id = k.session_id)";

constexpr const char* kPriceBlock = R"(
UPDATE session_sums
SET commission = ?, terms = ?
WHERE session_id = ?
  AND anchor_name = ?
  AND id_block = ?)";

// Takes the block's row for the transaction before its orders are read (a row lock where other
// writers run at once), so that a write to its orders committed before is read and one after
// waits to mark it again.
constexpr const char* kHoldBlock = R"(
UPDATE session_sums
SET terms = terms
WHERE session_id = ?
  AND anchor_name = ?
  AND id_block = ?)";

constexpr const char* kKeptAnchors = R"(
SELECT DISTINCT anchor_name
FROM session_sums
WHERE anchor_name > '')";

constexpr const char* kUnpricedBlocks = R"(
SELECT session_id, id_block
FROM session_sums
WHERE anchor_name = ?
  AND terms <> ?
ORDER BY session_id, id_block)";

// The same figures computed afresh from the counted orders, their lines, claims and freight.
constexpr const char* kOrderSums = R"(
SELECT o.session_id, COALESCE(SUM(o.goods_amount), 0), COALESCE(SUM(o.refund_amount), 0)
FROM live_order o
JOIN live_session s ON s.id = o.session_id)";

// The goods that left stock for the session's orders, the replacements its exchanges shipped
// included: a replacement is no sale, but its goods and its freight are the session's costs.
constexpr const char* kLineCostSums = R"(
SELECT o.session_id, COALESCE(SUM(i.cost_price * i.qty), 0)
FROM live_order o
JOIN live_session s ON s.id = o.session_id
JOIN live_order_item i ON i.order_id = o.id)";

// Goods back in stock from completed claims, at the cost frozen on the order's first line of
// the claimed SKU (claims restock as the after-sales area books them: never a refund alone).
// The line is found by its order: the unary + keeps SQLite off the SKU index, which would walk
// every line ever sold of the SKU.
constexpr const char* kRestockedCostSums = R"(
SELECT o.session_id,
       COALESCE(SUM(a.qty * (SELECT i.cost_price
                             FROM live_order_item i
                             WHERE i.order_id = a.order_id
                               AND +i.sku_id = a.sku_id
                             ORDER BY i.id
                             LIMIT 1)), 0)
FROM after_sale a
JOIN live_order o ON o.id = a.order_id
JOIN live_session s ON s.id = o.session_id)";

constexpr const char* kFreightCostSums = R"(
SELECT o.session_id, COALESCE(SUM(c.cost), 0)
FROM live_order o
JOIN live_session s ON s.id = o.session_id
JOIN ship_cost c ON c.order_id = o.id)";

constexpr const char* kSessionCostSums = R"(
SELECT c.session_id, c.kind, SUM(c.amount)
FROM session_cost c
JOIN live_session s ON s.id = c.session_id)";

// Samples lent to the session's anchor and returned or lost between the first day and the last
// of a session that has ended; read apart from those of sessions still running (to no end), so
// that each is one range of the anchor's index.
constexpr const char* kSampleLossEnded = R"(
SELECT s.id, COALESCE(SUM(r.loss_amount), 0)
FROM live_session s
JOIN sample_record r ON r.anchor_name = s.anchor_name
                    AND r.return_time BETWEEN substr(s.start_time, 1, 10) || ' 00:00:00'
                                          AND substr(s.end_time, 1, 10) || ' 23:59:59')";

constexpr const char* kSampleLossRunning = R"(
SELECT s.id, COALESCE(SUM(r.loss_amount), 0)
FROM live_session s
JOIN sample_record r ON r.anchor_name = s.anchor_name
                    AND r.return_time >= substr(s.start_time, 1, 10) || ' 00:00:00')";

struct figures {
  int64_t sales = 0, refunds = 0, line_cost = 0, restocked_cost = 0, freight_cost = 0,
          commission = 0, sample_loss = 0;
  std::unordered_map<std::string, int64_t> costs; // by kind
};

using sessionFigures = std::unordered_map<int64_t, figures>;

// Runs `select` over the sessions `picked` with `extra` conditions, grouped by `groupBy`, and
// hands each row to `onRow`.
Result<void> eachGroup(Handler& h, const char* select, queryBuilder picked,
                       std::initializer_list<const char*> extra, const char* groupBy,
                       const std::function<void(const RowView&)>& onRow) {
  for (const char* condition : extra)
    picked.add(condition);
  auto q = h.DB.DB();
  return q.eachRowView(std::string(select) + picked.where() + "\nGROUP BY " + groupBy,
                       picked.params(), onRow);
}

// One kept block of a session.
struct keptBlock {
  int64_t session_id, id_block, commission;
  std::string anchor, terms;
};

// The figures of the sessions `picked` from their kept blocks. A block priced with other terms
// than its anchor's of today (or not yet priced) is priced here for the answer; the upkeep
// writes it.
Result<void> keptFigures(Handler& h, const queryBuilder& picked, sessionFigures& f) {
  std::vector<keptBlock> anchored;
  CV_TRY(h.DB.DB().eachRowView(
      std::string(kKeptBlocks) + picked.where(), picked.params(), [&](const RowView& row) {
        figures& x = f[row.integer(0)];
        x.sales += row.integer(3);
        x.refunds += row.integer(4);
        x.line_cost += row.integer(5);
        x.restocked_cost += row.integer(6);
        x.freight_cost += row.integer(7);
        // Orders without an anchor earn no commission.
        if (!row.text(1).empty())
          anchored.push_back({row.integer(0), row.integer(2), row.integer(8),
                              std::string(row.text(1)), std::string(row.text(9))});
      }));
  std::unordered_map<std::string, std::pair<commission::ruleSet, std::string>> terms;
  for (const keptBlock& b : anchored)
    if (!terms.contains(b.anchor)) {
      commission::ruleSet rules = commission::loadRuleSet(h, b.anchor);
      std::string text = commission::fingerprint(rules);
      terms.emplace(b.anchor, std::make_pair(std::move(rules), std::move(text)));
    }
  std::vector<commission::orderBlock> unpriced;
  std::vector<int64_t> sessionOf;
  for (const keptBlock& b : anchored) {
    const auto& [rules, text] = terms.at(b.anchor);
    if (b.terms == text) {
      f[b.session_id].commission += b.commission;
      continue;
    }
    unpriced.push_back({b.session_id, b.anchor, b.id_block * kIdBlock,
                        b.id_block * kIdBlock + kIdBlock - 1, &rules});
    sessionOf.push_back(b.session_id);
  }
  if (unpriced.empty()) return {};
  auto again = h.DB.DB();
  const std::vector<int64_t> amounts = CV_TRY(commission::commissionOfBlocks(again, unpriced));
  for (size_t k = 0; k < amounts.size(); ++k)
    f[sessionOf[k]].commission += amounts[k];
  return {};
}

// The figures of the sessions `picked` straight from their orders, lines, claims and freight.
Result<void> freshFigures(Handler& h, const queryBuilder& picked, const std::vector<int64_t>& ids,
                          sessionFigures& f) {
  CV_TRY(
      eachGroup(h, kOrderSums, picked, {CV_COUNTED_ORDER}, "o.session_id", [&](const RowView& row) {
        figures& x = f[row.integer(0)];
        x.sales = row.integer(1);
        x.refunds = row.integer(2);
      }));
  CV_TRY(eachGroup(h, kLineCostSums, picked, {CV_GOODS_OUT_ORDER}, "o.session_id",
                   [&](const RowView& row) { f[row.integer(0)].line_cost = row.integer(1); }));
  CV_TRY(eachGroup(h, kRestockedCostSums, picked, {CV_COUNTED_ORDER, CV_RESTOCKED_CLAIM_ROW("a")},
                   "o.session_id",
                   [&](const RowView& row) { f[row.integer(0)].restocked_cost = row.integer(1); }));
  CV_TRY(eachGroup(h, kFreightCostSums, picked, {CV_GOODS_OUT_ORDER}, "o.session_id",
                   [&](const RowView& row) { f[row.integer(0)].freight_cost = row.integer(1); }));
  const auto commissions = CV_TRY(commission::commissionBySession(h, ids));
  for (const auto& [session, amount] : commissions)
    f[session].commission = amount;
  return {};
}

// x ÷ d rounded half away from zero; d > 0.
int64_t roundedDiv(int64_t x, int64_t d) {
  const int64_t q = x / d, r = x % d;
  if (2 * std::abs(r) >= d) return q + (x < 0 ? -1 : 1);
  return q;
}

// The per-mille fee rates of the platforms, from the setting; a platform missing is free.
std::unordered_map<std::string, int64_t> feeRates(Handler& h) {
  std::unordered_map<std::string, int64_t> rates;
  const Json stored = Json::parse(getConfig(h.DB, "platform_fee_rates", "{}"), nullptr, false);
  if (!stored.is_object()) return rates;
  for (const auto& [platform, rate] : stored.items())
    if (rate.is_number_integer())
      rates[platform] = std::clamp<int64_t>(rate.get<int64_t>(), 0, 1000);
  return rates;
}

// The day after which a session ended on or before is settled.
std::string settledBefore(Handler& h) {
  const int64_t days =
      wholeNumberIn(getConfig(h.DB, "aftersale_window_days", "15"), 0, 365).value_or(15);
  return clock::daysBeforeToday(static_cast<int>(days));
}

// The session's figures as the answers show them.
Json profitJson(Json session, const figures& f, int64_t rate, const std::string& settledDay) {
  const int64_t net = f.sales - f.refunds;
  const int64_t goodsCost = f.line_cost - f.restocked_cost;
  const int64_t platformFee = roundedDiv(net * rate, 1000);
  Json kinds = Json::object();
  int64_t sessionCosts = 0;
  for (std::string_view kind : costKinds) {
    const auto it = f.costs.find(std::string(kind));
    const int64_t amount = it == f.costs.end() ? 0 : it->second;
    kinds[std::string(kind)] = amount;
    sessionCosts += amount;
  }
  const int64_t profit =
      net - goodsCost - f.commission - platformFee - f.freight_cost - f.sample_loss - sessionCosts;
  // One decimal of a per cent: the profit in thousandths of net sales, rounded, then ÷ 10.
  const double margin = net == 0 ? 0.0 : static_cast<double>(roundedDiv(profit * 1000, net)) / 10;
  const std::string end = toStr(session["end_time"]);
  const bool settled = !end.empty() && end.substr(0, 10) < settledDay;
  session["sales"] = f.sales;
  session["refunds"] = f.refunds;
  session["net_sales"] = net;
  session["goods_cost"] = goodsCost;
  session["commission"] = f.commission;
  session["platform_fee_rate"] = rate;
  session["platform_fee"] = platformFee;
  session["freight_cost"] = f.freight_cost;
  session["sample_loss"] = f.sample_loss;
  session["session_costs"] = sessionCosts;
  session["session_cost_kinds"] = std::move(kinds);
  session["profit"] = profit;
  session["margin"] = margin;
  session["settled"] = settled;
  return session;
}

// The figures of the sessions `sessions` (rows of kSessionColumns, picked by `picked`), in
// their order.
Result<std::vector<Json>> profitsOf(Handler& h, Json sessions, const queryBuilder& picked,
                                    Source source) {
  std::vector<Json> out;
  if (sessions.empty()) return out;
  sessionFigures f;
  if (source == Source::kept) {
    CV_TRY(keptFigures(h, picked, f));
  } else {
    std::vector<int64_t> ids;
    for (const Json& s : sessions)
      ids.push_back(toInt(s["id"]));
    CV_TRY(freshFigures(h, picked, ids, f));
  }
  CV_TRY(
      eachGroup(h, kSessionCostSums, picked, {}, "c.session_id, c.kind", [&](const RowView& row) {
        f[row.integer(0)].costs[std::string(row.text(1))] = row.integer(2);
      }));
  const auto sampleLoss = [&](const RowView& row) {
    f[row.integer(0)].sample_loss = row.integer(1);
  };
  CV_TRY(eachGroup(h, kSampleLossEnded, picked, {"s.end_time <> ''"}, "s.id", sampleLoss));
  CV_TRY(eachGroup(h, kSampleLossRunning, picked, {"s.end_time = ''"}, "s.id", sampleLoss));
  const auto rates = feeRates(h);
  const std::string settledDay = settledBefore(h);
  for (Json& s : sessions) {
    const auto rate = rates.find(toStr(s["platform"]));
    const figures& x = f[toInt(s["id"])];
    out.push_back(profitJson(std::move(s), x, rate == rates.end() ? 0 : rate->second, settledDay));
  }
  return out;
}

// The conditions that pick the sessions of the board's filter.
queryBuilder boardSessions(const boardFilter& f) {
  queryBuilder qb;
  qb.add("s.deleted = 0");
  qb.dateRange("s.start_time", f.start, f.end);
  if (const std::string anchor = trimmed(f.anchor); !anchor.empty())
    qb.add("s.anchor_name LIKE ? ESCAPE '\\'", likeArg(anchor));
  if (const std::string platform = trimmed(f.platform); !platform.empty())
    qb.add("s.platform = ?", platform);
  return qb;
}

} // namespace

Result<std::vector<Json>> sessionProfits(Handler& h, const boardFilter& f, Source source) {
  const queryBuilder picked = boardSessions(f);
  Json sessions = CV_TRY(h.DB.DB().queryMaps(std::string(kSessionColumns) + picked.where() +
                                                 "\nORDER BY s.start_time DESC, s.id DESC",
                                             picked.params()));
  return profitsOf(h, std::move(sessions), picked, source);
}

Result<Json> oneSessionProfit(Handler& h, int64_t id, Source source) {
  queryBuilder picked;
  picked.add("s.id = ?", id);
  picked.add("s.deleted = 0");
  Json session =
      CV_TRY(h.DB.DB().queryMaps(std::string(kSessionColumns) + picked.where(), picked.params()));
  if (session.empty()) return Json();
  std::vector<Json> one = CV_TRY(profitsOf(h, std::move(session), picked, source));
  return std::move(one[0]);
}

Result<void> priceSessionSums(Handler& h) {
  const Json anchors = CV_TRY(h.DB.DB().queryMaps(kKeptAnchors));
  for (const Json& a : anchors) {
    const std::string anchor = toStr(a["anchor_name"]);
    const commission::ruleSet rules = commission::loadRuleSet(h, anchor);
    const std::string text = commission::fingerprint(rules);
    const Json stale = CV_TRY(h.DB.DB().queryMaps(kUnpricedBlocks, anchor, text));
    for (size_t first = 0; first < stale.size(); first += kBlocksPerTransaction) {
      std::vector<commission::orderBlock> blocks;
      for (size_t k = first; k < std::min(stale.size(), first + kBlocksPerTransaction); ++k) {
        const int64_t block = toInt(stale[k]["id_block"]);
        blocks.push_back({toInt(stale[k]["session_id"]), anchor, block * kIdBlock,
                          block * kIdBlock + kIdBlock - 1, &rules});
      }
      {
        auto tx = CV_TRY(h.DB.begin());
        for (const commission::orderBlock& b : blocks)
          CV_TRY(tx.exec(kHoldBlock, b.session_id, anchor, b.first_id / kIdBlock));
        const std::vector<int64_t> amounts = CV_TRY(commission::commissionOfBlocks(tx, blocks));
        for (size_t k = 0; k < blocks.size(); ++k)
          CV_TRY(tx.exec(kPriceBlock, amounts[k], text, blocks[k].session_id, anchor,
                         blocks[k].first_id / kIdBlock));
        CV_TRY(tx.commit());
      }
      std::this_thread::sleep_for(kPauseBetweenTransactions);
    }
  }
  return {};
}

Reply sessionProfit(Handler& h, Request& r) {
  Json profit = CV_TRY(oneSessionProfit(h, int64Param(r, "id"), Source::kept));
  if (profit.is_null()) return fail("直播场次不存在");
  return ok(std::move(profit));
}

Reply sessionProfitBoard(Handler& h, Request& r) {
  const Page page = pageParams(r);
  const std::string sort = r.queryValue("sort"), order = r.queryValue("order");
  std::vector<Json> rows = CV_TRY(sessionProfits(h,
                                                 {r.queryValue("start"), r.queryValue("end"),
                                                  r.queryValue("anchor"), r.queryValue("platform")},
                                                 Source::kept));
  if (sort == "profit" || sort == "margin") {
    const bool ascending = order == "asc";
    std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
      const double x = a[sort].get<double>(), y = b[sort].get<double>();
      return ascending ? x < y : x > y;
    });
  }
  Json totals = {{"sessions", rows.size()}};
  for (const char* key :
       {"sales", "refunds", "net_sales", "goods_cost", "commission", "platform_fee", "freight_cost",
        "sample_loss", "session_costs", "profit"}) {
    int64_t sum = 0;
    for (const Json& row : rows)
      sum += toInt(row[key]);
    totals[key] = sum;
  }
  const int64_t net = toInt(totals["net_sales"]);
  totals["margin"] =
      net == 0 ? 0.0 : static_cast<double>(roundedDiv(toInt(totals["profit"]) * 1000, net)) / 10;
  Json list = Json::array();
  const auto total = static_cast<int64_t>(rows.size());
  for (int64_t i = page.offset; i < total && i < page.offset + page.pageSize; ++i)
    list.push_back(std::move(rows[static_cast<size_t>(i)]));
  Json data = pageData(std::move(list), total, page);
  data["totals"] = std::move(totals);
  data["follows"] = "场次";
  return ok(std::move(data));
}

Result<Json> exportRows(Handler& h, const boardFilter& f) {
  const std::vector<Json> rows = CV_TRY(sessionProfits(h, f, Source::kept));
  Json out = Json::array();
  for (const Json& s : rows)
    out.push_back({s["session_no"], s["title"], s["anchor_name"], s["platform"], s["start_time"],
                   s["sales"], s["refunds"], s["net_sales"], s["goods_cost"], s["commission"],
                   s["platform_fee"], s["freight_cost"], s["sample_loss"], s["session_costs"],
                   s["profit"], s["margin"], s["settled"].get<bool>() ? "已结算" : "预估"});
  return out;
}

} // namespace cv::profit
