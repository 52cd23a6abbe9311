// POST /export: resolves the target path, builds the report's sheets and writes the workbook.
#include "areas/reports/reports.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "http/decode.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace cv::reports {

CV_REQUEST_FIELDS(exportReq, type, path, start, end, session_id, anchor, platform, status, keyword,
                  buyer, category, sortBy, granularity, overdue)

namespace {

namespace fs = std::filesystem;

// Lower-case ASCII letters only: enough to recognise the extension in any letter case.
bool endsWithXlsx(std::string_view path) {
  constexpr std::string_view ext = ".xlsx";
  if (path.size() < ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    const char c = path[path.size() - ext.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ext[i]) return false;
  }
  return true;
}

// "2026-12-20 15:30:05" -> "20261220_153005".
std::string fileStamp() {
  const std::string t = clock::now();
  return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "_" + t.substr(11, 2) +
         t.substr(14, 2) + t.substr(17, 2);
}

// An existing directory receives a file named after the report and the time; any other path
// gets ".xlsx" unless it already ends so, in whatever letter case.
std::string resolveExportPath(const std::string& path, const char* title) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    return (fs::absolute(path) / (std::string(title) + "_" + fileStamp() + ".xlsx")).string();
  const std::string file = endsWithXlsx(path) ? path : path + ".xlsx";
  return fs::absolute(file, ec).string();
}

// Creates every missing folder above `file` with mode 0755, like "mkdir -p".
Result<void> makeParentDirs(const std::string& file) {
  fs::path built;
  for (const auto& part : fs::path(file).parent_path()) {
    built /= part;
    if (::mkdir(built.c_str(), 0755) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(std::string("导出目录不可用：") + std::strerror(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

} // namespace

Reply exportExcel(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<exportReq>(r));
  const char* title = exportTitle(req.type);
  if (!title) return fail("不支持的导出类型");
  const std::string path = trimmed(req.path);
  if (path.empty()) return fail("请选择导出文件保存位置");
  const std::string file = resolveExportPath(path, title);
  CV_TRY(makeParentDirs(file));
  const auto sheets = CV_TRY_PREFIX("导出失败：", buildExportSheets(h, req));
  CV_TRY(writeWorkbook(sheets, file));
  logAction(h.DB, "导出", "导出Excel", file, std::string(title) + " 已导出到 " + file);
  return ok({{"path", file}, {"message", "导出成功"}});
}

} // namespace cv::reports
