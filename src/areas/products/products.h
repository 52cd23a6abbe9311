// The product file: the catalogue every sales screen offers. A product's stock lives on its
// SKUs; creating a product also creates its default SKU with the opening stock.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/decode.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string>
#include <string_view>
#include <vector>

namespace cv::products {

// The rows of the products workbook, each an array of its cells in column order (money in
// cents): live products whose name or code contains `keyword` and, when given, of `category`,
// newest first.
Result<Json> exportRows(Conn& q, std::string_view keyword, std::string_view category);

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
