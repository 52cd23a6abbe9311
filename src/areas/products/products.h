// The product file: the catalogue every sales screen offers. A product's stock lives on its
// SKUs; creating a product also creates its default SKU with the opening stock.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/decode.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string>
#include <string_view>
#include <vector>

namespace cv::products {

// The filters of the product list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string keyword; // inside the name or code
  std::string category, status;
  bool warnOnly = false; // the products whose stock is at or below their warning level
};
// Adds the product list's conditions to `qb`: live products (the list's scope) and one filter
// per member of `f`. The query reads `base_product p` with listJoins(f).
void addListFilter(queryBuilder& qb, const listFilter& f);
// The joins the filters of `f` read: the summed stock of the SKUs for the warn filter.
std::string_view listJoins(const listFilter& f);

// The rows of the products workbook, each an array of its cells in column order (money in
// cents): the product list's rows for `f`, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

// One row of an imported sheet: its row number in the sheet and its cells as the sheet shows
// them, keyed by the sheet's own header texts.
struct sheetRow {
  int64_t line = 0;
  Json cells = Json::object();
};
// Reads {"line": N, header: text, ...}: the row number within a sheet's rows, each cell a text
// of at most 1000 characters (several lines allowed), a number (kept as its text) or null
// (empty).
bool decodeFields(const decode::Tree& j, sheetRow& r, decode::Reading& reading);
void describeFields(const sheetRow*, decode::Shape& s);
CV_REQUEST_RULES(sheetRow, range("line", 1, 1048576, "行号不正确"))

// What the import makes of one row: good or not, why not (or a note on a good row), what it
// does, and the header of the cell at fault ("" when the fault is not one cell's).
struct importVerdict {
  int64_t line = 0;
  bool ok = false;
  std::string reason, action, column;
};

// The most rows one import takes.
inline constexpr size_t kMaxImportRows = 20000;

// The verdicts of an import of `rows` without writing anything, in the rows' order.
Result<std::vector<importVerdict>> checkImport(Handler& h, const std::vector<sheetRow>& rows);

// The header and two example products of an import template: "grid" for the size grid, any
// other layout for one row per SKU.
struct importTemplate {
  std::vector<std::string> headers;
  Json rows = Json::array();
};
importTemplate importTemplateOf(std::string_view layout);

Reply importProducts(Handler& h, Request& r);
Reply listProducts(Handler& h, Request& r);
Reply productOptions(Handler& h, Request& r);
Reply productCategories(Handler& h, Request& r);
Reply getProduct(Handler& h, Request& r);
Reply createProduct(Handler& h, Request& r);
Reply updateProduct(Handler& h, Request& r);
Reply deleteProduct(Handler& h, Request& r);

} // namespace cv::products
