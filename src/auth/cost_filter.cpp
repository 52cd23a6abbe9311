#include "auth/cost_filter.h"

#include <algorithm>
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

// The rows of one statement (see rawRowsJson) walked by their shape: the members are read off
// the first row, and a list without a cost member among them is left as it is without reading
// on. Otherwise each row's members are checked against the first row's names and the cost
// members cut out of the text, which is copied between the cuts. Returns false for a text not
// of that shape, which the general rewrite then takes.
class RowsByShape {
public:
  explicit RowsByShape(std::string_view text) : text_(text) {}

  // Fills `out` with the rows without their cost members; `changed` is false when there was
  // none to leave out (and `out` is untouched).
  bool strip(RawJsonBytes& out, bool& changed) {
    changed = false;
    if (!take('[')) return false;
    if (take(']')) return at_ == text_.size();
    if (!readFirstRow()) return false;
    if (std::find(cost_.begin(), cost_.end(), true) == cost_.end()) return true;
    at_ = 1;
    std::size_t copiedTo = 0;
    out.reserve(text_.size());
    for (bool more = true; more;) {
      if (!take('{')) return false;
      bool keptOne = false;
      for (std::size_t m = 0; m < names_.size(); ++m) {
        if (m > 0 && !take(',')) return false;
        const std::size_t start = at_;
        if (text_.compare(at_, names_[m].size(), names_[m]) != 0) return false;
        at_ += names_[m].size();
        if (!take(':') || !skipScalar()) return false;
        if (!cost_[m]) {
          keptOne = true;
          continue;
        }
        // The comma before a member goes with it; the first kept member takes none, so a
        // left-out member before it takes the comma after.
        std::size_t cutFrom = start, cutTo = at_;
        if (keptOne)
          --cutFrom;
        else if (at_ < text_.size() && text_[at_] == ',')
          ++cutTo;
        appendBytes(out, text_.substr(copiedTo, cutFrom - copiedTo));
        copiedTo = cutTo;
      }
      if (!take('}')) return false;
      more = take(',');
    }
    if (!take(']') || at_ != text_.size()) return false;
    appendBytes(out, text_.substr(copiedTo));
    changed = true;
    return true;
  }

private:
  bool readFirstRow() {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      const std::size_t start = at_;
      if (!skipString()) return false;
      const std::string_view name = text_.substr(start, at_ - start);
      // A name with an escape would have to be decoded to be judged.
      if (name.find('\\') != std::string_view::npos) return false;
      names_.push_back(name);
      cost_.push_back(isCostMember(name.substr(1, name.size() - 2)));
      if (!take(':') || !skipScalar()) return false;
    } while (take(','));
    return take('}');
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Past a string: its closing quote is the first one behind an even run of backslashes.
  bool skipString() {
    if (!take('"')) return false;
    for (;;) {
      const std::size_t quote = text_.find('"', at_);
      if (quote == std::string_view::npos) return false;
      std::size_t slashes = 0;
      while (quote - slashes > at_ && text_[quote - slashes - 1] == '\\')
        ++slashes;
      at_ = quote + 1;
      if (slashes % 2 == 0) return true;
    }
  }
  // Past a string, number, true, false or null; an object or array is not of the shape.
  bool skipScalar() {
    if (at_ < text_.size() && text_[at_] == '"') return skipString();
    std::size_t end = at_;
    while (end < text_.size() && text_[end] != ',' && text_[end] != '}') {
      if (text_[end] == '{' || text_[end] == '[' || text_[end] == '"') return false;
      ++end;
    }
    if (end == at_ || end == text_.size()) return false;
    at_ = end;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string_view> names_; // each member's name as written, quotes included
  std::vector<bool> cost_;              // per member: a cost member
};

void stripValue(Json& v) {
  if (const auto* raw = rawJsonText(v)) {
    const std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    if (isRawRows(v)) {
      RawJsonBytes out;
      bool changed = false;
      if (RowsByShape(text).strip(out, changed)) {
        if (changed) v = rawRowsJson(std::move(out));
        return;
      }
    }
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
