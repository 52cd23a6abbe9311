#include "common/settings.h"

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

std::string getConfig(Manager& db, std::string_view key, std::string_view def) {
  auto row = db.DB().queryOne(kSelectConfig, key);
  if (!row || !*row) return std::string(def);
  std::string value = toStr((**row)["value"]);
  return value.empty() ? std::string(def) : value;
}

Result<void> setConfig(Manager& db, std::string_view key, std::string_view value) {
  CV_TRY(db.DB().exec(kUpsertConfig, key, value));
  return {};
}

} // namespace cv
