// The customer file: hand maintenance of buyers, the list with each customer's purchase
// figures, the detail with the order history, and the reconciliation of sales and refunds per
// customer over a period. Order entry creates most customers; this area only reads orders.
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

#include <optional>
#include <string_view>

namespace cv::customers {

enum class MatchedBy { Phone, Nickname };

struct customerMatch {
  int64_t id = 0;
  MatchedBy by = MatchedBy::Phone;
};

// The live customer a buyer with this nickname and phone (both trimmed here) binds to: the
// oldest one with exactly this phone, else the oldest phone-less one with exactly this
// nickname; nullopt when neither exists. Order entry and the returning-buyer lookup share it,
// so the card shows the customer the order will really be booked to.
Result<std::optional<customerMatch>> findCustomer(Conn& q, std::string_view nickname,
                                                  std::string_view phone);

// The filters of the customer list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string keyword; // inside the nickname, phone or address
  std::string tag;
};
// Adds the customer list's conditions to `qb`, over `base_customer c`: live customers (the
// list's scope) and one filter per member of `f`; the keyword is looked up on `q` in the
// customer search tables.
Result<void> addListFilter(Conn& q, queryBuilder& qb, const listFilter& f);
// The rows of the customers workbook as cell arrays in column order (money in cents): the
// customer list's rows for `f`, newest first, with the number and net amount of their counted
// orders and the time of their last order.
Result<Json> exportRows(Conn& q, const listFilter& f);
// The filters of the reconciliation and its workbook, as listFilter's.
struct reconcileFilter {
  std::string keyword; // inside the customer's nickname or phone
  std::string start, end;
};
// Adds the conditions on the orders the reconciliation sums to `qb`, over `live_order o`:
// counted orders (the scope), of a live customer matching the keyword, created inside
// [start, end].
void addReconcileFilter(queryBuilder& qb, const reconcileFilter& f);
// The rows of the reconciliation workbook: per live customer, the counted orders of `f` and
// their amounts, largest total first.
Result<Json> exportReconcileRows(Conn& q, const reconcileFilter& f);

Reply listCustomers(Handler& h, Request& r);
Reply getCustomer(Handler& h, Request& r);
Reply createCustomer(Handler& h, Request& r);
Reply updateCustomer(Handler& h, Request& r);
Reply deleteCustomer(Handler& h, Request& r);
Reply customerReconcile(Handler& h, Request& r);
Reply lookupCustomer(Handler& h, Request& r);

// One page of the reconciliation: per customer (not deleted) whose nickname or phone contains
// `keyword` (empty: every one), the counted orders (not deleted, not "已关闭") with
// `created_at` in [start, end] (bare dates widened, empty bound = no condition) summed as
// {id, nickname, phone, address, tag, order_count, sales_amount, refund_amount, actual_amount,
// last_order_time}, highest sales first, then by id; in the page envelope with the number of
// such customers.
Result<Json> reconcilePage(Conn& q, std::string_view keyword, std::string_view start,
                           std::string_view end, const Page& page, Source source);

} // namespace cv::customers
