/*
 * Inserts linked shop rows whose ids and copied fields tie them together. Every insert goes
 * through the inherited run(), whose returned id is what callers pass on as the key of the next
 * row. Parents therefore come first: a product before its SKU, and a session and SKUs before the
 * order that copies their fields.
 */
#include "testing/stats_seed.h"

namespace cv::testing {

int64_t StatsSeed::product(const std::string& name, int64_t warnStock, bool deleted) {
  // The code comes from the row count, so the first product is P1 and the third P3. Soft-deleted
  // rows count too.
  return run(R"(
INSERT INTO base_product(code, name, warn_stock, deleted, created_at, updated_at)
VALUES('P' || (SELECT COUNT(1) + 1 FROM base_product), ?, ?, ?, '2026-01-01 00:00:00',
       '2026-01-01 00:00:00'))",
             {name, warnStock, int64_t{deleted}});
}

int64_t StatsSeed::sku(int64_t productId, const std::string& spec, int64_t stock, int64_t costPrice,
                       bool deleted) {
  // ?3 fills both cost_price and price, so a seeded SKU is priced at its cost; the selling price
  // belongs to the order line. With four SKUs present, the next one for product 3 is SKU-3-5.
  return run(R"(
INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, deleted, created_at,
                     updated_at)
VALUES(?1, 'SKU-' || ?1 || '-' || (SELECT COUNT(1) + 1 FROM base_sku), ?2, ?3, ?3, ?4, ?5,
       '2026-01-01 00:00:00', '2026-01-01 00:00:00'))",
             {productId, spec, costPrice, stock, int64_t{deleted}});
}

int64_t StatsSeed::session(const SessionSeed& s) {
  return run(R"(
INSERT INTO live_session(session_no, title, anchor_name, platform, start_time, status, deleted,
                         created_at, updated_at)
VALUES('ZB' || (SELECT COUNT(1) + 1 FROM live_session), ?1, ?2, ?3, ?4, ?5, ?6, ?4, ?4))",
             {s.title, s.anchor, s.platform, s.start_time, s.status, int64_t{s.deleted}});
}

int64_t StatsSeed::order(const OrderSeed& o) {
  int64_t goods = 0;
  for (const auto& line : o.lines)
    goods += line.qty * line.price;
  // Selecting from a one-row subquery with a LEFT JOIN inserts the order even when no session
  // matches; title and anchor are then empty and the platform comes from the seed. The number
  // joins the date to a count over all days: the first order, created on 2026-12-20, is
  // CV202612200001. The total leaves refund_amount in, as goods plus freight.
  const int64_t id = run(R"(
INSERT INTO live_order(order_no, session_id, session_title, buyer_nickname, goods_amount, freight,
                       total_amount, refund_amount, status, anchor_name, platform, deleted,
                       created_at, updated_at)
SELECT 'CV' || replace(substr(?2, 1, 10), '-', '') || printf('%04d',
         (SELECT COUNT(1) + 1 FROM live_order)),
       ?1, COALESCE(s.title, ''), ?3, ?4, ?5, ?4 + ?5, ?6, ?7, COALESCE(s.anchor_name, ''),
       COALESCE(s.platform, ?8), ?9, ?2, ?2
FROM (SELECT 1) one LEFT JOIN live_session s ON s.id = ?1)",
                         {o.session_id, o.created_at, o.buyer, goods, o.freight, o.refund_amount,
                          o.status, o.platform, int64_t{o.deleted}});
  // Lines need the order's id, so they follow it. Code and spec are copied from the SKU, or left
  // empty when it does not exist.
  for (const auto& line : o.lines)
    run(R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty, price,
                            cost_price, amount)
VALUES(?1, ?2, ?3, ?4, COALESCE((SELECT sku_code FROM base_sku WHERE id = ?3), ''),
       COALESCE((SELECT spec FROM base_sku WHERE id = ?3), ''), ?5, ?6, ?7, ?5 * ?6))",
        {id, line.product_id, line.sku_id, line.product_name, line.qty, line.price,
         line.cost_price});
  return id;
}

int64_t StatsSeed::afterSale(const AfterSaleSeed& a) {
  return run(R"(
INSERT INTO after_sale(order_id, order_no, sku_id, type, qty, reason, status, created_at,
                       updated_at)
VALUES(?1, COALESCE((SELECT order_no FROM live_order WHERE id = ?1), ''), ?2, ?3, ?4, ?5, ?6,
       ?7, ?7))",
             {a.order_id, a.sku_id, a.type, a.qty, a.reason, a.status, a.created_at});
}

int64_t StatsSeed::sample(const SampleSeed& s) {
  return run(R"(
INSERT INTO sample_record(anchor_name, product_id, sku_id, qty_borrow, qty_return,
                          borrow_time, expected_return_time, status, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, '2026-12-01 10:00:00', ?, ?, '2026-12-01 10:00:00',
       '2026-12-01 10:00:00'))",
             {s.anchor, s.product_id, s.sku_id, s.qty_borrow, s.qty_return, s.expected_return_time,
              s.status});
}

void StatsSeed::setConfig(const std::string& key, const std::string& value) {
  run(R"(
INSERT INTO sys_config(key, value)
VALUES(?, ?)
ON CONFLICT(key) DO UPDATE SET value = excluded.value)",
      {key, value});
}

int64_t StatsSeed::sale(const std::string& productName, int64_t qty, int64_t price, int64_t cost,
                        const std::string& createdAt) {
  // The stock stays at 100 whatever qty is sold. For qty 2 at 1500, the order gets goods and total
  // of 3000, since freight defaults to 0.
  const int64_t productId = product(productName);
  const int64_t skuId = sku(productId, "默认", 100, cost);
  order({.created_at = createdAt, .lines = {{productId, skuId, productName, qty, price, cost}}});
  return skuId;
}

} // namespace cv::testing
