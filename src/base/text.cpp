/*
 * Trims ASCII white space without copying and counts UTF-8 characters by their bytes.
 */
#include "base/text.h"

namespace cv {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  // For " a b " first is 1 and last is 3, giving length 3.
  return s.substr(first, last - first + 1);
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n; // count every byte that starts a character
  return n;
}

} // namespace cv
