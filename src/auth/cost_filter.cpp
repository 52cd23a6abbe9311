#include "auth/cost_filter.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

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

// Rewrites a raw row list without its cost members, straight from text to text: building the
// rows as objects and writing them again took three times as long as the list itself.
class CostlessWriter : public nlohmann::json_sax<Json> {
public:
  std::string out;

  bool null() override { return scalar("null"); }
  bool boolean(bool b) override { return scalar(b ? "true" : "false"); }
  bool number_integer(number_integer_t n) override { return scalar(std::to_string(n)); }
  bool number_unsigned(number_unsigned_t n) override { return scalar(std::to_string(n)); }
  bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
  bool string(string_t& s) override {
    if (skipping()) return true;
    separate();
    appendJsonString(out, s);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open('{'); }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return open('['); }
  bool end_array() override { return close(']'); }
  bool key(string_t& name) override {
    if (skipDepth_ > 0) return true;
    if (isCostMember(name)) {
      skipNext_ = true;
      return true;
    }
    separate();
    appendJsonString(out, name);
    out += ':';
    afterKey_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  // True while the value being read belongs to a left-out member; a scalar ends that.
  bool skipping() {
    if (skipDepth_ > 0) return true;
    if (!skipNext_) return false;
    skipNext_ = false;
    return true;
  }
  bool scalar(std::string_view text) {
    if (skipping()) return true;
    separate();
    out += text;
    return true;
  }
  bool open(char bracket) {
    if (skipDepth_ > 0 || skipNext_) {
      skipNext_ = false;
      ++skipDepth_;
      return true;
    }
    separate();
    out += bracket;
    first_.push_back(true);
    return true;
  }
  bool close(char bracket) {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    out += bracket;
    first_.pop_back();
    return true;
  }
  // The comma before an element or member that is not the first of its container.
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out += ',';
    first_.back() = false;
  }

  std::vector<bool> first_; // per open container: nothing written in it yet
  int skipDepth_ = 0;       // containers open inside a left-out member's value
  bool skipNext_ = false;   // the next value is a left-out member's
  bool afterKey_ = false;   // a key was written and its value comes next
};

void stripValue(Json& v) {
  if (const auto* raw = rawJsonText(v)) {
    const std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    bool marked = false;
    for (auto mark : kRawMarks)
      marked = marked || contains(text, mark);
    if (!marked) return;
    CostlessWriter writer;
    if (!Json::sax_parse(text, &writer)) throw std::runtime_error("unreadable raw row list");
    v = rawJson(std::move(writer.out));
    return;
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
