// The daily automatic backup, so that a merchant who never backs up by hand still has
// yesterday's data: one backup a day, once the configured hour has come, into the default
// backup folder, keeping the newest few.
#pragma once

#include "base/result.h"
#include "http/handler.h"

#include <chrono>
#include <optional>
#include <string>

namespace cv::backup {

// A start is busy enough: the automatic backup waits this long after it.
inline constexpr auto kQuietAfterStart = std::chrono::minutes(10);

// Makes today's automatic backup when it is switched on (auto_backup_enabled), the program has
// run for kQuietAfterStart (`sinceStart`), the hour auto_backup_hour has come and the backup
// log holds no automatic backup written today. Then removes the oldest recorded automatic
// backups beyond auto_backup_keep: only files the log records in the backup folder under the
// automatic backups' names, never the one just written. Answers the file written, or nullopt
// when none was due.
Result<std::optional<std::string>> runDailyBackup(Handler& h,
                                                  std::chrono::steady_clock::duration sinceStart);

// True while an automatic backup is being written (the backup screen says so).
bool autoBackupRunning();

} // namespace cv::backup
