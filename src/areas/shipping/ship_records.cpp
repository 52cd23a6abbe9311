/*
 * Writes shipment records, splits a parcel's freight cost, checks tracking numbers and builds the
 * filter for waiting orders. The functions keep no state between calls: recordShipment works on
 * the transaction it is handed and leaves the commit to its caller. A freight cost is settled
 * before that, either read from the settings or divided by shareByGoods.
 */
#include "areas/shipping/ship_records.h"

#include "common/limits.h"
#include "common/settings.h"

#include <algorithm>
#include <numeric>
#include <regex>

namespace cv::shipping {
namespace {

constexpr const char* kInsertShipment = R"(
INSERT INTO ship_record(order_id, express_company, express_no, ship_time, created_at)
VALUES(?, ?, ?, ?, ?))";

constexpr const char* kInsertShipCost = R"(
INSERT INTO ship_cost(ship_id, order_id, cost)
VALUES(?, ?, ?))";

constexpr const char* kMarkShipped = R"(
UPDATE live_order
SET status = '已发货', updated_at = ?
WHERE id = ?)";

} // namespace

// `status` is the caller's own reading and the update does not check it again, so it must be read
// in the same transaction. A failed statement returns at once, and the caller must then not
// commit.
Result<void> recordShipment(Conn& tx, int64_t orderId, const std::string& status,
                            const std::string& company, const std::string& expressNo,
                            const std::string& shipTime, const std::string& at,
                            int64_t freightCost) {
  const auto shipment = CV_TRY(tx.exec(kInsertShipment, orderId, company, expressNo, shipTime, at));
  // The cost row points at the shipment just inserted, so it has to come second.
  CV_TRY(tx.exec(kInsertShipCost, shipment.lastInsertId, orderId, freightCost));
  if (status == "待发货") CV_TRY(tx.exec(kMarkShipped, at, orderId));
  return {};
}

int64_t defaultFreightCost(Manager& db) {
  // A setting that is not a whole number from 0 to kMaxAmountCents counts as 0.
  return wholeNumberIn(getConfig(db, "default_freight_cost", "0"), 0, kMaxAmountCents).value_or(0);
}

// For example, 1000 cents over goods of 200, 100 and 0 gives 666, 333 and 0; the cent left goes to
// the first order, whose fraction .67 is the largest, making 667, 333 and 0. Negative goods values
// weigh nothing.
std::vector<int64_t> shareByGoods(int64_t cost, const std::vector<int64_t>& goods) {
  const size_t n = goods.size();
  std::vector<int64_t> shares(n, 0);
  if (n == 0) return shares;
  int64_t weight = 0;
  for (const int64_t g : goods)
    weight += std::max<int64_t>(g, 0);
  // Each share's whole cents first, then the cents left over one by one: the sum is exact
  // whatever the rounding of the fractions, which only decide who gets the odd cent.
  std::vector<double> fractions(n, 0);
  int64_t given = 0;
  for (size_t i = 0; i < n; ++i) {
    const double part = weight > 0 ? static_cast<double>(cost) *
                                         static_cast<double>(std::max<int64_t>(goods[i], 0)) /
                                         static_cast<double>(weight)
                                   : static_cast<double>(cost) / static_cast<double>(n);
    // The cap keeps floating-point rounding on large amounts from handing out more than is left.
    shares[i] = std::min(static_cast<int64_t>(part), cost - given);
    fractions[i] = part - static_cast<double>(shares[i]);
    given += shares[i];
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return fractions[a] > fractions[b]; });
  // The modulo keeps the index in range should more cents be left than there are orders.
  for (size_t k = 0; given < cost; ++k, ++given)
    ++shares[order[k % n]];
  return shares;
}

std::string expressNoFault(const std::string& expressNo) {
  static const std::regex scientific(R"(\d+(\.\d+)?[eE][+-]\d+)");
  static const std::regex allowed(R"([A-Za-z0-9-]{6,40})");
  // Tested first because a text such as "123E-10" also fits the allowed pattern and would
  // otherwise be accepted.
  if (std::regex_match(expressNo, scientific))
    return "快递单号格式不正确（疑似被 Excel 转成科学计数法）";
  if (!std::regex_match(expressNo, allowed)) return "快递单号格式不正确";
  return {};
}

void addWaitingFilter(queryBuilder& qb, const waitingFilter& f, const orders::shipDeadline& due) {
  qb.add("o.deleted = 0 AND o.status = '待发货'");
  if (f.session_id > 0) qb.add("o.session_id = ?", f.session_id);
  qb.dateRange("o.created_at", f.start, f.end);
  // The comparison is strict: an order created exactly at overdueBefore is not overdue yet.
  if (f.overdue_only) qb.add("o.created_at < ?", due.overdueBefore);
}

} // namespace cv::shipping
