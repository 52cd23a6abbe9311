// JSON values and the conversions that read numbers and texts out of row objects.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cv {

// Objects keep their members in insertion order, so a row reads in query order.
using Json = nlohmann::ordered_json;

int64_t toInt(const Json& v);
double toFloat(const Json& v);
std::string toStr(const Json& v);
double parseFloat(std::string_view s);
int64_t parseIntDefault(std::string_view s, int64_t def);

// Parses a whole decimal integer (optional sign, digits only); false when `s` is not one.
bool parseInt64(std::string_view s, int64_t& out);

} // namespace cv
