// The embedded page in the form the HTTP server mounts at "/".
#pragma once

#include "page/page_files.h"
#include "page/page_source.h"

#include <optional>

namespace cv::page {

inline PageLookup embeddedPage() {
  return [](std::string_view path) -> std::optional<StaticFile> {
    const File* f = find(path);
    if (!f) return std::nullopt;
    return StaticFile{f->mime, f->body};
  };
}

} // namespace cv::page
