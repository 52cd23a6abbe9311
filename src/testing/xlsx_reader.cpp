/*
 * Reads an xlsx file into memory as named sheets of cells. The zip is unpacked first, then the
 * shared strings are collected, and only then the sheets are parsed, because their cells refer to
 * shared strings by index. A file that cannot be read or unpacked returns early with the error
 * set, while a malformed number inside the XML throws. The XML is searched as text, without a real
 * parser.
 */
#include "testing/xlsx_reader.h"

#include "platform/files.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <regex>
#include <zlib.h>

namespace cv::testing {
namespace {

// Reads a little-endian number by starting at its last byte: the bytes 34 12 (hex) give 0x1234.
// The caller must keep all the bytes within the string.
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool inflateRaw(const std::string& in, size_t size, std::string& out) {
  out.assign(size, '\0');
  z_stream z{};
  // Negative window bits select raw deflate, since zip entries carry no zlib header.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(size);
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // The whole stream must end within the buffer and fill it exactly, so a wrong size in the
  // directory counts as failure.
  return rc == Z_STREAM_END && z.total_out == size;
}

// Every entry of the zip, found through its central directory.
bool unzip(const std::string& zip, std::map<std::string, std::string>& parts, std::string& error) {
  // The end record takes at least 22 bytes. It is searched from the back because it closes the
  // file, followed at most by its own comment.
  size_t eocd = zip.size() < 22 ? std::string::npos : zip.rfind("PK\x05\x06");
  if (eocd == std::string::npos) {
    error = "no end of central directory";
    return false;
  }
  const uint32_t count = le(zip, eocd + 10, 2);
  size_t at = le(zip, eocd + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    if (zip.compare(at, 4, "PK\x01\x02") != 0) {
      error = "bad central directory";
      return false;
    }
    const uint32_t method = le(zip, at + 10, 2), packed = le(zip, at + 20, 4),
                   size = le(zip, at + 24, 4), nameLen = le(zip, at + 28, 2),
                   extraLen = le(zip, at + 30, 2), commentLen = le(zip, at + 32, 2),
                   local = le(zip, at + 42, 4);
    const std::string name = zip.substr(at + 46, nameLen);
    // The data follows the 30-byte local header, its name and its extra field. Both lengths are
    // read from the local header, as its extra field can differ from the one in the central
    // directory.
    const size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
    const std::string raw = zip.substr(data, packed);
    std::string content;
    // Method 0 is stored as is and 8 is deflate; others are refused.
    if (method == 0)
      content = raw;
    else if (method != 8 || !inflateRaw(raw, size, content)) {
      error = "cannot inflate " + name;
      return false;
    }
    parts[name] = std::move(content);
    // The next directory entry starts after the 46 fixed bytes and three fields of variable
    // length.
    at += 46 + nameLen + extraLen + commentLen;
  }
  return true;
}

std::string unescape(std::string s) {
  // The ampersand comes last: "&amp;lt;" must end as "&lt;", and decoding it first would turn that
  // into "<".
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities)
    for (size_t p; (p = s.find(from)) != std::string::npos;)
      s.replace(p, std::strlen(from), to);
  return s;
}

// The text of every <t> inside `xml`, joined (rich text has several runs).
std::string texts(const std::string& xml) {
  std::string out;
  for (size_t at = 0; (at = xml.find("<t", at)) != std::string::npos;) {
    // "<t" also begins longer tag names, so the next character must end the name; a space admits
    // tags with attributes such as xml:space.
    const char next = xml[at + 2];
    const size_t open = xml.find('>', at);
    if ((next != '>' && next != ' ') || open == std::string::npos) {
      at += 2;
      continue;
    }
    const size_t close = xml.find("</t>", open);
    if (close == std::string::npos) break;
    out += xml.substr(open + 1, close - open - 1);
    at = close + 4;
  }
  return unescape(out);
}

// The leading space keeps "r" from matching the end of a longer attribute name. It also means the
// text passed in must have a space before its first attribute, as nextElement delivers it. A
// missing attribute gives empty text.
std::string attr(const std::string& tag, const char* name) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return unescape(tag.substr(from, tag.find('"', from) - from));
}

// Reads the letters as a base-26 number without a zero: AB12 gives 1 × 26 + 2 = 28, so index 27.
// The digits end the loop.
size_t columnIndex(const std::string& ref) {
  size_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<size_t>(c - 'A' + 1);
  }
  return col - 1;
}

