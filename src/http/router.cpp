/*
 * Finds the endpoint for a request by comparing path segments. The constructor splits each route's
 * path once; match splits the request's path and returns the first route whose method, segment
 * count and fixed segments agree.
 */
#include "http/router.h"

namespace cv {
namespace {

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) segments.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

} // namespace

Router::Router(const std::vector<Route>& routes) {
  for (const auto& r : routes)
    routes_.push_back({&r, splitPath(r.path)});
}

const Route* Router::match(const std::string& method, const std::string& path,
                           std::map<std::string, std::string>& params) const {
  const auto segments = splitPath(path);
  // splitPath drops empty segments, so "/users/" would otherwise match "/users"; this check and
  // the next refuse such paths.
  if (path.find("//") != std::string::npos) return nullptr;
  if (path.size() > 1 && path.back() == '/') return nullptr;
  for (const auto& c : routes_) {
    if (method != c.route->method || c.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> captures;
    bool matched = true;
    for (size_t i = 0; i < segments.size() && matched; ++i) {
      if (c.segments[i][0] == ':')
        captures[c.segments[i].substr(1)] = segments[i];
      else
        matched = c.segments[i] == segments[i];
    }
    if (matched) {
      // Written only on a full match, so captures from a route that failed midway never reach the
      // caller.
      params = std::move(captures);
      return c.route;
    }
  }
  return nullptr;
}

} // namespace cv
