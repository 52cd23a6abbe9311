/*
 * Reads and writes text settings by key, and turns text into a whole number within given limits.
 */
#include "common/settings.h"

#include <charconv>

namespace cv {
namespace {

constexpr const char* kSelectConfig = R"(
SELECT value
FROM sys_config
WHERE key = ?)";

// Relies on `key` being unique: a second insert of the same key becomes an update.
constexpr const char* kUpsertConfig = R"(
INSERT INTO sys_config(key, value)
VALUES(?, ?)
ON CONFLICT(key) DO UPDATE SET value = excluded.value)";

} // namespace

std::string getConfig(Manager& db, std::string_view key, std::string_view def) {
  auto row = db.DB().queryOne(kSelectConfig, key);
  // The outer test catches a failed query, the inner one a missing row.
  if (!row || !*row) return std::string(def);
  std::string value = toStr((**row)["value"]);
  return value.empty() ? std::string(def) : value;
}

Result<void> setConfig(Manager& db, std::string_view key, std::string_view value) {
  CV_TRY(db.DB().exec(kUpsertConfig, key, value));
  return {};
}

std::optional<int64_t> wholeNumberIn(std::string_view text, int64_t lo, int64_t hi) {
  int64_t n = 0;
  // from_chars accepts a leading minus, so "-5" has to be refused here, even when `lo` is
  // negative.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // An overflow shows in `ec`; an `end` before the text's end means trailing characters, as in
  // "12x".
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi)
    return std::nullopt;
  return n;
}

} // namespace cv
