/*
 * Answers page requests from the table built into the program. The first call to find or count
 * builds one list of File views over that table, sorted by path, and later calls share it. The
 * list is not changed after that, so the pointers find returns stay good while the program runs.
 */
#include "page/page_files.h"

#include "page/page_files_data.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cv::page {
namespace {

struct MimeByExtension {
  std::string_view extension;
  std::string_view mime;
};

constexpr MimeByExtension kMimes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
};

std::string_view mimeOf(std::string_view path) {
  for (const auto& m : kMimes) {
    // The size check comes first, since the subtraction would wrap around for a path shorter than
    // the extension.
    if (path.size() >= m.extension.size() &&
        path.substr(path.size() - m.extension.size()) == m.extension)
      return m.mime;
  }
  return "application/octet-stream";
}

// Built once: the generated table in path order, with mime types attached.
const std::vector<File>& files() {
  static const std::vector<File> all = [] {
    std::vector<File> out;
    out.reserve(data::kEntryCount);
    for (std::size_t i = 0; i < data::kEntryCount; ++i) {
      const auto& e = data::kEntries[i];
      std::string_view path(e.path);
      out.push_back(
          {path, mimeOf(path), std::string_view(reinterpret_cast<const char*>(e.bytes), e.size)});
    }
    // The binary search in find relies on this order.
    std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return out;
  }();
  return all;
}

} // namespace

const File* find(std::string_view path) {
  // "/assets/a.js?v=1" becomes "/assets/a.js"; "/?x" becomes "/" and then "/index.html".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  const auto& all = files();
  auto it = std::lower_bound(all.begin(), all.end(), path,
                             [](const File& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not less than the one asked for, so a near miss must be told
  // from a match.
  if (it == all.end() || it->path != path) return nullptr;
  return &*it;
}

std::size_t count() {
  return files().size();
}

} // namespace cv::page
