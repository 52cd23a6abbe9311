// Every endpoint of the API below /api, one line each, in the order of the API's index.
#include "app/route_table.h"
#include "areas/aftersales/aftersales.h"
#include "areas/backup/backup.h"
#include "areas/commission/commission.h"
#include "areas/customers/customers.h"
#include "areas/lan/lan.h"
#include "areas/orders/orders.h"
#include "areas/products/products.h"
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

namespace cv {
namespace {

// The refusals of the administrator-only endpoints. A restore could make any login an
// administrator (the backup may say so), and an inspection opens any file the program can read.
constexpr const char* kAdminRestores = "仅管理员可恢复数据";
constexpr const char* kAdminSettings = "仅管理员可修改系统设置";
constexpr const char* kAdminNetwork = "仅管理员可设置局域网访问";

Reply health(Handler&, Request&) {
  return ok({{"status", "ok"}});
}

} // namespace

void readAhead(Handler& h) {
  stats::readAheadDashboard(h);
  commission::readAheadCommission(h);
}

const std::vector<Route>& routeTable() {
  static const std::vector<Route> routes = {
      {"GET", "/health", health},
      {"POST", "/auth/login", users::authLogin},
      {"POST", "/auth/logout", users::authLogout},
      {"POST", "/auth/change-password", users::changeOwnPassword},
      {"GET", "/auth/me", users::authMe},
      {"GET", "/users", users::listUsers},
      {"POST", "/users", users::createUser},
      {"POST", "/users/:id/reset-password", users::resetUserPassword},
      {"POST", "/users/:id/status", users::setUserStatus},
      // system
      {"GET", "/system/info", system::systemInfo},
      {"POST", "/system/open-dir", system::openDir},
      {"GET", "/config", system::getConfigs},
      {"PUT", "/config", system::putConfigs, kAdminSettings},
      {"GET", "/logs", system::listLogs},
      // products
      {"GET", "/products", products::listProducts},
      {"GET", "/product/options", products::productOptions},
      {"GET", "/product/categories", products::productCategories},
      {"GET", "/products/:id", products::getProduct},
      {"POST", "/products", products::createProduct},
      {"PUT", "/products/:id", products::updateProduct},
      {"DELETE", "/products/:id", products::deleteProduct},
      {"POST", "/products/import", products::importProducts},
      // skus
      {"GET", "/skus", skus::listSkus},
      {"GET", "/sku/options", skus::skuOptions},
      {"POST", "/products/:id/skus", skus::createSku},
      {"PUT", "/skus/:id", skus::updateSku},
      {"DELETE", "/skus/:id", skus::deleteSku},
      // stock
      {"POST", "/stock/in", stock::stockIn},
      {"POST", "/stock/out", stock::stockOut},
      {"GET", "/stock/flows", stock::listStockFlows},
      {"GET", "/stock/warn", stock::stockWarn},
      // stock counts
      {"GET", "/stockcounts", stockcount::listStockCounts},
      {"POST", "/stockcounts", stockcount::createStockCount},
      {"GET", "/stockcounts/:id", stockcount::getStockCount},
      {"POST", "/stockcounts/:id/scan", stockcount::scanStockCount},
      {"PUT", "/stockcounts/:id/lines", stockcount::setStockCountLines},
      {"POST", "/stockcounts/:id/post", stockcount::postStockCount},
      {"POST", "/stockcounts/:id/cancel", stockcount::cancelStockCount},
      // suppliers
      {"GET", "/suppliers", suppliers::listSuppliers},
      {"GET", "/supplier/options", suppliers::supplierOptions},
      {"POST", "/suppliers", suppliers::createSupplier},
      {"PUT", "/suppliers/:id", suppliers::updateSupplier},
      {"DELETE", "/suppliers/:id", suppliers::deleteSupplier},
      // sessions
      {"GET", "/sessions", sessions::listSessions},
      {"GET", "/session/options", sessions::sessionOptions},
      {"GET", "/anchor/options", sessions::anchorOptions},
      {"GET", "/sessions/:id", sessions::getSession},
      {"POST", "/sessions", sessions::createSession},
      {"PUT", "/sessions/:id", sessions::updateSession},
      {"DELETE", "/sessions/:id", sessions::deleteSession},
      {"POST", "/sessions/:id/start", sessions::startSession},
      {"POST", "/sessions/:id/end", sessions::endSession},
      {"POST", "/sessions/:id/cancel", sessions::cancelSession},
      // session review
      {"GET", "/sessions/:id/review", sessions::sessionReview},
      {"PUT", "/sessions/:id/review", sessions::saveSessionReview},
      // orders
      {"GET", "/orders", orders::listOrders},
      {"GET", "/orders/:id", orders::getOrder},
      {"POST", "/orders", orders::createOrder},
      {"PUT", "/orders/:id", orders::updateOrder},
      {"POST", "/orders/:id/cancel", orders::cancelOrder},
      {"POST", "/orders/print", orders::printOrders},
      // shipping
      {"POST", "/orders/:id/ship", shipping::shipOrder},
      {"POST", "/ship/batch", shipping::batchShip},
      {"GET", "/shipments", shipping::listShipments},
      {"POST", "/ship/each", shipping::shipEach},
      {"POST", "/ship/import", shipping::shipImport},
      {"GET", "/parcels", shipping::listParcels},
      {"POST", "/parcels/ship", shipping::shipParcel},
      {"GET", "/picklist", shipping::pickList},
      // samples
      {"GET", "/samples", samples::listSamples},
      {"GET", "/sample/pending", samples::pendingSamples},
      {"POST", "/samples", samples::createSample},
      {"POST", "/samples/:id/return", samples::returnSample},
      // aftersales
      {"GET", "/aftersales", aftersales::listAfterSales},
      {"POST", "/aftersales", aftersales::createAfterSale},
      {"PUT", "/aftersales/:id/status", aftersales::updateAfterSaleStatus},
      // commission
      {"GET", "/commission/config", commission::getCommissionConfig},
      {"PUT", "/commission/config", commission::putCommissionConfig},
      {"GET", "/commission/rules", commission::listCommissionRules},
      {"POST", "/commission/rules", commission::createCommissionRule},
      {"PUT", "/commission/rules/:id", commission::updateCommissionRule},
      {"DELETE", "/commission/rules/:id", commission::deleteCommissionRule},
      {"GET", "/commission/performance", commission::commissionPerformance},
      {"GET", "/commission/settlements", commission::listSettlements},
      {"POST", "/commission/settlements", commission::createSettlement},
      {"POST", "/commission/settlements/:id/settle", commission::settleSettlement},
      {"POST", "/commission/settlements/:id/void", commission::voidSettlement},
      {"GET", "/commission/rank", commission::anchorRank},
      // customers
      {"GET", "/customers", customers::listCustomers},
      {"GET", "/customers/lookup", customers::lookupCustomer},
      {"GET", "/customers/:id", customers::getCustomer},
      {"POST", "/customers", customers::createCustomer},
      {"PUT", "/customers/:id", customers::updateCustomer},
      {"DELETE", "/customers/:id", customers::deleteCustomer},
      {"GET", "/customer/reconcile", customers::customerReconcile},
      // stats
      {"GET", "/stats/dashboard", stats::dashboard},
      {"GET", "/stats/sales", stats::salesBoard},
      {"GET", "/stats/hot-products", stats::hotProducts},
      {"GET", "/stats/session-compare", stats::sessionCompare},
      // backup
      {"POST", "/backup", backup::createBackup},
      {"GET", "/backups", backup::listBackups},
      {"POST", "/backup/inspect", backup::inspectBackup, kAdminRestores},
      {"POST", "/backup/restore", backup::restoreBackup, kAdminRestores},
      {"POST", "/backup/download", backup::downloadBackup},
      {"POST", "/backup/upload", backup::uploadBackup, kAdminRestores, BodyKind::Bytes},
      // export
      {"POST", "/export", reports::exportExcel},
      {"POST", "/export/download", reports::downloadExport},
      // print templates
      {"GET", "/print/templates", system::getPrintTemplates},
      {"PUT", "/print/templates", system::putPrintTemplates},
      // access from the shop's other PCs
      {"GET", "/lan", lan::getLan, kAdminNetwork},
      {"PUT", "/lan", lan::putLan, kAdminNetwork},
  };
  return routes;
}

} // namespace cv
