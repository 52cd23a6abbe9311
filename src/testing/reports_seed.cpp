/*
 * Turns JSON objects into INSERT statements and uses them to fill a small shop whose figures agree
 * across tables. Parents are inserted before children, because the id returned for a supplier,
 * product, SKU, session, customer or order is written into later rows. The codes and numbers are
 * literals, so a second call on the same database would insert them again.
 */
#include "testing/reports_seed.h"

namespace cv::testing {

// Table and column names become part of the SQL text, since SQLite binds values only, so they must
// be plain identifiers. An object with the members name and deleted gives two columns and "?, ?".
// An empty object makes a statement SQLite rejects, which fails the test and returns 0.
int64_t ReportsSeed::row(const std::string& table, const Json& values) {
  std::string cols, marks;
  for (const auto& [key, _] : values.items()) {
    cols += (cols.empty() ? "" : ", ") + key;
    marks += marks.empty() ? "?" : ", ?";
  }
  std::vector<Arg> args;
  // Walks the members in the same order as the loop above, so each value lands on the mark of its
  // own column. A value that is not an integer is read as a string, which is why flags are given
  // as 1 and not as true.
  for (const auto& [_, v] : values.items())
    args.push_back(v.is_number_integer() ? Arg(v.get<int64_t>()) : Arg(v.get<std::string>()));
  return run("INSERT INTO " + table + "(" + cols + ") VALUES(" + marks + ")", args);
}

void ReportsSeed::shop() {
  // The id is kept for the first product, the only one here that names a supplier.
  const int64_t supplier = row("base_supplier", {{"name", "优品供应链"},
                                                 {"contact", "王五"},
                                                 {"phone", "13800000000"},
                                                 {"goods", "服装"},
                                                 {"settle_type", "月结"},
                                                 {"settle_remark", "每月5号"}});
  // A deleted supplier that no product refers to; columns other than the name and the flag keep
  // their defaults.
  row("base_supplier", {{"name", "已删供应商"}, {"deleted", 1}});
  // The product with its columns filled in: cost 1000, sale price 1999 and live price 1500, with a
  // stock warning at 5.
  const int64_t tee = row("base_product", {{"code", "P001"},
                                           {"name", "纯棉T恤"},
                                           {"category", "服装"},
                                           {"unit", "件"},
                                           {"cost_price", 1000},
                                           {"sale_price", 1999},
                                           {"live_price", 1500},
                                           {"warn_stock", 5},
                                           {"supplier_id", supplier},
                                           {"status", 1},
                                           {"remark", "爆款"},
                                           {"created_at", "2026-12-01 08:00:00"}});
  // The sparse counterpart: no supplier, prices or warning level are given, so those columns take
  // the table's defaults, and status is 0 where the first product has 1.
  const int64_t bag = row("base_product", {{"code", "P002"},
                                           {"name", "帆布包"},
                                           {"category", "箱包"},
                                           {"status", 0},
                                           {"created_at", "2026-12-02 08:00:00"}});
  row("base_product", {{"code", "P003"}, {"name", "旧款"}, {"deleted", 1}});
  // Stock 3 lies below the product's warning level of 5, while its sibling SKU with 20 lies above
  // it.
  const int64_t red = row("base_sku", {{"product_id", tee},
                                       {"sku_code", "P001-01"},
                                       {"spec", "红色 L"},
                                       {"cost_price", 1000},
                                       {"price", 1999},
                                       {"stock", 3}});
  row("base_sku",
      {{"product_id", tee}, {"sku_code", "P001-02"}, {"spec", "白色 M"}, {"stock", 20}});
  const int64_t plain = row("base_sku", {{"product_id", bag},
                                         {"sku_code", "P002-01"},
                                         {"spec", "默认"},
                                         {"cost_price", 200},
                                         {"price", 500},
                                         {"stock", 7}});
  // A deleted SKU under a live product. Counting it would raise that product's stock from 3 + 20 =
  // 23 to 123, so a total that forgets the flag is easy to spot.
  row("base_sku", {{"product_id", tee}, {"sku_code", "P001-09"}, {"stock", 100}, {"deleted", 1}});

  // The flows of this SKU chain: 0 + 10 = 10 here, then 10 - 2 = 8 in the next row. The SKU's
  // stock of 3 is set separately and is not the result of these flows.
  row("stock_flow", {{"product_id", tee},
                     {"sku_id", red},
                     {"change_type", "采购入库"},
                     {"direction", "in"},
                     {"qty", 10},
                     {"before_qty", 0},
                     {"after_qty", 10},
                     {"source_no", "RK001"},
                     {"remark", "首批"},
                     {"create_time", "2026-12-01 09:00:00"}});
  // The source number is that of the first order below and has to change together with it. No
  // remark is given.
  row("stock_flow", {{"product_id", tee},
                     {"sku_id", red},
                     {"change_type", "发货出库"},
                     {"direction", "out"},
                     {"qty", 2},
                     {"before_qty", 10},
                     {"after_qty", 8},
                     {"source_no", "CV202612100001"},
                     {"create_time", "2026-12-10 20:30:00"}});
  // Product and SKU 99 are not ids returned by an insert above, so the flow has no product or SKU
  // from this shop to take a name from. Direction and the before and after quantities are left to
  // their defaults.
  row("stock_flow", {{"product_id", 99},
                     {"sku_id", 99},
                     {"change_type", "盘盈"},
                     {"qty", 1},
                     {"create_time", "2026-12-12 09:00:00"}});

  // The session runs from 20:00 to 23:00, which includes the first order's 20:30 but not the later
  // orders that also carry its id.
  const int64_t session = row("live_session", {{"session_no", "ZB202612100001"},
                                               {"title", "双十二专场"},
                                               {"anchor_name", "小美"},
                                               {"platform", "抖音"},
                                               {"start_time", "2026-12-10 20:00:00"},
                                               {"end_time", "2026-12-10 23:00:00"},
                                               {"status", "已下播"},
                                               {"main_products", "纯棉T恤"},
                                               {"remark", "年终"}});
  const int64_t zhang = row("base_customer", {{"nickname", "张三"},
                                              {"phone", "13900000001"},
                                              {"address", "上海市"},
                                              {"platform_account", "zs_dy"},
                                              {"tag", "VIP"},
                                              {"remark", "老客"},
                                              {"created_at", "2026-12-01 00:00:00"}});
  // This customer has no address, platform account, tag or remark, unlike the one before.
  const int64_t li =
      row("base_customer",
          {{"nickname", "李四"}, {"phone", "13900000002"}, {"created_at", "2026-12-01 00:00:00"}});
  row("base_customer", {{"nickname", "已删客户"}, {"deleted", 1}});

  // Session fields shared by the three live orders. Each order works on its own copy, so the keys
  // one order adds do not leak into the next.
  const Json common = {{"session_id", session},
                       {"session_title", "双十二专场"},
                       {"anchor_name", "小美"},
                       {"platform", "抖音"}};
  Json first = common;
  // The amounts follow from the two lines below: 1999 + 2 × 500 = 2999 goods, plus 1000 freight =
  // 3999 total. Changing a line means changing these too.
  first.update({{"order_no", "CV202612100001"},
                {"customer_id", zhang},
                {"buyer_nickname", "张三"},
                {"phone", "13900000001"},
                {"address", "上海市"},
                {"goods_amount", 2999},
                {"freight", 1000},
                {"total_amount", 3999},
                {"status", "已完成"},
                {"remark", "加急"},
                {"created_at", "2026-12-10 20:30:00"}});
  const int64_t o1 = row("live_order", first);
  row("live_order_item", {{"order_id", o1},
                          {"product_id", tee},
                          {"sku_id", red},
                          {"product_name", "纯棉T恤"},
                          {"sku_code", "P001-01"},
                          {"spec", "红色 L"},
                          {"qty", 1},
                          {"price", 1999},
                          {"cost_price", 1000},
                          {"amount", 1999}});
  // The line with more than one piece: amount is 2 × 500 = 1000 and its cost 2 × 200 = 400, so
  // unit and line figures differ.
  row("live_order_item", {{"order_id", o1},
                          {"product_id", bag},
                          {"sku_id", plain},
                          {"product_name", "帆布包"},
                          {"sku_code", "P002-01"},
                          {"spec", "默认"},
                          {"qty", 2},
                          {"price", 500},
                          {"cost_price", 200},
                          {"amount", 1000}});
  Json second = common;
  // Freight is left out and the total equals the goods amount of 1999. The refund of 1000 matches
  // the after-sale row for this order further down, and this is the one order marked as a sample.
  second.update({{"order_no", "CV202612110001"},
                 {"customer_id", li},
                 {"buyer_nickname", "李四"},
                 {"phone", "13900000002"},
                 {"goods_amount", 1999},
                 {"total_amount", 1999},
                 {"refund_amount", 1000},
                 {"status", "已发货"},
                 {"is_sample", 1},
                 {"created_at", "2026-12-11 09:00:00"}});
  const int64_t o2 = row("live_order", second);
  // No SKU code is given, so the line keeps the column's default although its SKU has one.
  row("live_order_item", {{"order_id", o2},
                          {"product_id", tee},
                          {"sku_id", red},
                          {"product_name", "纯棉T恤"},
                          {"spec", "红色 L"},
                          {"qty", 1},
                          {"price", 1999},
                          {"cost_price", 1000},
                          {"amount", 1999}});
  // Two shipments for one order: a plain join of orders to ship_record returns this order twice,
  // which would double its 1999 in a sum.
  row("ship_record", {{"order_id", o2}, {"express_company", "顺丰"}, {"express_no", "SF1"}});
  row("ship_record", {{"order_id", o2}, {"express_company", "中通"}, {"express_no", "ZT2"}});
  Json closed = common;
  // A closed order without lines. It belongs to the first customer, who thus has two orders, of
  // 3999 and 500.
  closed.update({{"order_no", "CV202612120001"},
                 {"customer_id", zhang},
                 {"buyer_nickname", "张三"},
                 {"goods_amount", 500},
                 {"total_amount", 500},
                 {"status", "已关闭"},
                 {"created_at", "2026-12-12 08:00:00"}});
  row("live_order", closed);
  // A deleted order without session or customer. The other three total 3999 + 1999 + 500 = 6498;
  // including this one would give 7298.
  row("live_order", {{"order_no", "CV202612120002"}, {"total_amount", 800}, {"deleted", 1}});

  // Order number and refund repeat those of the second order and must stay equal to them.
  row("after_sale", {{"order_id", o2},
                     {"order_no", "CV202612110001"},
                     {"sku_id", red},
                     {"type", "退货退款"},
                     {"qty", 1},
                     {"refund_amount", 1000},
                     {"reason", "尺码不合适"},
                     {"status", "已完成"},
                     {"is_restock", 1},
                     {"handle_time", "2026-12-12 11:00:00"},
                     {"created_at", "2026-12-12 10:00:00"}});
  // An after-sale whose order id was not returned by an insert above; its order number is
  // available only from the row itself.
  row("after_sale",
      {{"order_id", 999}, {"order_no", "CV-GONE"}, {"created_at", "2026-12-12 10:00:00"}});

  // Of 3 pieces borrowed, 1 came back and 1 was lost, which leaves 1 outstanding. The loss is 1
  // piece at the cost price of 1000.
  row("sample_record", {{"anchor_name", "小美"},
                        {"product_id", tee},
                        {"sku_id", red},
                        {"qty_borrow", 3},
                        {"qty_return", 1},
                        {"loss_qty", 1},
                        {"loss_amount", 1000},
                        {"cost_price", 1000},
                        {"borrow_time", "2026-12-05 10:00:00"},
                        {"expected_return_time", "2026-12-15 10:00:00"},
                        {"status", "部分归还"}});
  // The settlement's amount and order count are set directly and are not derived from the orders
  // above. It is settled on the day after its period ends.
  row("commission_settle", {{"settle_no", "JS202612160001"},
                            {"anchor_name", "小美"},
                            {"period_start", "2026-12-01"},
                            {"period_end", "2026-12-15"},
                            {"amount", 40000},
                            {"order_count", 2},
                            {"status", "已结算"},
                            {"settle_time", "2026-12-16 10:00:00"},
                            {"remark", "12月上"}});
}

} // namespace cv::testing
