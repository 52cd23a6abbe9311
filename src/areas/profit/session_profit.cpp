// The profit of live sessions, each figure summed per session over the sessions asked for, so a
// board of many sessions costs the same few grouped reads as one session.
#include "areas/profit/profit.h"

#include "areas/commission/commission.h"
#include "areas/orders/orders.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/settings.h"
#include "common/value_sets.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace cv::profit {
namespace {

constexpr const char* kSessionColumns = R"(
SELECT s.id, s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time,
       s.status
FROM live_session s)";

// Each of the grouped reads below takes the session ids as a JSON array.
#define CV_SESSION_IN " IN (SELECT value FROM json_each(?))"

constexpr const char* kOrderSums = R"(
SELECT o.session_id, COALESCE(SUM(o.goods_amount), 0), COALESCE(SUM(o.refund_amount), 0)
FROM live_order o
WHERE o.session_id)" CV_SESSION_IN R"(
  AND )" CV_COUNTED_ORDER R"(
GROUP BY o.session_id)";

// The goods that left stock for the session's orders, the replacements its exchanges shipped
// included: a replacement is no sale, but its goods and its freight are the session's costs.
constexpr const char* kLineCostSums = R"(
SELECT o.session_id, COALESCE(SUM(i.cost_price * i.qty), 0)
FROM live_order o
JOIN live_order_item i ON i.order_id = o.id
WHERE o.session_id)" CV_SESSION_IN R"(
  AND )" CV_GOODS_OUT_ORDER R"(
GROUP BY o.session_id)";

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
WHERE o.session_id)" CV_SESSION_IN R"(
  AND a.status = '已完成'
  AND a.is_restock = 1
  AND a.type <> '仅退款'
  AND )" CV_COUNTED_ORDER R"(
GROUP BY o.session_id)";

constexpr const char* kFreightCostSums = R"(
SELECT o.session_id, COALESCE(SUM(c.cost), 0)
FROM live_order o
JOIN ship_cost c ON c.order_id = o.id
WHERE o.session_id)" CV_SESSION_IN R"(
  AND )" CV_GOODS_OUT_ORDER R"(
GROUP BY o.session_id)";

constexpr const char* kSessionCostSums = R"(
SELECT session_id, kind, SUM(amount)
FROM session_cost
WHERE session_id)" CV_SESSION_IN R"(
GROUP BY session_id, kind)";

// Samples lent to the anchor and returned or lost between the first day and the last of the
// session (?2 and ?3; ?3 empty while it runs).
constexpr const char* kSampleLoss = R"(
SELECT COALESCE(SUM(loss_amount), 0)
FROM sample_record
WHERE anchor_name = ?1
  AND return_time >= ?2
  AND (?3 = '' OR return_time <= ?3))";

#undef CV_SESSION_IN

struct figures {
  int64_t sales = 0, refunds = 0, line_cost = 0, restocked_cost = 0, freight_cost = 0,
          commission = 0, sample_loss = 0;
  std::unordered_map<std::string, int64_t> costs; // by kind
};