// The element `<name ...>...</name>` or `<name .../>` starting at or after `from`: its
// attribute text and its content. Scans by hand: regular expressions recurse per character
// in the standard library and would overflow on a sheet of many thousand rows.
bool nextElement(const std::string& xml, const std::string& name, size_t& from, std::string& attrs,
                 std::string& inner) {
  const std::string open = "<" + name;
  size_t at = from;
  while ((at = xml.find(open, at)) != std::string::npos) {
    // A search for "<c" also meets "<cols", so the match counts only if the name ends here.
    const char next = xml[at + open.size()];
    if (next == ' ' || next == '>' || next == '/') break;
    at += open.size();
  }
  if (at == std::string::npos) return false;
  const size_t tagEnd = xml.find('>', at);
  if (tagEnd == std::string::npos) return false;
  const bool selfClosing = xml[tagEnd - 1] == '/';
  attrs = xml.substr(at + open.size(), tagEnd - at - open.size() - (selfClosing ? 1 : 0));
  if (selfClosing) {
    inner.clear();
    from = tagEnd + 1;
    return true;
  }
  const std::string close = "</" + name + ">";
  // The first closing tag ends the element, so elements of the same name must not be nested.
  const size_t closeAt = xml.find(close, tagEnd);
  if (closeAt == std::string::npos) return false;
  inner = xml.substr(tagEnd + 1, closeAt - tagEnd - 1);
  // Moving past the element lets repeated calls walk through the siblings; a call that finds
  // nothing leaves the position unchanged.
  from = closeAt + close.size();
  return true;
}

void parseSheet(XlsxSheet& sheet, const std::vector<std::string>& shared) {
  std::string rowAttrs, rowBody, tag, inner, vAttrs, v;
  for (size_t r = 0; nextElement(sheet.xml, "row", r, rowAttrs, rowBody);) {
    const size_t index = std::stoul(attr(rowAttrs, "r")) - 1;
    // Rows are placed by their own number, so skipped ones stay as empty rows: if the first row is
    // r="3", indexes 0 and 1 are empty.
    if (sheet.rows.size() <= index) sheet.rows.resize(index + 1);
    for (size_t c = 0; nextElement(rowBody, "c", c, tag, inner);) {
      XlsxCell out;
      const std::string s = attr(tag, "s");
      out.style = s.empty() ? 0 : std::stoi(s);
      const std::string type = attr(tag, "t");
      size_t vAt = 0;
      const bool hasValue = nextElement(inner, "v", vAt, vAttrs, v);
      // Inline strings keep their text in <t> elements, while "str", a formula's text result,
      // keeps it in <v>.
      if (type == "inlineStr" || type == "str") {
        out.type = XlsxCell::Text;
        out.text = type == "str" && hasValue ? unescape(v) : texts(inner);
      } else if (type == "s" && hasValue) {
        out.type = XlsxCell::Text;
        // The value is an index into the shared strings; one out of range throws.
        out.text = shared.at(std::stoul(v));
      } else if (hasValue) {
        out.type = XlsxCell::Number;
        // The digits are kept as written beside the parsed number, so tests can compare either.
        // Boolean cells also arrive here, as 0 or 1.
        out.text = v;
        out.number = std::stod(v);
      }
      auto& cells = sheet.rows[index];
      const size_t col = columnIndex(attr(tag, "r"));
      // Cells left out of the XML become default cells, which keeps the later ones at their
      // column's index.
      if (cells.size() <= col) cells.resize(col + 1);
      cells[col] = out;
    }
  }
}

} // namespace

XlsxBook readXlsx(const std::string& file) {
  XlsxBook book;
  const auto zip = platform::readFile(file);
  if (!zip) {
    book.error = "cannot open " + file;
    return book;
  }
  if (!unzip(*zip, book.parts, book.error)) return book;

  std::vector<std::string> shared;
  // A workbook without shared strings yields empty text here and so an empty list; the lookup also
  // adds that empty entry to parts.
  const std::string& sst = book.parts["xl/sharedStrings.xml"];
  static const std::regex si(R"(<si>([\s\S]*?)</si>)");
  for (std::sregex_iterator it(sst.begin(), sst.end(), si), end; it != end; ++it)
    shared.push_back(texts((*it)[1]));

  // Sheets are listed in workbook order and stored as sheet1.xml, sheet2.xml, ...
  const std::string& workbook = book.parts["xl/workbook.xml"];
  // The word boundary keeps the enclosing <sheets> tag from being counted as a sheet.
  static const std::regex sheetTag(R"(<sheet\b[^>]*>)");
  int n = 0;
  for (std::sregex_iterator it(workbook.begin(), workbook.end(), sheetTag), end; it != end; ++it) {
    XlsxSheet sheet;
    sheet.name = attr(it->str(), "name");
    // The file number comes from the position in the workbook, not from the sheet's id. A part
    // that is absent gives a sheet without rows.
    sheet.xml = book.parts["xl/worksheets/sheet" + std::to_string(++n) + ".xml"];
    parseSheet(sheet, shared);
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

// Gaps between cells keep their place in the result, and an index past the last row gives an empty
// list.
std::vector<std::string> rowTexts(const XlsxSheet& sheet, size_t index) {
  std::vector<std::string> out;
  if (index >= sheet.rows.size()) return out;
  for (const auto& c : sheet.rows[index])
    out.push_back(c.text);
  return out;
}

} // namespace cv::testing
