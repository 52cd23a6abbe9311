/*
 * Reads and writes single text settings as rows of sys_config. A missing row, a failed query and
 * an empty stored value all read as the caller's default, while a failed write is reported to the
 * caller.
 */
#include "http/settings.h"

namespace cv {
namespace {

constexpr const char* kSelectConfig = R"(
SELECT value
FROM sys_config
WHERE key = ?)";

constexpr const char* kUpsertConfig = R"(
INSERT INTO sys_config(key, value)
VALUES(?, ?)
ON CONFLICT(key) DO UPDATE SET value = excluded.value)";

} // namespace

std::string getConfig(Handler& h, std::string_view key, std::string_view def) {
  auto row = h.DB.DB().queryOne(kSelectConfig, key);
  if (!row || !*row) return std::string(def);
  std::string value = toStr((**row)["value"]);
  return value.empty() ? std::string(def) : value;
}

Result<void> setConfig(Handler& h, std::string_view key, std::string_view value) {
  CV_TRY(h.DB.DB().exec(kUpsertConfig, key, value));
  return {};
}

} // namespace cv
