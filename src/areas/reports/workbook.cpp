// The workbook writer: one styled, frozen header row per sheet and the rows below it, streamed
// to disk in row order so that memory stays flat however long the sheet is.
#include "areas/reports/reports.h"

#include "base/text.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <xlsxwriter.h>

namespace cv::reports {
namespace {

constexpr double kColumnWidth = 16;

// A spreadsheet cell holds at most this many characters; the library refuses longer texts.
constexpr size_t kMaxCellChars = 32767;

Error writeFailure(const std::string& detail) {
  return Error{1, "写入 Excel 文件失败：" + detail};
}

// The library's own failure, with what it means to the user in front of its text.
Error libraryFailure(lxw_error e) {
  std::string meaning;
  switch (e) {
  case LXW_ERROR_MEMORY_MALLOC_FAILED:
    meaning = "内存不足";
    break;
  case LXW_ERROR_CREATING_XLSX_FILE:
  case LXW_ERROR_CREATING_TMPFILE:
  case LXW_ERROR_READING_TMPFILE:
    meaning = "无法写入保存位置或临时文件";
    break;
  case LXW_ERROR_ZIP_FILE_OPERATION:
  case LXW_ERROR_ZIP_FILE_ADD:
  case LXW_ERROR_ZIP_CLOSE:
  case LXW_ERROR_ZIP_INTERNAL_ERROR:
  case LXW_ERROR_ZIP_BAD_ZIP_FILE:
  case LXW_ERROR_ZIP_PARAMETER_ERROR:
    meaning = "压缩写入工作簿出错，可能磁盘空间不足";
    break;
  default:
    meaning = "表格内容无法写入";
    break;
  }
  return writeFailure(meaning + "（" + lxw_strerror(e) + "）");
}

// `s` cut after its first kMaxCellChars characters, never inside a character.
std::string_view cellText(std::string_view s) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool startsCharacter = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (startsCharacter && chars++ == kMaxCellChars) return s.substr(0, i);
  }
  return s;
}

// A temporary file in the target's folder, so that the finished workbook can replace the
// target in one step. Removed on destruction unless it was moved into place.
class TempBeside {
public:
  explicit TempBeside(const std::string& target) {
    auto created = platform::createTempFile(platform::parentPath(target),
                                            "." + platform::fileName(target) + ".");
    if (created)
      path_ = *created;
    else
      error_ = platform::reasonOf(created.error());
  }
  ~TempBeside() {
    if (!path_.empty()) CV_IGNORE(platform::removeFile(path_));
  }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  Result<void> moveTo(const std::string& target) {
    if (auto moved = platform::replaceFile(path_, target); !moved)
      return tl::unexpected(writeFailure(platform::reasonOf(moved.error())));
    path_.clear();
    return {};
  }

private:
  std::string path_;
  std::string error_;
};

// The workbook until it is closed; freed without writing when a step before that fails.
struct WorkbookOwner {
  lxw_workbook* wb;
  ~WorkbookOwner() {
    if (wb) lxw_workbook_free(wb);
  }
};

lxw_format* headerFormat(lxw_workbook* wb) {
  lxw_format* f = workbook_add_format(wb);
  format_set_bold(f);
  format_set_font_color(f, 0xFFFFFF);
  format_set_font_size(f, 11);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, 0x409EFF);
  format_set_align(f, LXW_ALIGN_CENTER);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  format_set_border(f, LXW_BORDER_THIN);
  format_set_border_color(f, 0xDCDFE6);
  return f;
}

// A cell found at fault: red text on a light red ground, so that it shows in any viewer.
lxw_format* markedFormat(lxw_workbook* wb) {
  lxw_format* f = workbook_add_format(wb);
  format_set_font_color(f, 0xC00000);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, 0xFFC7CE);
  return f;
}

lxw_error writeCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Json& v, CellKind kind,
                    lxw_format* format) {
  if (kind == CellKind::Money) return worksheet_write_number(ws, row, col, money(toInt(v)), format);
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // An empty text is an empty cell; the library skips it unless it is to be marked.
    if (s.empty() && format) return worksheet_write_blank(ws, row, col, format);
    if (utf8Length(s) <= kMaxCellChars)
      return worksheet_write_string(ws, row, col, s.c_str(), format);
    return worksheet_write_string(ws, row, col, std::string(cellText(s)).c_str(), format);
  }
  if (v.is_number_integer())
    return worksheet_write_number(ws, row, col, static_cast<double>(v.get<int64_t>()), format);
  if (v.is_number()) return worksheet_write_number(ws, row, col, v.get<double>(), format);
  if (format) return worksheet_write_blank(ws, row, col, format);
  return LXW_NO_ERROR; // null: an empty cell
}

Result<void> writeSheet(lxw_worksheet* ws, lxw_format* header, lxw_format* marked,
                        const exportSheet& sheet) {
  const auto columns = static_cast<lxw_col_t>(sheet.Columns.size());
  for (lxw_col_t c = 0; c < columns; ++c)
    if (auto e = worksheet_write_string(ws, 0, c, sheet.Columns[c].header.c_str(), header))
      return tl::unexpected(libraryFailure(e));
  if (columns > 0) worksheet_set_column(ws, 0, columns - 1, kColumnWidth, nullptr);
  worksheet_freeze_panes(ws, 1, 0);
  lxw_row_t row = 1;
  auto mark = sheet.MarkedCells.begin();
  for (const auto& cells : sheet.Rows) {
    lxw_col_t c = 0;
    for (const auto& v : cells) {
      if (c == columns) break;
      const bool isMarked =
          mark != sheet.MarkedCells.end() && mark->first == row - 1 && mark->second == c;
      if (isMarked) ++mark;
      if (auto e = writeCell(ws, row, c, v, sheet.Columns[c].kind, isMarked ? marked : nullptr))
        return tl::unexpected(libraryFailure(e));
      ++c;
    }
    while (mark != sheet.MarkedCells.end() && mark->first < row) // cells beyond the row's end
      ++mark;
    ++row;
  }
  return {};
}

} // namespace

double money(int64_t cents) {
  return static_cast<double>(cents) / 100.0;
}

Result<void> writeWorkbook(const std::vector<exportSheet>& sheets, const std::string& file) {
  TempBeside temp(file);
  if (temp.path().empty()) return tl::unexpected(writeFailure(temp.error()));
  std::string scratch = platform::parentPath(file);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratch.empty() ? nullptr : scratch.data();
  WorkbookOwner owner{workbook_new_opt(temp.path().c_str(), &options)};
  if (!owner.wb) return tl::unexpected(writeFailure(std::strerror(errno)));
  lxw_format* header = headerFormat(owner.wb);
  lxw_format* marked = markedFormat(owner.wb);
  for (const auto& sheet : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(owner.wb, sheet.Name.c_str());
    if (!ws) return fail("创建导出工作表失败");
    CV_TRY(writeSheet(ws, header, marked, sheet));
  }
  const lxw_error closed = workbook_close(owner.wb);
  owner.wb = nullptr; // closing frees it, whatever the outcome
  if (closed == LXW_ERROR_CREATING_XLSX_FILE)
    return tl::unexpected(writeFailure(std::strerror(errno)));
  if (closed) return tl::unexpected(libraryFailure(closed));
  return temp.moveTo(file);
}

} // namespace cv::reports
