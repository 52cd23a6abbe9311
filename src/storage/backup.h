// Backup files: whole SQLite databases written by VACUUM INTO. Inspecting one tells whether it
// can replace the live database and what it holds; the Manager writes and restores them.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// The summary of a backup file. The counts include soft-deleted rows.
struct BackupInfo {
  std::string path;
  int64_t file_size = 0;
  std::string backup_time; // the file's modification time, local time text
  int64_t order_count = 0;
  int64_t product_count = 0;
  int64_t customer_count = 0;
  int64_t session_count = 0;
};

// Checks that `path` is a regular file holding a whole SQLite database (every page checked)
// with the tables a restore needs and every column the program uses in the tables it has, and
// counts its orders, products, customers and sessions. Opens the file read-only and closes it
// again.
Result<BackupInfo> Inspect(const std::string& path);

// The file in the logs folder that lists every backup written, one line each ("time<TAB>path"),
// so that the backups can be found when the database file, and with it the backup history, is
// gone. The program only ever appends to it.
inline constexpr const char* kBackupListFile = "backups.log";

// Adds the backup `path` written at `time` to the list file `listFile`; best effort.
void listBackupFile(const std::string& listFile, const std::string& time, const std::string& path);

// What the data folder still holds of a database file that is missing.
struct LostDatabase {
  int64_t backups = 0;     // complete backups found: in the backup folder, by the program's own
                           // names, and wherever the list file says one was written
  std::string newest;      // the path of the newest of them ("" when there is none)
  std::string newest_time; // its modification time, local time text
};

// nullopt when the database file `live` exists, or when neither the folder beside it, the
// backup folder `backupDir` nor the list file `listFile` holds anything the program leaves
// (a moved-aside or journal file named corvanta…, a backup, a listed backup): then a new
// database may be created without a word.
std::optional<LostDatabase> findLostDatabase(const std::string& live, const std::string& backupDir,
                                             const std::string& listFile);

// Puts the backup at `source`, checked and rebuilt as a restore rebuilds it, at the path `live`
// of a database file that is missing. Nothing is left at `live` on failure.
Result<void> restoreMissingDatabase(const std::string& source, const std::string& live);

// Removes what an interrupted restore or backup left beside the live database `live`: the
// restore's temporary copy and the unfinished backups in the backup folder. Runs at start.
void removeLeftovers(const std::string& live);

// Test seam for fault injection: when set, it is called at the named points of a restore
// ("inspected" after the source passed the inspection, "copy" after each table of the backup
// was copied into the rebuilt file and after each block a copy back has written,
// "safety-copied" once the safety copy is written, "swapped" once the rebuilt file is in place)
// and once while a backup's snapshot is being read ("snapshot"); a failure it returns is
// treated as a failure of that step.
using RestoreProbe = std::function<Result<void>(std::string_view point)>;
void setRestoreProbe(RestoreProbe probe);

} // namespace cv
