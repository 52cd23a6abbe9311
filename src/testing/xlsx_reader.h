// Test support: reads back a written .xlsx workbook (a zip of XML parts) far enough to check
// sheet names, cell values and types, and to look at the raw XML of styles, columns and panes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cv::testing {

struct XlsxCell {
  enum Type { Empty, Text, Number } type = Empty;
  std::string text; // the text, or the number as written in the XML
  double number = 0;
  int style = 0; // the cell's "s" attribute: an index into the workbook's cell formats
};

struct XlsxSheet {
  std::string name;
  std::string xml;                         // the raw worksheet part
  std::vector<std::vector<XlsxCell>> rows; // from row 1; missing cells are Empty
};

struct XlsxBook {
  std::map<std::string, std::string> parts; // zip entry name -> content
  std::vector<XlsxSheet> sheets;            // in workbook order
  std::string error;                        // why the file could not be read, if it could not
};

XlsxBook readXlsx(const std::string& file);

// The texts of row `index` (0-based); numbers as written.
std::vector<std::string> rowTexts(const XlsxSheet& sheet, size_t index);

} // namespace cv::testing
