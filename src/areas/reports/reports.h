// Excel workbooks of the reports: the export endpoint and the sheets it writes.
#pragma once

#include "areas/products/products.h"
#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

#include <string>
#include <utility>
#include <vector>

namespace cv::reports {

// The filters of every report type; each type reads the members it uses. `rows` carries an
// import's sheet back to be marked, with its headers in the sheet's order in `columns`;
// `layout` picks an import template.
struct exportReq {
  std::string type, path, start, end, session_id, anchor, platform, status, keyword, buyer,
      category, sortBy, granularity, overdue, count_id, layout;
  std::vector<products::sheetRow> rows;
  std::vector<std::string> columns;
};

// How a column's values become cells: as the query gives them (text or whole number), or
// integer cents written as decimal yuan.
enum class CellKind { Plain, Money };

struct exportColumn {
  std::string header;
  CellKind kind = CellKind::Plain;
};

// One worksheet: its name, its columns and its rows. A row is a JSON array of values in column
// order; texts become text cells, numbers number cells, null an empty cell. The cells of
// MarkedCells (row and column from 0, in row order) are drawn red.
struct exportSheet {
  std::string Name;
  std::vector<exportColumn> Columns;
  Json Rows = Json::array();
  std::vector<std::pair<size_t, size_t>> MarkedCells;
  // The rows the sheet's filter matched, when the sheet stops at a row limit; else -1.
  int64_t Matched = -1;
};

// What a workbook holds against what its filters matched: the largest sheet's count of
// matched rows, and whether some sheet holds fewer rows than it matched.
struct exportExtent {
  int64_t total = 0;
  bool truncated = false;
};
exportExtent extentOf(const std::vector<exportSheet>& sheets);

// Integer cents as decimal yuan: 1999 gives 19.99, 1000 gives 10.
double money(int64_t cents);
// A percentage rounded to two decimals, halves upward: floor(rate * 100 + 0.5) / 100.
double r2(double rate);

// Every report type, in the order of the export screen.
std::vector<std::string> exportTypes();

// The title of a report type (used in file names and the log), or nullptr for an unknown type.
const char* exportTitle(const std::string& type);

// True when a login of `role` may export the report `type`: its lists are ones the role may
// read (the money reports need the money right).
bool mayExport(const std::string& type, std::string_view role);

// Leaves the cost columns (auth::isCostColumn) and their cells out of every sheet, for a login
// without the costs right.
void dropCostColumns(std::vector<exportSheet>& sheets);

// The sheets of the report `req.type` (a known type), read from the database.
Result<std::vector<exportSheet>> buildExportSheets(Handler& h, const exportReq& req);

// Writes the sheets into a new workbook at `file`, through a temporary file beside it that is
// renamed into place, so a failure leaves any existing file untouched. Fails with the reply
// text ("创建导出工作表失败", "写入 Excel 文件失败：...").
Result<void> writeWorkbook(const std::vector<exportSheet>& sheets, const std::string& file);

Reply exportExcel(Handler& h, Request& r);
// The same report as a download (the browser saves it), for the page outside the window.
DownloadReply downloadExport(Handler& h, Request& r);

} // namespace cv::reports
