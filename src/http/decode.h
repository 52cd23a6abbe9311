// The one strict request decoder. A request record lists its members once with
// CV_REQUEST_FIELDS; decodeBody then fills it from a JSON object: unknown members are ignored,
// missing or null members keep their zero value, and a member of the wrong JSON type (a text
// for a number, a fraction for an integer) makes the whole body unreadable.
//
// Every text member is held to a rule: by default one line of at most 200 characters without
// control characters. CV_REQUEST_RULES declares a member's own rule (a longer text or one of
// several lines, a date or a time, a range of numbers), so a new record gets the defaults
// unasked.
//
// Before any of it, the body's shape is held to limits (nesting, members of one object,
// elements of one array) as its bytes arrive, so that a hostile body costs neither memory nor
// time: each limit is checked in constant time per byte.
#pragma once

#include "base/result.h"
#include "http/request.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::decode {

inline constexpr size_t kMaxDepth = 32;
inline constexpr size_t kMaxObjectMembers = 1000;
inline constexpr size_t kMaxArrayElements = 25000; // a 20,000-row import fits
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxAnonymousBodyBytes = 64 * 1024; // before a login
inline constexpr size_t kDefaultMaxChars = 200;
// The largest id a range may name: what the page's JavaScript numbers hold exactly.
inline constexpr double kMaxId = 9007199254740991.0;

inline constexpr const char* kTooLargeText = "请求内容过大或层级过深";
inline constexpr const char* kControlCharText = "内容包含不可见的控制字符";
inline constexpr const char* kTimeText = "时间格式不正确";

// Follows the nesting of a JSON text as its bytes arrive and stops at the first limit passed.
// It only counts (the parser checks the grammar afterwards), so on a valid text its counts are
// exact and on any other they bound what the parser builds before it stops.
class ShapeLimits {
public:
  // False once the text so far passes a limit; later bytes are then ignored.
  bool feed(std::string_view bytes);
  bool exceeded() const { return exceeded_; }

private:
  struct Open {
    bool object;
    size_t commas; // separators met at this level: members or elements less one
  };
  std::array<Open, kMaxDepth> open_{};
  size_t depth_ = 0;
  bool inString_ = false, escaped_ = false, exceeded_ = false;
};

// True when the whole text `body` keeps within the limits.
bool withinLimits(std::string_view body);

// What the body is parsed into: a map-backed tree, so that each member is inserted by a search
// of a few steps (a tree ordered by insertion scans the object's members on every insert).
using Tree = nlohmann::json;

// A line may begin or end with tabs and line breaks (the endpoint trims them), never hold one
// inside; `lines` and `secret` (a password, taken as typed) hold them anywhere.
enum class Form { line, lines, secret, date, time, dateOrTime };

// The rule of one member, by name. Texts use label, maxChars and form; numbers min, max and
// rangeText. For a list the rule holds for each element.
struct Rule {
  const char* member;
  const char* label = nullptr; // names the member in "<label>不能超过 N 个字符"
  size_t maxChars = kDefaultMaxChars;
  Form form = Form::line;
  double min = 0, max = 0;
  const char* rangeText = nullptr; // the refusal of a number outside [min, max]; none: any
};

// A one-line text of at most maxChars characters.
constexpr Rule text(const char* member, const char* label, size_t maxChars) {
  return {.member = member, .label = label, .maxChars = maxChars};
}
// A text that may hold tabs and line breaks (remarks, addresses).
constexpr Rule lines(const char* member, const char* label, size_t maxChars) {
  return {.member = member, .label = label, .maxChars = maxChars, .form = Form::lines};
}
constexpr Rule secret(const char* member) {
  return {.member = member, .form = Form::secret};
}
// Empty, or a date YYYY-MM-DD / a time YYYY-MM-DD HH:MM:SS / either, else "时间格式不正确".
constexpr Rule date(const char* member) {
  return {.member = member, .form = Form::date};
}
constexpr Rule dateTime(const char* member) {
  return {.member = member, .form = Form::time};
}
constexpr Rule dateOrTime(const char* member) {
  return {.member = member, .form = Form::dateOrTime};
}
// A number within [min, max], else `refusal`.
constexpr Rule range(const char* member, double min, double max, const char* refusal) {
  return {.member = member, .min = min, .max = max, .rangeText = refusal};
}

