// The product file: the catalogue every sales screen offers. A product's stock lives on its
// SKUs; creating a product also creates its default SKU with the opening stock.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::products {

Reply listProducts(Handler& h, Request& r);
Reply productOptions(Handler& h, Request& r);
Reply productCategories(Handler& h, Request& r);
Reply getProduct(Handler& h, Request& r);
Reply createProduct(Handler& h, Request& r);
Reply updateProduct(Handler& h, Request& r);
Reply deleteProduct(Handler& h, Request& r);

} // namespace cv::products
