// The one strict request decoder. A request record lists its members once with
// CV_REQUEST_FIELDS; decodeBody then fills it from a JSON object: unknown members are ignored,
// missing or null members keep their zero value, and a member of the wrong JSON type (a text
// for a number, a fraction for an integer) makes the whole body unreadable.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cv::decode {

bool member(const Json& j, std::string& out);
bool member(const Json& j, int64_t& out);
bool member(const Json& j, double& out);
bool member(const Json& j, bool& out);

template <typename T> bool member(const Json& j, std::vector<T>& out);
template <typename T> bool member(const Json& j, std::optional<T>& out);

// A nested record: any type with a decodeFields overload found by argument lookup.
template <typename T>
requires requires(const Json& j, T& t) {
  decodeFields(j, t);
}
bool member(const Json& j, T& out) {
  return j.is_object() && decodeFields(j, out);
}

template <typename T> bool member(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    T value{};
    if (!item.is_null() && !member(item, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// Present (and not null) or not: lets an endpoint tell "missing" from a zero value.
template <typename T> bool member(const Json& j, std::optional<T>& out) {
  T value{};
  if (!member(j, value)) return false;
  out = std::move(value);
  return true;
}

template <typename T> bool field(const Json& obj, const char* name, T& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return true;
  return member(*it, out);
}

} // namespace cv::decode

#define CV_DECODE_FIELD_(f) ok = ok && ::cv::decode::field(j, #f, r.f);

// Declares the members of a request record, in the record's own namespace.
#define CV_REQUEST_FIELDS(Type, ...)                                                               \
  [[maybe_unused]] inline bool decodeFields(const ::cv::Json& j, Type& r) {                        \
    bool ok = true;                                                                                \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(CV_DECODE_FIELD_, __VA_ARGS__))                       \
    return ok;                                                                                     \
  }

namespace cv {

// The request body decoded into T, or `failText` when it cannot be.
template <typename T>
Result<T> decodeBody(const Request& r, std::string failText = "参数格式不正确") {
  if (r.bodyTooLarge) return failure(std::move(failText));
  Json j = Json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_null())) return failure(std::move(failText));
  T record{};
  if (j.is_object() && !decodeFields(j, record)) return failure(std::move(failText));
  return record;
}

} // namespace cv
