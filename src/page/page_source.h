// How the HTTP server asks for interface files: a lookup from a request path to a file. The
// embedded page provides one (page_lookup.h); tests can provide their own.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace cv {

struct StaticFile {
  std::string_view mime;
  std::string_view body;
};
// The page file for a path such as "/" or "/assets/index.js", or nullopt.
using PageLookup = std::function<std::optional<StaticFile>(std::string_view path)>;

} // namespace cv
