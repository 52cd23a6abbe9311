#include "auth/cost_filter.h"

#include <array>

namespace cv::auth {
namespace {

constexpr std::array<std::string_view, 3> kCostWords{"cost", "profit", "margin"};
constexpr std::array<std::string_view, 2> kLossAmounts{"loss_amount", "sample_loss"};
// Words whose presence in a raw row list means it may hold a cost member.
constexpr std::array<std::string_view, 6> kRawMarks{"cost",  "profit",      "margin",
                                                    "gross", "loss_amount", "sample_loss"};

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

void stripValue(Json& v) {
  if (const auto* raw = rawJsonText(v)) {
    const std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    bool marked = false;
    for (auto mark : kRawMarks)
      marked = marked || contains(text, mark);
    if (!marked) return;
    v = Json::parse(text);
  }
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end();) {
      if (isCostMember(it.key())) {
        it = v.erase(it);
        continue;
      }
      stripValue(*it);
      ++it;
    }
  } else if (v.is_array()) {
    for (auto& element : v)
      stripValue(element);
  }
}

} // namespace

bool isCostMember(std::string_view name) {
  for (auto word : kCostWords)
    if (contains(name, word)) return true;
  for (auto loss : kLossAmounts)
    if (contains(name, loss)) return true;
  return name.starts_with("gross");
}

bool isCostColumn(std::string_view header) {
  return contains(header, "成本") || contains(header, "毛利") || header == "损耗金额";
}

void stripCosts(Json& answer) {
  stripValue(answer);
}

} // namespace cv::auth
