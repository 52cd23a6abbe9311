// Every endpoint of the API below /api, one line each, in the order of the API's index, with
// the right a login's role needs to call it.
#include "app/route_table.h"
#include "areas/aftersales/aftersales.h"
#include "areas/backup/backup.h"
#include "areas/commission/commission.h"
#include "areas/customers/customers.h"
#include "areas/lan/lan.h"
#include "areas/orders/orders.h"
#include "areas/products/products.h"
#include "areas/profit/profit.h"
#include "areas/reports/reports.h"
#include "areas/samples/samples.h"
#include "areas/sessions/session_review.h"
#include "areas/sessions/sessions.h"
#include "areas/shipping/shipping.h"
#include "areas/skus/skus.h"
#include "areas/stats/stats.h"
#include "areas/stock/stock.h"
#include "areas/stockcount/stockcount.h"
#include "areas/suppliers/suppliers.h"
#include "areas/system/system.h"
#include "areas/users/users.h"
#include "platform/memory.h"

#include <iostream>

namespace cv {
namespace {

// The refusals of the administrator-only endpoints. A restore could make any login an
// administrator (the backup may say so), and an inspection opens any file the program can read.
constexpr const char* kAdminRestores = "仅管理员可恢复数据";
// Shared by the three rows that write settings: PUT /config, PUT /commission/config and PUT
// /print/templates. The rights test compares this text word for word for a plain user on all
// three, so a new wording here has to be made there too.
constexpr const char* kAdminSettings = "仅管理员可修改系统设置";
// Both /lan rows carry this text, the GET as well as the PUT: even reading the network setting
// takes the administrator's right. Like the other administrator texts it begins with 仅管理员, which
// the rights test looks for when a plain user is refused.
constexpr const char* kAdminNetwork = "仅管理员可设置局域网访问";

using enum auth::Right;

// Takes the handler and the request only because the table's handlers share one signature; both
// stay unnamed since neither is used. Its row is public, so it answers before anybody has logged
// in.
Reply health(Handler&, Request&) {
  // A fixed answer with no database read behind it: it shows that the server is taking requests,
  // not that the shop's data can be reached. It also tells a caller without a login nothing about
  // the shop.
  return ok({{"status", "ok"}});
}

} // namespace

// Does the slow work ahead of the requests that would otherwise wait for it, in three steps whose
// order counts: the dashboard, the kept sums, then the memory. The steps report nothing to the
// caller, and a failure in the pricing of the sums is only printed.
void readAhead(Handler& h) {
  // Stands outside the check for the leading server, so each server that calls this reads its own
  // dashboard ahead, whether or not it also prices the kept sums.
  stats::readAheadDashboard(h);
  // On a server that does not lead, this returns at once without pricing, and the release of
  // memory below still follows. The release has to stay last: moved above this call, it would miss
  // whatever the pricing allocates and frees.
  keepKeptSumsUp(h);
  // What the read-ahead built is freed by now; the idle program gives its pages back.
  platform::releaseFreeMemory();
}

// Brings two sets of kept sums up to date, the commission's per day and the profit's per session.
// It has no result: errors end as lines on the error stream, so a caller can't tell from here
// whether the sums are current. It can be called alone, without the dashboard's read-ahead.
void keepKeptSumsUp(Handler& h) {
  // The check comes before both steps, so that servers sharing one database don't each price the
  // same sums. It is made on each call and its answer isn't kept here.
  if (!h.DB.leadsSharedWork()) return; // another server on the database does it
  // The result lives only inside this if, and its error is read only when the step failed. There
  // is no return in the branch: a failed commission step prints its line and the profit step below
  // still runs.
  if (auto priced = commission::priceKeptDays(h); !priced)
    std::cerr << "佣金汇总更新失败：" << priced.error().msg << std::endl;
  // Runs whatever became of the commission step. If both fail, two lines are printed, each with
  // its own error; if only this one fails, the commission sums just priced are left alone.
  if (auto priced = profit::priceSessionSums(h); !priced)
    std::cerr << "场次利润汇总更新失败：" << priced.error().msg << std::endl;
}

// Gives callers the one table of the process, built on the first call and the same object
// afterwards. It is const and never grows, so a pointer to a row stays valid, as the rights test
// relies on when it looks a route up by method and path.
const std::vector<Route>& routeTable() {
  // A row holds method, path, handler and access, then optionally the refusal text and the body
  // kind. The body kind comes last, so a row that sets it must give a text too, as /backup/upload
  // does. Rights don't include one another: finance holds Money but not Orders. Each method has
  // its own row and right: GET /config needs Read, PUT /config Admin. A right guards the call, not
  // the figures: the rights test also demands that answers to packer and entry carry no costs. The
  // fixed path /customers/lookup stands before /customers/:id, which could match it too.
  static const std::vector<Route> routes = {
      {"GET", "/health", health, kPublic},
      {"POST", "/auth/login", users::authLogin, kPublic},
      {"POST", "/auth/logout", users::authLogout, kAnyLogin},
      {"POST", "/auth/change-password", users::changeOwnPassword, kAnyLogin},
      {"GET", "/auth/me", users::authMe, kAnyLogin},
      {"PUT", "/auth/pin", users::setOwnPin, kAnyLogin},
      {"GET", "/auth/pin-users", users::listPinUsers, kAnyLogin},
      {"POST", "/auth/switch", users::switchUser, kAnyLogin},
      {"GET", "/users", users::listUsers, Admin, "仅管理员可查看用户列表"},
      {"POST", "/users", users::createUser, Admin, "仅管理员可新增用户"},
      {"POST", "/users/:id/reset-password", users::resetUserPassword, Admin,
       "仅管理员可重置用户密码"},
      {"POST", "/users/:id/status", users::setUserStatus, Admin, "仅管理员可启用或禁用用户"},
      {"PUT", "/users/:id/role", users::setUserRole, Admin, "仅管理员可修改用户角色"},
      {"GET", "/logins", users::listLogins, Admin, "仅管理员可查看在线登录"},
      {"DELETE", "/logins/:key", users::endLogin, Admin, "仅管理员可结束登录"},
      // system
      {"GET", "/system/info", system::systemInfo, Read},
      {"POST", "/system/open-dir", system::openDir, Backup},
      {"GET", "/config", system::getConfigs, Read},
      {"PUT", "/config", system::putConfigs, Admin, kAdminSettings},
      {"GET", "/logs", system::listLogs, Money},
      // products
      {"GET", "/products", products::listProducts, Read},
      {"GET", "/product/options", products::productOptions, Read},
      {"GET", "/product/categories", products::productCategories, Read},
      {"GET", "/products/:id", products::getProduct, Read},
      {"POST", "/products", products::createProduct, Catalogue},
      {"PUT", "/products/:id", products::updateProduct, Catalogue},
      {"DELETE", "/products/:id", products::deleteProduct, Catalogue},
      {"POST", "/products/import", products::importProducts, Catalogue},
      // skus
      {"GET", "/skus", skus::listSkus, Read},
      {"GET", "/sku/options", skus::skuOptions, Read},
      {"POST", "/products/:id/skus", skus::createSku, Catalogue},
      {"PUT", "/skus/:id", skus::updateSku, Catalogue},
      {"DELETE", "/skus/:id", skus::deleteSku, Catalogue},
      // stock
      {"POST", "/stock/in", stock::stockIn, Catalogue},
      {"POST", "/stock/out", stock::stockOut, Catalogue},
      {"GET", "/stock/flows", stock::listStockFlows, Read},
      {"GET", "/stock/warn", stock::stockWarn, Read},
      // stock counts
      {"GET", "/stockcounts", stockcount::listStockCounts, Read},
      {"POST", "/stockcounts", stockcount::createStockCount, Catalogue},
      {"GET", "/stockcounts/:id", stockcount::getStockCount, Read},
      {"POST", "/stockcounts/:id/scan", stockcount::scanStockCount, Catalogue},
      {"PUT", "/stockcounts/:id/lines", stockcount::setStockCountLines, Catalogue},
      {"POST", "/stockcounts/:id/post", stockcount::postStockCount, Catalogue},
      {"POST", "/stockcounts/:id/cancel", stockcount::cancelStockCount, Catalogue},
      // suppliers
      {"GET", "/suppliers", suppliers::listSuppliers, Read},
      {"GET", "/supplier/options", suppliers::supplierOptions, Read},
      {"POST", "/suppliers", suppliers::createSupplier, Catalogue},
      {"PUT", "/suppliers/:id", suppliers::updateSupplier, Catalogue},
      {"DELETE", "/suppliers/:id", suppliers::deleteSupplier, Catalogue},
      // sessions
      {"GET", "/sessions", sessions::listSessions, Read},
      {"GET", "/session/options", sessions::sessionOptions, Read},
      {"GET", "/anchor/options", sessions::anchorOptions, Read},
      {"GET", "/sessions/:id", sessions::getSession, Read},
      {"POST", "/sessions", sessions::createSession, Orders},
      {"PUT", "/sessions/:id", sessions::updateSession, Orders},
      {"DELETE", "/sessions/:id", sessions::deleteSession, Orders},
      {"POST", "/sessions/:id/start", sessions::startSession, Orders},
      {"POST", "/sessions/:id/end", sessions::endSession, Orders},
      {"POST", "/sessions/:id/cancel", sessions::cancelSession, Orders},
      // session review
      {"GET", "/sessions/:id/review", sessions::sessionReview, Read},
      {"PUT", "/sessions/:id/review", sessions::saveSessionReview, Orders},
      // session profit: every figure and cost of it is a cost figure
      {"GET", "/sessions/:id/costs", profit::listSessionCosts, Costs},
      {"POST", "/sessions/:id/costs", profit::createSessionCost, Costs},
      {"DELETE", "/sessions/:id/costs/:costId", profit::deleteSessionCost, Costs},
      {"GET", "/sessions/:id/profit", profit::sessionProfit, Costs},
      // orders
      {"GET", "/orders", orders::listOrders, Read},
      {"GET", "/orders/:id", orders::getOrder, Read},
      {"POST", "/orders", orders::createOrder, Orders},
      {"PUT", "/orders/:id", orders::updateOrder, Orders},
      {"POST", "/orders/:id/cancel", orders::cancelOrder, Orders},
      {"POST", "/orders/print", orders::printOrders, Ship},
      // shipping
      {"POST", "/orders/:id/ship", shipping::shipOrder, Ship},
      {"POST", "/ship/batch", shipping::batchShip, Ship},
      {"GET", "/shipments", shipping::listShipments, Read},
      {"POST", "/ship/each", shipping::shipEach, Ship},
      {"POST", "/ship/import", shipping::shipImport, Ship},
      {"GET", "/parcels", shipping::listParcels, Read},
      {"POST", "/parcels/ship", shipping::shipParcel, Ship},
      {"GET", "/picklist", shipping::pickList, Read},
      // samples
      {"GET", "/samples", samples::listSamples, Read},
      {"GET", "/sample/pending", samples::pendingSamples, Read},
      {"POST", "/samples", samples::createSample, Catalogue},
      {"POST", "/samples/:id/return", samples::returnSample, Catalogue},
      // aftersales
      {"GET", "/aftersales", aftersales::listAfterSales, Read},
      {"POST", "/aftersales", aftersales::createAfterSale, Aftersales},
      {"PUT", "/aftersales/:id/status", aftersales::updateAfterSaleStatus, Aftersales},
      // commission
      {"GET", "/commission/config", commission::getCommissionConfig, Money},
      {"PUT", "/commission/config", commission::putCommissionConfig, Admin, kAdminSettings},
      {"GET", "/commission/rules", commission::listCommissionRules, Money},
      {"POST", "/commission/rules", commission::createCommissionRule, Money},
      {"PUT", "/commission/rules/:id", commission::updateCommissionRule, Money},
      {"DELETE", "/commission/rules/:id", commission::deleteCommissionRule, Money},
      {"GET", "/commission/performance", commission::commissionPerformance, Money},
      {"GET", "/commission/settlements", commission::listSettlements, Money},
      {"POST", "/commission/settlements", commission::createSettlement, Money},
      {"POST", "/commission/settlements/:id/settle", commission::settleSettlement, Money},
      {"POST", "/commission/settlements/:id/void", commission::voidSettlement, Money},
      {"GET", "/commission/rank", commission::anchorRank, Money},
      // customers
      {"GET", "/customers", customers::listCustomers, Read},
      {"GET", "/customers/lookup", customers::lookupCustomer, Read},
      {"GET", "/customers/:id", customers::getCustomer, Read},
      {"POST", "/customers", customers::createCustomer, Orders},
      {"PUT", "/customers/:id", customers::updateCustomer, Orders},
      {"DELETE", "/customers/:id", customers::deleteCustomer, Orders},
      {"GET", "/customer/reconcile", customers::customerReconcile, Money},
      // stats
      {"GET", "/stats/dashboard", stats::dashboard, Read},
      {"GET", "/stats/sales", stats::salesBoard, Money},
      {"GET", "/stats/hot-products", stats::hotProducts, Money},
      {"GET", "/stats/session-compare", stats::sessionCompare, Money},
      {"GET", "/stats/session-profit", profit::sessionProfitBoard, Costs},
      // backup
      {"POST", "/backup", backup::createBackup, Backup},
      {"GET", "/backups", backup::listBackups, Backup},
      {"POST", "/backup/inspect", backup::inspectBackup, Admin, kAdminRestores},
      {"POST", "/backup/restore", backup::restoreBackup, Admin, kAdminRestores},
      {"POST", "/backup/download", backup::downloadBackup, Backup},
      {"POST", "/backup/upload", backup::uploadBackup, Admin, kAdminRestores, BodyKind::Bytes},
      {"GET", "/backup/status", backup::backupStatus, Backup},
      // export
      {"POST", "/export", reports::exportExcel, Export},
      {"POST", "/export/download", reports::downloadExport, Export},
      // print templates
      {"GET", "/print/templates", system::getPrintTemplates, Read},
      {"PUT", "/print/templates", system::putPrintTemplates, Admin, kAdminSettings},
      // access from the shop's other PCs
      {"GET", "/lan", lan::getLan, Admin, kAdminNetwork},
      {"PUT", "/lan", lan::putLan, Admin, kAdminNetwork},
  };
  // Handed out by reference to a static, so it outlives the callers and walking the table copies
  // no rows.
  return routes;
}

} // namespace cv