// The members of a record, as a route walk or a diagnostic sees them.
enum class Kind { text, integer, real, flag, record };
struct Shape;
struct Member {
  const char* name;
  Kind kind;           // of the value, or of each element of a list
  bool list = false;   // an array of such values
  const Rule* rule;    // the member's declared rule, or nullptr for the defaults
  const Shape* record; // the members of a nested record
};
struct Shape {
  std::vector<Member> members;
  std::vector<const char*> strayRules; // rules that name no member: a slip in a declaration
};

// The rules a record declares; none unless CV_REQUEST_RULES says otherwise.
template <typename T> std::span<const Rule> decodeRules(const T*) {
  return {};
}
template <typename T> std::span<const Rule> rulesOf() {
  return decodeRules(static_cast<const T*>(nullptr));
}

// The refusal of a text or a number against its rule (the defaults for nullptr), or the empty
// text when it passes.
std::string check(std::string_view text, const Rule* rule);
std::string check(double number, const Rule* rule);

// Decoding reports here: false for an unreadable body; `refusal` is set when a rule refused.
struct Reading {
  std::string refusal;
};

bool member(const Tree& j, std::string& out, const Rule* rule, Reading& reading);
bool member(const Tree& j, int64_t& out, const Rule* rule, Reading& reading);
bool member(const Tree& j, double& out, const Rule* rule, Reading& reading);
bool member(const Tree& j, bool& out, const Rule* rule, Reading& reading);

template <typename T>
bool member(const Tree& j, std::vector<T>& out, const Rule* rule, Reading& reading);
template <typename T>
bool member(const Tree& j, std::optional<T>& out, const Rule* rule, Reading& reading);

// A nested record: any type with a decodeFields overload found by argument lookup.
template <typename T>
requires requires(const Tree& j, T& t, Reading& reading) {
  decodeFields(j, t, reading);
}
bool member(const Tree& j, T& out, const Rule*, Reading& reading) {
  return j.is_object() && decodeFields(j, out, reading);
}

template <typename T>
bool member(const Tree& j, std::vector<T>& out, const Rule* rule, Reading& reading) {
  if (!j.is_array()) return false;
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    T value{};
    if (!item.is_null() && !member(item, value, rule, reading)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// Present (and not null) or not: lets an endpoint tell "missing" from a zero value.
template <typename T>
bool member(const Tree& j, std::optional<T>& out, const Rule* rule, Reading& reading) {
  T value{};
  if (!member(j, value, rule, reading)) return false;
  out = std::move(value);
  return true;
}

inline const Rule* ruleFor(std::span<const Rule> rules, const char* name) {
  for (const Rule& r : rules)
    if (std::strcmp(r.member, name) == 0) return &r;
  return nullptr;
}

template <typename T>
bool field(const Tree& obj, const char* name, T& out, std::span<const Rule> rules,
           Reading& reading) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return true;
  return member(*it, out, ruleFor(rules, name), reading);
}

// How a member of type T is listed.
template <typename T> struct Describe;
template <> struct Describe<std::string> {
  static constexpr Kind kind = Kind::text;
  static constexpr bool list = false;
  static const Shape* record() { return nullptr; }
};
template <> struct Describe<int64_t> : Describe<std::string> {
  static constexpr Kind kind = Kind::integer;
};
template <> struct Describe<double> : Describe<std::string> {
  static constexpr Kind kind = Kind::real;
};
template <> struct Describe<bool> : Describe<std::string> {
  static constexpr Kind kind = Kind::flag;
};
template <typename T> struct Describe<std::optional<T>> : Describe<T> {};
template <typename T> struct Describe<std::vector<T>> : Describe<T> {
  static constexpr bool list = true;
};
template <typename T> const Shape& shapeOf();
template <typename T>
requires requires(const Tree& j, T& t, Reading& reading) {
  decodeFields(j, t, reading);
}
struct Describe<T> {
  static constexpr Kind kind = Kind::record;
  static constexpr bool list = false;
  static const Shape* record() { return &shapeOf<T>(); }
};

template <typename T> void describe(Shape& shape, const char* name, std::span<const Rule> rules) {
  shape.members.push_back(
      {name, Describe<T>::kind, Describe<T>::list, ruleFor(rules, name), Describe<T>::record()});
}

template <typename T> const Shape& shapeOf() {
  static const Shape shape = [] {
    Shape s;
    describeFields(static_cast<const T*>(nullptr), s);
    for (const Rule& r : rulesOf<T>()) {
      bool named = false;
      for (const Member& m : s.members)
        named = named || std::strcmp(m.name, r.member) == 0;
      if (!named) s.strayRules.push_back(r.member);
    }
    return s;
  }();
  return shape;
}

// Called with the record of every body decoded, when set; the route walk uses it to learn what
// each route reads.
inline std::atomic<void (*)(const Shape&)> observer{nullptr};

} // namespace cv::decode

