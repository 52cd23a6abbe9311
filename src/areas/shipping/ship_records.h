// What the shipping endpoints share inside this area: writing a shipment, the filters of the
// orders waiting for shipment, and who a parcel goes to.
#pragma once

#include "areas/orders/orders.h"
#include "common/query_builder.h"
#include "storage/conn.h"
#include "storage/manager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cv::shipping {

// Writes one shipment record with what its freight cost the shop (cents) and moves an order
// that was "待发货" to "已发货"; an order in any other status keeps it. Runs inside the
// caller's transaction.
Result<void> recordShipment(Conn& tx, int64_t orderId, const std::string& status,
                            const std::string& company, const std::string& expressNo,
                            const std::string& shipTime, const std::string& at,
                            int64_t freightCost);

// The freight cost of a parcel without one in the request: the setting default_freight_cost
// (cents), 0 when unset. Read before the transaction.
int64_t defaultFreightCost(Manager& db);

// `cost` shared across the orders of one parcel in proportion to their goods values, in
// cents that add up to `cost` exactly (the remainders go to the largest fractions first, the
// earlier order on a tie); equal shares when no order has goods value.
std::vector<int64_t> shareByGoods(int64_t cost, const std::vector<int64_t>& goods);

// Why a trimmed tracking number cannot be stored, or the empty text: 6 to 40 ASCII letters,
// digits or "-". A number that a spreadsheet turned into scientific notation ("7.8E+12") says
// so, since its digits are lost and only the courier's sheet can give them back.
std::string expressNoFault(const std::string& expressNo);

// Filters over the live orders awaiting shipment, as the packing screens send them; a zero
// session or an empty text adds no condition.
struct waitingFilter {
  int64_t session_id = 0;
  std::string buyer, start, end;
  bool overdue_only = false;
};

// Adds the conditions of `f` on `live_order o`, the status and deletion conditions included,
// all but the buyer search, which orders::addBuyerFilter adds on a connection.
void addWaitingFilter(queryBuilder& qb, const waitingFilter& f, const orders::shipDeadline& due);

// One buyer of a parcel: the trimmed phone, or the trimmed nickname when there is no phone.
// A parcel adds the trimmed address. Both are SQL expressions over `live_order o`.
// The blanks trimmed: space, tab, line feed, vertical tab, form feed, carriage return.
#define CV_TRIMMED(col) "TRIM(" col ", ' \t\n\v\f\r')"
inline constexpr const char* kBuyerKey = "CASE\n  WHEN " CV_TRIMMED(
    "o.phone") " <> ''\n"
               "    THEN 'p:' || " CV_TRIMMED("o.phone") "\n"
                                                         "  ELSE 'n:' || " CV_TRIMMED(
                                                             "o.buyer_nickname") " END";
inline constexpr const char* kAddressKey = CV_TRIMMED("o.address");
#undef CV_TRIMMED

} // namespace cv::shipping
