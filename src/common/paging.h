// Reading paging and ids from a request, and the page-of-rows answer.
#pragma once

#include "base/json.h"
#include "http/request.h"

#include <cstdint>
#include <string_view>

namespace cv {

struct Page {
  int64_t page = 1;
  int64_t pageSize = 20;
  int64_t offset = 0;
};

// `page` (default 1, at least 1) and `pageSize` (default 20; 0 or less gives 20, above 500
// gives 500); a value that is not a whole number reads as 0.
Page pageParams(const Request& r);

// The path parameter `name`, else the query parameter of that name, as a decimal integer;
// 0 when absent or not a whole number.
int64_t int64Param(const Request& r, std::string_view name);

// {list, total, page, pageSize}.
Json pageData(Json list, int64_t total, const Page& page);

} // namespace cv
