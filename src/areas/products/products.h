// The product file: the catalogue every sales screen offers. A product's stock lives on its
// SKUs; creating a product also creates its default SKU with the opening stock.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::products {

// The rows of the products workbook, each an array of its cells in column order (money in
// cents): live products whose name or code contains `keyword` and, when given, of `category`,
// newest first.
Result<Json> exportRows(Conn& q, std::string_view keyword, std::string_view category);

Reply listProducts(Handler& h, Request& r);
Reply productOptions(Handler& h, Request& r);
Reply productCategories(Handler& h, Request& r);
Reply getProduct(Handler& h, Request& r);
Reply createProduct(Handler& h, Request& r);
Reply updateProduct(Handler& h, Request& r);
Reply deleteProduct(Handler& h, Request& r);

} // namespace cv::products
