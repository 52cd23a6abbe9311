#include "areas/backup/daily_backup.h"

#include "auth/rights.h"
#include "base/clock.h"
#include "base/json.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace cv::backup {
namespace {

constexpr const char* kAutoPrefix = "corvanta_auto_";

constexpr const char* kLastAutoBackup = R"(
SELECT COALESCE(MAX(backup_time), '')
FROM backup_log
WHERE type = 'auto')";

constexpr const char* kInsertAutoLog = R"(
INSERT INTO backup_log(file_path, file_size, backup_time, type, remark)
VALUES(?, ?, ?, 'auto', '自动备份'))";

// "corvanta_auto_YYYYMMDD_HHMMSS.db" for the local time `now`; the names sort by time.
std::string autoFileName(const std::string& now) {
  std::string stamp = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" +
                      now.substr(11, 2) + now.substr(14, 2) + now.substr(17, 2);
  return kAutoPrefix + stamp + ".db";
}

// Removes the automatic backups in `dir` beyond the newest `keep`.
void pruneAutoBackups(const std::string& dir, size_t keep) {
  std::vector<std::string> autos;
  for (const std::string& name : platform::fileNamesIn(dir))
    if (name.starts_with(kAutoPrefix) && name.ends_with(".db")) autos.push_back(name);
  std::sort(autos.begin(), autos.end(), std::greater<>());
  for (size_t i = keep; i < autos.size(); ++i)
    CV_IGNORE(platform::removeFile(platform::joinPath(dir, autos[i])));
}

} // namespace

Result<std::optional<std::string>> runDailyBackup(Handler& h) {
  if (getConfig(h.DB, "auto_backup_enabled", "1") != "1") return std::nullopt;
  const int64_t hour = parseIntDefault(getConfig(h.DB, "auto_backup_hour", "0"), 0);
  const int64_t keep =
      std::max<int64_t>(1, parseIntDefault(getConfig(h.DB, "auto_backup_keep", "7"), 7));
  const std::string now = clock::now();
  if (parseIntDefault(now.substr(11, 2), 0) < hour) return std::nullopt;
  const std::string last = toStr(CV_TRY(h.DB.DB().queryOne(kLastAutoBackup))->begin().value());
  if (last.substr(0, 10) == now.substr(0, 10)) return std::nullopt;

  const std::string name = autoFileName(now);
  const std::string target = platform::joinPath(h.Paths.BackupDir, name);
  if (auto written = h.DB.BackupTo(target); !written) {
    logAction(h.DB, auth::kSystemActor, "备份", "自动备份失败", target, written.error().msg);
    return tl::unexpected(written.error());
  }
  const auto status = platform::fileStatus(target);
  CV_IGNORE(h.DB.DB().exec(kInsertAutoLog, target, status ? status->size : 0, now));
  CV_IGNORE(setConfig(h.DB, "last_backup_time", now));
  pruneAutoBackups(h.Paths.BackupDir, static_cast<size_t>(keep));
  logAction(h.DB, auth::kSystemActor, "备份", "自动备份", target, "每日自动备份 " + name);
  return std::optional<std::string>(target);
}

} // namespace cv::backup
