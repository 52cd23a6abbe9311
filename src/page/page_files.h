// The interface files, built at compile time and carried inside the program. Both the
// window's custom scheme and the --serve mode answer page requests from here.
#pragma once

#include <string_view>

namespace cv::page {

struct File {
  std::string_view path; // "/index.html", "/assets/index-1a2b3c.js"
  std::string_view mime; // the Content-Type to answer with
  std::string_view body;
};

// The file for a request path ("/" means "/index.html"; a query or fragment is ignored), or
// nullptr when there is none.
const File* find(std::string_view path);

// The number of embedded files (at least index.html in a working build).
std::size_t count();

} // namespace cv::page