#define CV_DECODE_FIELD_(f) ok = ok && ::cv::decode::field(j, #f, r.f, rules, reading);
#define CV_DESCRIBE_FIELD_(f) ::cv::decode::describe<decltype(std::declval<T&>().f)>(s, #f, rules);

// Declares the members of a request record, in the record's own namespace.
#define CV_REQUEST_FIELDS(Type, ...)                                                               \
  [[maybe_unused]] inline bool decodeFields(const ::cv::decode::Tree& j, Type& r,                  \
                                            ::cv::decode::Reading& reading) {                      \
    const auto rules = ::cv::decode::rulesOf<Type>();                                              \
    bool ok = true;                                                                                \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(CV_DECODE_FIELD_, __VA_ARGS__))                       \
    return ok;                                                                                     \
  }                                                                                                \
  [[maybe_unused]] inline void describeFields(const Type*, ::cv::decode::Shape& s) {               \
    using T = Type;                                                                                \
    const auto rules = ::cv::decode::rulesOf<Type>();                                              \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(CV_DESCRIBE_FIELD_, __VA_ARGS__))                     \
  }

// Declares the rules of members that differ from the defaults, beside CV_REQUEST_FIELDS:
// CV_REQUEST_RULES(shipReq, text("express_no", "快递单号", 40), dateTime("ship_time"))
#define CV_REQUEST_RULES(Type, ...)                                                                \
  [[maybe_unused]] inline std::span<const ::cv::decode::Rule> decodeRules(const Type*) {           \
    using namespace ::cv::decode;                                                                  \
    static constexpr ::cv::decode::Rule rules[] = {__VA_ARGS__};                                   \
    return rules;                                                                                  \
  }

namespace cv {

// The request body decoded into T, or `failText` when it cannot be read, or the refusal of the
// first member that breaks its rule.
template <typename T>
Result<T> decodeBody(const Request& r, std::string failText = "参数格式不正确") {
  if (auto* watch = decode::observer.load()) watch(decode::shapeOf<T>());
  if (r.bodyTooLarge || !decode::withinLimits(r.body)) return failure(decode::kTooLargeText);
  decode::Tree j = decode::Tree::parse(r.body, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_null())) return failure(std::move(failText));
  T record{};
  decode::Reading reading;
  if (j.is_object() && !decodeFields(j, record, reading))
    return failure(reading.refusal.empty() ? std::move(failText) : std::move(reading.refusal));
  return record;
}

// The refusal of the first query value that holds a control character, else nothing: a NUL
// would end a search's LIKE pattern early and make it match every row.
Result<void> checkQueryText(const Request& r);

} // namespace cv
