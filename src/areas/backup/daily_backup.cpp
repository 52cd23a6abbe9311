/*
 * Decides whether a daily backup is due, writes it, records it and then thins out older ones. The
 * checks run first and leave without touching anything; after them the database is copied to a
 * time-stamped file, a row goes into backup_log, and pruning comes last. That log drives both
 * ends: its rows for today stop a second backup, and its recorded paths are the sole candidates
 * for removal.
 */
#include "areas/backup/daily_backup.h"
#include "areas/backup/backup.h"
#include "storage/backup.h"

#include "auth/rights.h"
#include "base/clock.h"
#include "base/json.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>

namespace cv::backup {
namespace {

constexpr const char* kAutoPrefix = "corvanta_auto_";

// Atomic, so that another thread can ask through autoBackupRunning while the copy is under way.
std::atomic<bool> running{false};

constexpr const char* kAutoBackupsOnDay = R"(
SELECT COUNT(1)
FROM backup_log
WHERE type = 'auto'
  AND backup_time BETWEEN ?1 || ' 00:00:00' AND ?1 || ' 23:59:59')";

constexpr const char* kRecordedAutoBackups = R"(
SELECT file_path
FROM backup_log
WHERE type = 'auto'
ORDER BY id DESC)";

constexpr const char* kInsertAutoLog = R"(
INSERT INTO backup_log(file_path, file_size, backup_time, type, remark)
VALUES(?, ?, ?, 'auto', '自动备份'))";

// "corvanta_auto_YYYYMMDD_HHMMSS.db" for the local time `now`.
std::string autoFileName(const std::string& now) {
  // The offsets step over the separators of a "YYYY-MM-DD HH:MM:SS" text, so `now` must have that
  // layout.
  std::string stamp = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" +
                      now.substr(11, 2) + now.substr(14, 2) + now.substr(17, 2);
  return kAutoPrefix + stamp + ".db";
}

// Whether `name` is one autoFileName would give.
bool isAutoFileName(const std::string& name) {
  // An all-zero time turns the name into a template: each '0' marks a place for a digit, and other
  // characters must match exactly. This relies on kAutoPrefix holding no '0'.
  static const std::string pattern = autoFileName("0000-00-00 00:00:00");
  if (name.size() != pattern.size() || !name.starts_with(kAutoPrefix)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (pattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(name[i]))
                          : name[i] != pattern[i])
      return false;
  return true;
}

// The recorded automatic backups that may be removed: files the program wrote into the backup
// folder under their own names and the backup log records (a restored log can name any path).
// Newest recorded first, without `written`.
std::vector<std::string> removableAutoBackups(Handler& h, const std::string& written) {
  // A failed query counts as an empty log, so nothing is removed.
  const Json rows = h.DB.DB().queryMaps(kRecordedAutoBackups).value_or(Json::array());
  const std::string folder = platform::resolvedPath(h.Paths.BackupDir).value_or(h.Paths.BackupDir);
  std::vector<std::string> files;
  std::set<std::string> seen{written};
  for (const auto& row : rows) {
    const std::string path = toStr(row["file_path"]);
    const auto resolved = platform::resolvedPath(path);
    if (!resolved || !isAutoFileName(platform::fileName(*resolved))) continue;
    const std::string parent = platform::parentPath(*resolved);
    // Containment both ways means the two are the same folder, which leaves out files in
    // subfolders.
    if (!platform::isWithinFolder(parent, folder) || !platform::isWithinFolder(folder, parent))
      continue;
    const auto status = platform::fileStatus(*resolved);
    if (!status || status->kind != platform::FileKind::Regular) continue;
    // Several rows can lead to one file; the set lets it count once, and sameFile also catches
    // `written` under another path.
    if (seen.insert(*resolved).second && !platform::sameFile(*resolved, written))
      files.push_back(*resolved);
  }
  return files;
}

// Removes the oldest recorded automatic backups so that `keep` stay, `written` among them.
void pruneAutoBackups(Handler& h, const std::string& written, size_t keep) {
  const std::vector<std::string> files = removableAutoBackups(h, written);
  // `written` is not in `files` but takes one of the kept places. With keep 7 and 9 files, indexes
  // 8, 7 and 6 go, and the 6 newest stay beside it. `keep` must be at least 1, or keep - 1 wraps
  // around.
  for (size_t i = files.size(); i-- > keep - 1;)
    CV_IGNORE(platform::removeFile(files[i]));
}

} // namespace

bool autoBackupRunning() {
  return running;
}

Result<std::optional<std::string>> runDailyBackup(Handler& h,
                                                  std::chrono::steady_clock::duration sinceStart) {
  if (sinceStart < kQuietAfterStart) return std::nullopt;
  if (getConfig(h.DB, "auto_backup_enabled", "1") != "1") return std::nullopt;
  const int64_t hour = parseIntDefault(getConfig(h.DB, "auto_backup_hour", "0"), 0);
  // The floor of 1 also keeps a negative setting from becoming a huge size_t in the cast below.
  const int64_t keep =
      std::max<int64_t>(1, parseIntDefault(getConfig(h.DB, "auto_backup_keep", "7"), 7));
  // Read once, so the day check, file name and log row agree even if the copy runs past midnight.
  const std::string now = clock::now();
  if (parseIntDefault(now.substr(11, 2), 0) < hour) return std::nullopt;
  if (CV_TRY(h.DB.DB().queryInt(kAutoBackupsOnDay, now.substr(0, 10))) > 0) return std::nullopt;

  const std::string name = autoFileName(now);
  const std::string target = platform::joinPath(h.Paths.BackupDir, name);
  running = true;
  auto written = h.DB.BackupTo(target);
  running = false;
  // Returning before the insert leaves today without a row, so a later call tries again.
  if (!written) {
    logAction(h.DB, auth::kSystemActor, "备份", "自动备份失败", target, written.error().msg);
    return tl::unexpected(written.error());
  }
  const auto status = platform::fileStatus(target);
  CV_IGNORE(h.DB.DB().exec(kInsertAutoLog, target, status ? status->size : 0, now));
  listBackupFile(backupListFile(h), now, target);
  CV_IGNORE(setConfig(h.DB, "last_backup_time", now));
  // Resolved like the recorded paths it is compared with.
  pruneAutoBackups(h, platform::resolvedPath(target).value_or(target), static_cast<size_t>(keep));
  logAction(h.DB, auth::kSystemActor, "备份", "自动备份", target, "每日自动备份 " + name);
  return std::optional<std::string>(target);
}

} // namespace cv::backup
