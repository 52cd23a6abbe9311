#include "base/json.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cv {

bool parseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (*begin == '+') ++begin; // a leading plus is accepted, as by the usual integer parsers
  auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end && begin != end;
}

namespace {

bool parseDouble(std::string_view s, double& out) {
  if (s.empty()) return false;
  std::string terminated(s);
  char* end = nullptr;
  out = std::strtod(terminated.c_str(), &end);
  return end == terminated.c_str() + terminated.size() && std::isfinite(out);
}

// Shortest text that reads back to `d`; exponent form (at least two exponent digits, as in
// 1e+06) when the decimal exponent is below -4 or 6 and above.
std::string shortestFloatText(double d) {
  if (d == 0) return "0";
  char buf[64];
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(d))));
  if (exponent >= -4 && exponent < 6) {
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, ptr);
  }
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string text(buf, ptr);
  const auto e = text.find('e');
  std::string digits = text.substr(e + 2); // after "e+" or "e-"
  if (digits.size() < 2) digits.insert(0, "0");
  return text.substr(0, e + 2) + digits;
}

} // namespace

int64_t toInt(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return static_cast<int64_t>(std::trunc(v.get<double>()));
  if (v.is_string()) {
    int64_t n = 0;
    return parseInt64(v.get_ref<const std::string&>(), n) ? n : 0;
  }
  return 0;
}

double toFloat(const Json& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  if (v.is_string()) {
    double d = 0;
    return parseDouble(v.get_ref<const std::string&>(), d) ? d : 0;
  }
  return 0;
}

std::string toStr(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return shortestFloatText(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

double parseFloat(std::string_view s) {
  double d = 0;
  return parseDouble(trim(s), d) ? d : 0;
}

int64_t parseIntDefault(std::string_view s, int64_t def) {
  int64_t n = 0;
  return parseInt64(s, n) ? n : def;
}

namespace {

// The binary subtypes that mark a value made by rawJson and by rawRowsJson.
constexpr std::uint64_t kRawJsonSubtype = 0x4a53; // "JS"
constexpr std::uint64_t kRawRowsSubtype = 0x5253; // "RS"

std::string dumped(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Json rawJson(std::string text) {
  RawJsonBytes bytes;
  appendBytes(bytes, text);
  return rawJson(std::move(bytes));
}

// Through byte pointers: from char iterators the vector copies one character at a time.
void appendBytes(RawJsonBytes& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  out.insert(out.end(), bytes, bytes + text.size());
}

Json rawJson(RawJsonBytes bytes) {
  return Json::binary(std::move(bytes), kRawJsonSubtype);
}

Json rawRowsJson(RawJsonBytes bytes) {
  return Json::binary(std::move(bytes), kRawRowsSubtype);
}

bool isRawRows(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() &&
         v.get_binary().subtype() == kRawRowsSubtype;
}

const Json::binary_t* rawJsonText(const Json& v) {
  if (!v.is_binary()) return nullptr;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype()) return nullptr;
  return bytes.subtype() == kRawJsonSubtype || bytes.subtype() == kRawRowsSubtype ? &bytes
                                                                                  : nullptr;
}

namespace {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
// without a character that JSON escapes: such a text is written as it is.
bool writtenAsItIs(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < len || p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += len;
  }
  return true;
}

} // namespace

void appendJsonString(std::string& out, std::string_view s) {
  // Anything else goes through dump() for its escapes and its replacement of bad UTF-8.
  if (!writtenAsItIs(s)) {
    out += dumped(Json(std::string(s)));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

void appendJson(std::string& out, const Json& v) {
  if (const auto* raw = rawJsonText(v)) {
    out.append(reinterpret_cast<const char*>(raw->data()), raw->size());
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      appendJsonString(out, key);
      out += ':';
      appendJson(out, member);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      appendJson(out, v[i]);
    }
    out += ']';
  } else if (v.is_string()) {
    appendJsonString(out, v.get_ref<const std::string&>());
  } else {
    out += dumped(v);
  }
}

} // namespace cv
