/*
 * Writes test rows with plain SQL through the inherited run(), whose result serves as the new
 * row's id. Rows are created from the parent down: a SKU and a session come before the order that
 * names them, because order() copies their titles, names and codes at that moment.
 */
#include "testing/aftersales_seed.h"

namespace cv::testing::aftersales {
namespace {

// A fixed stamp keeps the seeded rows independent of the clock; order() takes its time from the
// Order instead.
constexpr const char* kStamp = "2026-01-01 00:00:00";

} // namespace

// The product code is the row count plus one, so the third product gets P3. The sale price is 1000
// whatever the cost.
int64_t Seed::sku(const std::string& product, const std::string& spec, int64_t stock,
                  int64_t costPrice) {
  const int64_t productId = run(R"(
INSERT INTO base_product(code, name, cost_price, created_at, updated_at)
VALUES('P' || (SELECT COUNT(1) + 1 FROM base_product), ?, ?, ?, ?))",
                                {product, costPrice, kStamp, kStamp});
  const int64_t skuId = run(R"(
INSERT INTO base_sku(product_id, spec, cost_price, price, stock, created_at, updated_at)
VALUES(?, ?, ?, 1000, ?, ?, ?))",
                            {productId, spec, costPrice, stock, kStamp, kStamp});
  // The code contains the row's own id, known only after the insert, hence the second statement.
  run("UPDATE base_sku SET sku_code = 'SKU-' || id WHERE id = ?", {skuId});
  return skuId;
}

// The start is fixed half an hour before the default created_at of an Order, so default orders
// fall after it.
int64_t Seed::session(const std::string& title, const std::string& status) {
  const int64_t id = run(R"(
INSERT INTO live_session(title, anchor_name, platform, start_time, status, created_at, updated_at)
VALUES(?, '小美', '抖音', '2026-12-20 09:00:00', ?, ?, ?))",
                         {title, status, kStamp, kStamp});
  run("UPDATE live_session SET session_no = 'ZB' || id WHERE id = ?", {id});
  return id;
}

int64_t Seed::customer(const std::string& nickname, const std::string& phone,
                       const std::string& tag) {
  return run(R"(
INSERT INTO base_customer(nickname, phone, tag, created_at, updated_at)
VALUES(?, ?, ?, ?, ?))",
             {nickname, phone, tag, kStamp, kStamp});
}

int64_t Seed::order(const Order& o) {
  // Two lines of 2 × 1000 and 1 × 500 give goods 2500; with freight 800 the insert stores a total
  // of 3300. The refund is stored apart and does not lower the total.
  int64_t goods = 0;
  for (const auto& l : o.lines)
    goods += l.qty * l.price;
  // A session_id without a row, such as the default 0, gives an empty title and anchor name
  // through COALESCE.
  const int64_t id = run(R"(
INSERT INTO live_order(session_id, session_title, customer_id, buyer_nickname, phone, address,
                       goods_amount, freight, total_amount, refund_amount, status, anchor_name,
                       platform, deleted, created_at, updated_at)
VALUES(?1, COALESCE((SELECT title FROM live_session WHERE id = ?1), ''), ?2, ?3, '13800000000',
       '杭州', ?4, ?5, ?4 + ?5, ?6, ?7,
       COALESCE((SELECT anchor_name FROM live_session WHERE id = ?1), ''), '抖音', ?8, ?9, ?9))",
                         {o.session_id, o.customer_id, o.buyer, goods, o.freight, o.refund_amount,
                          o.status, int64_t{o.deleted}, o.created_at});
  run("UPDATE live_order SET order_no = 'CV' || id WHERE id = ?", {id});
  // Each line selects from its SKU row, so the SKU must exist: an unknown sku_id inserts no line,
  // though goods has already counted it.
  for (const auto& l : o.lines)
    run(R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty,
                            price, cost_price, amount)
SELECT ?1, k.product_id, k.id, p.name, k.sku_code, k.spec, ?2, ?3, ?4, ?2 * ?3
FROM base_sku k
JOIN base_product p ON p.id = k.product_id
WHERE k.id = ?5)",
        {id, l.qty, l.price, l.cost_price, l.sku_id});
  return id;
}

// Issues no update of the order, so a test that needs a matching status sets it in the Order.
void Seed::shipment(int64_t orderId) {
  run(R"(
INSERT INTO ship_record(order_id, express_company, express_no, ship_time, created_at)
VALUES(?, '顺丰', 'SF1', ?, ?))",
      {orderId, kStamp, kStamp});
}

// The quantities, loss and status are stored as given, none worked out from another.
int64_t Seed::sample(int64_t sessionId, int64_t borrow, int64_t returned, int64_t lossQty,
                     int64_t lossAmount, const std::string& status) {
  return run(R"(
INSERT INTO sample_record(session_id, anchor_name, qty_borrow, qty_return, loss_qty,
                          loss_amount, status, created_at, updated_at)
VALUES(?, '小美', ?, ?, ?, ?, ?, ?, ?))",
             {sessionId, borrow, returned, lossQty, lossAmount, status, kStamp, kStamp});
}

} // namespace cv::testing::aftersales
