// The daily automatic backup, so that a merchant who never backs up by hand still has
// yesterday's data: one backup a day, once the configured hour has come, into the default
// backup folder, keeping the newest few.
#pragma once

#include "base/result.h"
#include "http/handler.h"

#include <optional>
#include <string>

namespace cv::backup {

// Makes today's automatic backup when it is switched on (auto_backup_enabled), the hour
// auto_backup_hour has come and none was made today; then removes all but the newest
// auto_backup_keep automatic backups from the backup folder. Answers the file written, or
// nullopt when none was due.
Result<std::optional<std::string>> runDailyBackup(Handler& h);

} // namespace cv::backup
