/*
 * Turns JSON values and query texts into typed members and refuses those that break a limit or a
 * rule. ShapeLimits counts brackets and commas before the parser sees the body; the member
 * overloads then convert one parsed value at a time, and those for texts and numbers hand it to
 * check, which gives back the refusal or an empty text. A wrong type returns false with no refusal
 * recorded, a broken rule returns false with one, and decodeBody chooses its answer by that
 * difference.
 */
#include "http/decode.h"

#include "base/text.h"

#include <limits>

namespace cv::decode {
namespace {

// Control characters: C0 (below U+0020), DEL and C1 (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8). Tab and line breaks pass where `lines` allows them, else only around the text.
bool holdsControlChar(std::string_view s, bool lines) {
  const std::string_view inner = trim(s);
  // A blank text has no inside: its start is put at the end, so its tabs and line breaks pass.
  const size_t first = inner.empty() ? s.size() : static_cast<size_t>(inner.data() - s.data());
  const size_t last = first + inner.size();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      if (!lines && i >= first && i < last) return true;
    } else if (c < 0x20 || c == 0x7F) {
      return true;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// Reads `count` digits without looking at the length of `s`, so callers test that first. "2026"
// grows as 2, 20, 202, 2026; a sign or a blank gives false.
bool digitsAt(std::string_view s, size_t at, size_t count, int& out) {
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// YYYY-MM-DD naming a day of the calendar.
bool isDate(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return false;
  // February has 29 days here; the last line takes the 29th back outside leap years (2028 % 4 is
  // 0, 2026 % 4 is 2).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays.
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d != 29 || leap;
}

// YYYY-MM-DD HH:MM:SS on the 24-hour clock.
bool isTime(std::string_view s) {
  int h = 0, mi = 0, sec = 0;
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  return isDate(s.substr(0, 10)) && digitsAt(s, 11, 2, h) && digitsAt(s, 14, 2, mi) &&
         digitsAt(s, 17, 2, sec) && h < 24 && mi < 60 && sec < 60;
}

bool fitsForm(std::string_view s, Form form) {
  s = trim(s);
  if (s.empty()) return true; // an empty date is the endpoint's to refuse or fill in
  switch (form) {
  case Form::date:
    return isDate(s);
  case Form::time:
    return isTime(s);
  case Form::dateOrTime:
    return isDate(s) || isTime(s);
  case Form::line:
  case Form::lines:
  case Form::secret:
    break;
  }
  return true;
}

} // namespace

bool ShapeLimits::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (exceeded_) return false;
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
      continue;
    }
    switch (c) {
    case '"':
      inString_ = true;
      break;
    case '{':
    case '[':
      // Tested before the write below, since open_ has room for kMaxDepth levels.
      if (depth_ == kMaxDepth) {
        exceeded_ = true;
        break;
      }
      // Each opening starts its count at 0, so sibling arrays are counted apart.
      open_[depth_++] = {c == '{', 0};
      break;
    case '}':
    case ']':
      // A closing bracket too many must not wrap the unsigned depth_.
      if (depth_ > 0) --depth_;
      break;
    case ',':
      if (depth_ == 0) break;
      // 1,000 members have 999 commas, so the 1,000th comma announces a 1,001st member and passes
      // the limit.
      if (Open& o = open_[depth_ - 1];
          ++o.commas >= (o.object ? kMaxObjectMembers : kMaxArrayElements))
        exceeded_ = true;
      break;
    default:
      break;
    }
  }
  return !exceeded_;
}

bool withinLimits(std::string_view body) {
  ShapeLimits limits;
  return limits.feed(body);
}

std::string check(std::string_view text, const Rule* rule) {
  const size_t maxChars = rule ? rule->maxChars : kDefaultMaxChars;
  // Length is tested first, so an overlong date is refused for its length and not its form.
  if (utf8Length(text) > maxChars) {
    const std::string label = rule && rule->label ? rule->label : "输入内容";
    return label + "不能超过 " + std::to_string(maxChars) + " 个字符";
  }
  const Form form = rule ? rule->form : Form::line;
  if (holdsControlChar(text, form == Form::lines || form == Form::secret)) return kControlCharText;
  if (!fitsForm(text, form)) return kTimeText;
  return {};
}

std::string check(double number, const Rule* rule) {
  if (!rule || !rule->rangeText) return {};
  // Negated so that NaN, for which both comparisons are false, is refused too.
  if (!(number >= rule->min && number <= rule->max)) return rule->rangeText;
  return {};
}

namespace {

// Records the refusal of a decoded value; false when it was refused.
bool passes(std::string refusal, Reading& reading) {
  if (refusal.empty()) return true;
  reading.refusal = std::move(refusal);
  return false;
}

} // namespace

bool member(const Tree& j, std::string& out, const Rule* rule, Reading& reading) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return passes(check(out, rule), reading);
}

bool member(const Tree& j, int64_t& out, const Rule* rule, Reading& reading) {
  // The unsigned case comes first because is_number_integer is true for it as well.
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    // 9223372036854775808 fits uint64_t but would turn negative in the cast below.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
  } else if (j.is_number_integer()) {
    out = j.get<int64_t>();
  } else {
    return false; // texts, fractions (also 5.0) and everything else
  }
  // Above 2^53 the double is rounded, yet a bound of kMaxId holds: 9007199254740993 becomes
  // 9007199254740992, still too large.
  return passes(check(static_cast<double>(out), rule), reading);
}

bool member(const Tree& j, double& out, const Rule* rule, Reading& reading) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return passes(check(out, rule), reading);
}

bool member(const Tree& j, bool& out, const Rule*, Reading&) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

} // namespace cv::decode

namespace cv {

Result<void> checkQueryText(const Request& r) {
  for (const auto& [name, value] : r.query)
    if (decode::holdsControlChar(value, false)) return failure(decode::kControlCharText);
  return {};
}

} // namespace cv
