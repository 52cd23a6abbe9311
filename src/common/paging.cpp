/*
 * Turns request text into bounded paging numbers and ids, and wraps a page of rows with those
 * numbers for the answer.
 */
#include "common/paging.h"

#include <limits>

namespace cv {

Page pageParams(const Request& r) {
  Page p;
  // An absent parameter takes its default here, while a malformed one becomes 0 and is caught by
  // the checks below; page=3 with pageSize=50 ends with offset 100.
  p.page = r.hasQuery("page") ? parseIntDefault(r.queryValue("page"), 0) : 1;
  p.pageSize = r.hasQuery("pageSize") ? parseIntDefault(r.queryValue("pageSize"), 0) : 20;
  if (p.page <= 0) p.page = 1;
  if (p.pageSize <= 0) p.pageSize = 20;
  if (p.pageSize > 500) p.pageSize = 500;
  // A page past any possible row is empty, never a negative offset.
  if (__builtin_mul_overflow(p.page - 1, p.pageSize, &p.offset))
    p.offset = std::numeric_limits<int64_t>::max();
  return p;
}

int64_t int64Param(const Request& r, std::string_view name) {
  std::string text;
  if (auto it = r.params.find(std::string(name)); it != r.params.end()) text = it->second;
  // An empty path parameter falls back to the query too.
  if (text.empty()) text = r.queryValue(name);
  return parseIntDefault(text, 0);
}

Json pageData(Json list, int64_t total, const Page& page) {
  return Json{{"list", std::move(list)},
              {"total", total},
              {"page", page.page},
              {"pageSize", page.pageSize}};
}

} // namespace cv