// Runs a grouped read whose rows begin with the session id and hands each row to `onRow`.
Result<void> eachSessionRow(Handler& h, const char* sql, const std::string& ids,
                            const std::function<void(const RowView&)>& onRow) {
  auto q = h.DB.DB();
  return q.eachRowView(sql, {ids}, onRow);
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

// The figures of the sessions `sessions` (rows of kSessionColumns), in their order.
Result<std::vector<Json>> profitsOf(Handler& h, Json sessions) {
  std::vector<int64_t> idList;
  for (const Json& s : sessions)
    idList.push_back(toInt(s["id"]));
  std::vector<Json> out;
  if (idList.empty()) return out;
  const std::string ids = Json(idList).dump();
  std::unordered_map<int64_t, figures> f;
  CV_TRY(eachSessionRow(h, kOrderSums, ids, [&](const RowView& row) {
    figures& x = f[row.integer(0)];
    x.sales = row.integer(1);
    x.refunds = row.integer(2);
  }));
  CV_TRY(eachSessionRow(h, kLineCostSums, ids,
                        [&](const RowView& row) { f[row.integer(0)].line_cost = row.integer(1); }));
  CV_TRY(eachSessionRow(h, kRestockedCostSums, ids, [&](const RowView& row) {
    f[row.integer(0)].restocked_cost = row.integer(1);
  }));
  CV_TRY(eachSessionRow(h, kFreightCostSums, ids, [&](const RowView& row) {
    f[row.integer(0)].freight_cost = row.integer(1);
  }));
  CV_TRY(eachSessionRow(h, kSessionCostSums, ids, [&](const RowView& row) {
    f[row.integer(0)].costs[std::string(row.text(1))] = row.integer(2);
  }));
  const auto commissions = CV_TRY(commission::commissionBySession(h, idList));
  for (const auto& [session, amount] : commissions)
    f[session].commission = amount;
  const auto rates = feeRates(h);
  const std::string settledDay = settledBefore(h);
  for (Json& s : sessions) {
    figures& x = f[toInt(s["id"])];
    const std::string start = toStr(s["start_time"]), end = toStr(s["end_time"]);
    const std::string from = start.substr(0, 10) + " 00:00:00";
    const std::string to = end.empty() ? "" : end.substr(0, 10) + " 23:59:59";
    x.sample_loss = CV_TRY(h.DB.DB().queryInt(kSampleLoss, toStr(s["anchor_name"]), from, to));
    const auto rate = rates.find(toStr(s["platform"]));
    out.push_back(profitJson(std::move(s), x, rate == rates.end() ? 0 : rate->second, settledDay));
  }
  return out;
}

} // namespace

Result<std::vector<Json>> sessionProfits(Handler& h, const boardFilter& f) {
  queryBuilder qb;
  qb.add("s.deleted = 0");
  qb.dateRange("s.start_time", f.start, f.end);
  if (const std::string anchor = trimmed(f.anchor); !anchor.empty())
    qb.add("s.anchor_name LIKE ? ESCAPE '\\'", likeArg(anchor));
  if (const std::string platform = trimmed(f.platform); !platform.empty())
    qb.add("s.platform = ?", platform);
  Json sessions = CV_TRY(h.DB.DB().queryMaps(std::string(kSessionColumns) + qb.where() +
                                                 "\nORDER BY s.start_time DESC, s.id DESC",
                                             qb.params()));
  return profitsOf(h, std::move(sessions));
}

Reply sessionProfit(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  Json session = CV_TRY(h.DB.DB().queryMaps(
      std::string(kSessionColumns) + "\nWHERE s.id = ?\n  AND s.deleted = 0", id));
  if (session.empty()) return fail("直播场次不存在");
  std::vector<Json> one = CV_TRY(profitsOf(h, std::move(session)));
  return ok(std::move(one[0]));
}

Reply sessionProfitBoard(Handler& h, Request& r) {
  const Page page = pageParams(r);
  const std::string sort = r.queryValue("sort"), order = r.queryValue("order");
  std::vector<Json> rows =
      CV_TRY(sessionProfits(h, {r.queryValue("start"), r.queryValue("end"), r.queryValue("anchor"),
                                r.queryValue("platform")}));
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
  const std::vector<Json> rows = CV_TRY(sessionProfits(h, f));
  Json out = Json::array();
  for (const Json& s : rows)
    out.push_back({s["session_no"], s["title"], s["anchor_name"], s["platform"], s["start_time"],
                   s["sales"], s["refunds"], s["net_sales"], s["goods_cost"], s["commission"],
                   s["platform_fee"], s["freight_cost"], s["sample_loss"], s["session_costs"],
                   s["profit"], s["margin"], s["settled"].get<bool>() ? "已结算" : "预估"});
  return out;
}

} // namespace cv::profit
