// Small text helpers shared by the request decoders and the endpoints.
#pragma once

#include <string>
#include <string_view>

namespace cv {

// `s` without surrounding white space (blank, tab, CR, LF, vertical tab, form feed).
std::string_view trim(std::string_view s);
inline std::string trimmed(std::string_view s) {
  return std::string(trim(s));
}

// Number of Unicode characters in a UTF-8 text.
size_t utf8Length(std::string_view s);

} // namespace cv
