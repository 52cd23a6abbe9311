// POST /export: resolves the target path, builds the report's sheets and writes the workbook.
#include "areas/reports/reports.h"

#include "auth/rights.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "http/decode.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace cv::reports {

CV_REQUEST_FIELDS(exportReq, type, path, start, end, session_id, anchor, platform, status, keyword,
                  buyer, category, sortBy, granularity, overdue, count_id, layout, rows, columns)
CV_REQUEST_RULES(exportReq, text("path", "路径", 1000))

namespace {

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
Result<std::string> resolveExportPath(const std::string& path, const char* title) {
  if (platform::isDirectory(path))
    return platform::joinPath(CV_TRY(platform::absolutePath(path)),
                              std::string(title) + "_" + fileStamp() + ".xlsx");
  return platform::absolutePath(endsWithXlsx(path) ? path : path + ".xlsx");
}

// Creates every missing folder above `file` with mode 0755, like "mkdir -p".
Result<void> makeParentDirs(const std::string& file) {
  if (auto made = platform::makeDirectories(platform::parentPath(file)); !made)
    return fail("导出目录不可用：" + platform::reasonOf(made.error()));
  return {};
}

// Builds the report's sheets, without their cost columns for a login without the costs right,
// and writes them to `file`; answers how many rows the filters
// matched and whether the workbook holds them all. The rows of a big workbook run to tens of
// megabytes, which the allocator would keep once freed: they are handed back before the
// answer.
Result<exportExtent> writeExport(Handler& h, const Request& r, const exportReq& req,
                                 const std::string& file) {
  exportExtent extent;
  {
    auto sheets = CV_TRY_PREFIX("导出失败：", buildExportSheets(h, req));
    if (!auth::roleHas(r.cv_role, auth::Right::Costs)) dropCostColumns(sheets);
    CV_TRY(writeWorkbook(sheets, file));
    extent = extentOf(sheets);
  }
  platform::releaseFreeMemory();
  return extent;
}

} // namespace

Reply exportExcel(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<exportReq>(r));
  const char* title = exportTitle(req.type);
  if (!title) return fail("不支持的导出类型");
  if (!mayExport(req.type, r.cv_role)) return fail(auth::kRoleRefused);
  const std::string path = trimmed(req.path);
  if (path.empty()) return fail("请选择导出文件保存位置");
  const std::string file = CV_TRY(resolveExportPath(path, title));
  CV_TRY(makeParentDirs(file));
  const exportExtent extent = CV_TRY(writeExport(h, r, req, file));
  logAction(h.DB, r.cv_actor, "导出", "导出Excel", file, std::string(title) + " 已导出到 " + file);
  return ok({{"path", file},
             {"message", "导出成功"},
             {"truncated", extent.truncated},
             {"total", extent.total}});
}

DownloadReply downloadExport(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<exportReq>(r));
  const char* title = exportTitle(req.type);
  if (!title) return fail("不支持的导出类型");
  if (!mayExport(req.type, r.cv_role)) return fail(auth::kRoleRefused);
  const std::string file = CV_TRY_PREFIX(
      "导出失败：", platform::createTempFile(CV_TRY(platform::temporaryFolder()), "corvanta-"));
  auto written = writeExport(h, r, req, file);
  if (!written) {
    CV_IGNORE(platform::removeFile(file));
    return tl::unexpected(written.error());
  }
  const std::string name = std::string(title) + "_" + fileStamp() + ".xlsx";
  logAction(h.DB, r.cv_actor, "导出", "导出Excel", name,
            std::string(title) + " 已导出为下载文件 " + name);
  return Download{file,
                  name,
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                  {{"X-Export-Total", std::to_string(written->total)},
                   {"X-Export-Truncated", written->truncated ? "1" : "0"}}};
}

} // namespace cv::reports
