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

// JSON text written elsewhere (rows straight from a statement), carried inside a Json value
// and written as it is by the envelope, so a list of many rows never becomes objects.
Json rawJson(std::string text);
// The same from bytes written in place (no copy of a text of several megabytes).
using RawJsonBytes = Json::binary_t::container_type;
Json rawJson(RawJsonBytes bytes);
// Appends `text` to `out` as one block copy.
void appendBytes(RawJsonBytes& out, std::string_view text);
// Raw JSON text of rows written by one statement: an array of flat objects that all name the
// same members in the same order, each value a scalar. A filter may read the members off the
// first row and walk the others by that shape.
Json rawRowsJson(RawJsonBytes bytes);
// True for a value made by rawRowsJson.
bool isRawRows(const Json& v);
// The text of a value made by rawJson or rawRowsJson, or nullptr for any other value.
const Json::binary_t* rawJsonText(const Json& v);
// Appends `s` as a JSON string, exactly as Json's dump() writes it (not ASCII-escaped,
// text that is not UTF-8 replaced).
void appendJsonString(std::string& out, std::string_view s);
// Writes `v` as dump() would, with the texts of rawJson values in their places.
void appendJson(std::string& out, const Json& v);

// Parses a whole decimal integer (optional sign, digits only); false when `s` is not one.
bool parseInt64(std::string_view s, int64_t& out);

} // namespace cv
