#include "areas/backup/backup.h"
#include "areas/backup/daily_backup.h"
#include "areas/lan/lan.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "http/decode.h"
#include "platform/files.h"
#include "storage/backup.h"

#include <algorithm>

namespace cv::backup {
namespace {

struct backupReq {
  std::string path;
};
CV_REQUEST_FIELDS(backupReq, path)
CV_REQUEST_RULES(backupReq, text("path", "路径", 1000))

constexpr const char* kInsertBackupLog = R"(
INSERT INTO backup_log(file_path, file_size, backup_time, type, remark)
VALUES(?, ?, ?, ?, ?))";

// An uploaded backup waits to be restored in a file of its own in the backup folder, named
// this followed by random characters (the upload's id); a start removes such files left over.
constexpr const char* kUploadPrefix = "upload.partial-";
// The cast comes before the shift because 4 << 30 is 4294967296, which does not fit a 32-bit int.
constexpr int64_t kMaxUploadBytes = int64_t{4} << 30;

constexpr const char* kManualPrefix = "corvanta_backup_";

constexpr const char* kSelectBackups = R"(
SELECT id, file_path, file_size, backup_time, type, remark
FROM backup_log
ORDER BY id DESC
LIMIT 50)";

// "corvanta_backup_YYYYMMDD_HHMM.db" for the current local time.
std::string backupFileName() {
  // The fields are cut by position: "2026-12-20 15:30:05" gives corvanta_backup_20261220_1530.db.
  // Seconds are dropped, so two names made in the same minute are equal.
  const std::string t = clock::now(); // YYYY-MM-DD HH:MM:SS
  return "corvanta_backup_" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "_" +
         t.substr(11, 2) + t.substr(14, 2) + ".db";
}

// The path itself when it names a .db file, else a generated name in the folder it names
// (or in its parent when it names no existing folder).
std::string backupTarget(const std::string& path) {
  // The lowered copy serves the comparison alone; "Mine.DB" counts as a .db name and is returned
  // with its own letters.
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.ends_with(".db")) return path;
  if (platform::isDirectory(path)) return platform::joinPath(path, backupFileName());
  return platform::joinPath(platform::parentPath(path), backupFileName());
}

bool endsWithDb(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.ends_with(".db");
}

bool samePlace(const std::string& a, const std::string& b) {
  return platform::isWithinFolder(a, b) && platform::isWithinFolder(b, a);
}

// Whether a backup may be written at `target`, wherever links lead: anywhere outside the data
// folder, and inside it only into the backup folder under the backups' own name.
bool allowedTarget(const Handler& h, const std::string& target) {
  const std::string where = platform::resolvedPath(target).value_or(target);
  const std::string data = platform::resolvedPath(h.Paths.DataDir).value_or(h.Paths.DataDir);
  if (!platform::isWithinFolder(where, data)) return true;
  const std::string backups = platform::resolvedPath(h.Paths.BackupDir).value_or(h.Paths.BackupDir);
  const std::string name = platform::fileName(where);
  return samePlace(platform::parentPath(where), backups) && name.starts_with(kManualPrefix) &&
         endsWithDb(name);
}

// The upload file of the id `id`, or "" when the id is not one an upload was given.
std::string uploadFile(const Handler& h, const std::string& id) {
  if (id.empty() || id.size() > 32 ||
      !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); }))
    return "";
  return platform::joinPath(h.Paths.BackupDir, kUploadPrefix + id);
}

// Whether `path` names an upload file of the backup folder.
bool isUploadFile(const Handler& h, const std::string& path) {
  const std::string name = platform::fileName(path);
  return name.starts_with(kUploadPrefix) &&
         samePlace(platform::parentPath(platform::absolutePath(path).value_or(path)),
                   h.Paths.BackupDir) &&
         uploadFile(h, name.substr(std::string(kUploadPrefix).size())) != "";
}

} // namespace

std::string backupListFile(const Handler& h) {
  return platform::joinPath(h.Paths.LogsDir, kBackupListFile);
}

namespace {

// Size in bytes, 0 when it cannot be read.
int64_t fileSize(const std::string& path) {
  const auto st = platform::fileStatus(path);
  return st ? st->size : 0;
}

// The trimmed `path` member, or nullopt when the body is unreadable or it is empty.
std::optional<std::string> chosenFile(const Request& r) {
  // An unreadable body and a blank path give the same nullopt, so callers answer both with one
  // message.
  auto req = decodeBody<backupReq>(r);
  if (!req) return std::nullopt;
  std::string path = trimmed(req->path);
  if (path.empty()) return std::nullopt;
  return path;
}

// The inspection's answer for the backup file at `path`.
Reply inspected(const std::string& path) {
  const BackupInfo info = CV_TRY(Inspect(path));
  return ok({{"path", info.path},
             {"file_size", info.file_size},
             {"backup_time", info.backup_time},
             {"order_count", info.order_count},
             {"product_count", info.product_count},
             {"customer_count", info.customer_count},
             {"session_count", info.session_count}});
}

} // namespace

Reply createBackup(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<backupReq>(r));
  const std::string path = trimmed(req.path);
  if (path.empty()) return fail("请选择备份文件保存位置");
  const std::string target = backupTarget(path);
  if (!allowedTarget(h, target))
    return fail("不能保存到程序数据目录（默认备份目录中的文件名须以 corvanta_backup_ 开头）");
  if (platform::pathExists(target)) return fail("文件已存在，请换一个文件名");
  const std::string dir = platform::parentPath(target);
  if (auto made = dir.empty() ? Result<void>{} : platform::makeDirectories(dir); !made)
    return fail("备份目录不可用：" + platform::reasonOf(made.error()));
  if (auto written = h.DB.BackupTo(target); !written) {
    logAction(h.DB, r.cv_actor, "备份", "备份失败", target, written.error().msg);
    return tl::unexpected(written.error());
  }
  const int64_t size = fileSize(target);
  const std::string now = clock::now();
  CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, target, size, now, "backup", "手动备份"));
  listBackupFile(backupListFile(h), now, target);
  CV_IGNORE(setConfig(h.DB, "last_backup_time", now));
  logAction(h.DB, r.cv_actor, "备份", "数据备份", target,
            "备份文件 " + platform::fileName(target) + "，大小 " + std::to_string(size) + " 字节");
  return ok({{"path", target}, {"size", size}, {"backup_time", now}});
}

Reply listBackups(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectBackups));
  for (auto& row : rows) {
    const std::string file = toStr(row["file_path"]);
    // A download's row holds only the name the browser was given.
    const bool exists = row["type"] != "download" && platform::pathExists(file);
    row["exists"] = exists;
    if (exists) row["current_size"] = fileSize(file);
  }
  return ok({{"list", std::move(rows)}});
}

Reply inspectBackup(Handler&, Request& r) {
  const auto path = chosenFile(r);
  if (!path) return fail("请选择备份文件");
  return inspected(*path);
}

Reply restoreBackup(Handler& h, Request& r) {
  const auto path = chosenFile(r);
  if (!path) return fail("请选择备份文件");
  lan::suspendForRestore(h);
  std::string safety;
  auto restored = h.DB.RestoreFrom(*path, &safety);
  // The history of the data now live lists the copy of the data from before.
  if (!safety.empty()) {
    const std::string now = clock::now();
    CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, safety, fileSize(safety), now, "safety",
                             "恢复前安全备份"));
    listBackupFile(backupListFile(h), now, safety);
  }
  if (isUploadFile(h, *path)) CV_IGNORE(platform::removeFile(*path));
  if (!restored) {
    lan::finishRestore(h, false);
    logAction(h.DB, r.cv_actor, "备份", "数据恢复失败", *path, restored.error().msg);
    return tl::unexpected(restored.error());
  }
  lan::finishRestore(h, true);
  CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, *path, 0, clock::now(), "restore", "从备份文件恢复"));
  logAction(h.DB, r.cv_actor, "备份", "数据恢复", *path,
            "已从备份文件恢复数据，恢复前已自动生成安全备份");
  return ok(message("数据恢复成功，请重启软件使全部数据生效"));
}

DownloadReply downloadBackup(Handler& h, Request& r) {
  // A name of its own is taken, then given up for the backup, which never replaces a file.
  const std::string file =
      CV_TRY_PREFIX("生成备份文件失败: ",
                    platform::createTempFile(CV_TRY(platform::temporaryFolder()), "corvanta-"));
  CV_IGNORE(platform::removeFile(file));
  const std::string name = backupFileName();
  if (auto written = h.DB.BackupTo(file); !written) {
    logAction(h.DB, r.cv_actor, "备份", "备份失败", name, written.error().msg);
    return tl::unexpected(written.error());
  }
  const std::string now = clock::now();
  const int64_t size = fileSize(file);
  // Where the browser saves it is not known here: the log records the name it was given.
  CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, name, size, now, "download", "浏览器下载"));
  CV_IGNORE(setConfig(h.DB, "last_backup_time", now));
  logAction(h.DB, r.cv_actor, "备份", "数据备份", name,
            "备份文件 " + name + " 已下载，大小 " + std::to_string(size) + " 字节");
  return Download{file, name, "application/vnd.sqlite3"};
}

Reply uploadBackup(Handler& h, Request& r) {
  using platform::File;
  const std::string offsetText = r.queryValue("offset");
  if (offsetText.empty() || offsetText.size() > 12 ||
      !std::all_of(offsetText.begin(), offsetText.end(), ::isdigit))
    return fail("参数格式不正确");
  const int64_t offset = std::stoll(offsetText);
  // The first part starts a new file of its own; every later one names it by the id the first
  // answer gave and must continue where the last ended.
  std::string file;
  if (offset == 0) {
    file = CV_TRY_PREFIX("保存上传的备份文件失败：",
                         platform::createTempFile(h.Paths.BackupDir, kUploadPrefix));
  } else {
    file = uploadFile(h, r.queryValue("upload"));
    if (file.empty()) return fail("上传中断，请重新选择备份文件");
  }
  auto refuse = [&](const std::string& text) {
    CV_IGNORE(platform::removeFile(file));
    return fail(text);
  };
  if (r.bodyTooLarge) return refuse("上传的数据块过大");
  if (offset + static_cast<int64_t>(r.body.size()) > kMaxUploadBytes)
    return refuse("备份文件过大，无法上传");
  // Opened without following a link and refusing anything but a plain file.
  auto out = File::open(file, File::Mode::Append);
  if (!out) return refuse("上传中断，请重新选择备份文件");
  const auto status = out->status();
  if (!status || status->size != offset) return refuse("上传中断，请重新选择备份文件");
  if (auto written = out->writeAll(r.body.data(), r.body.size()); !written)
    return refuse("保存上传的备份文件失败：" + platform::reasonOf(written.error()));
  if (auto closed = out->syncAndClose(); !closed)
    return refuse("保存上传的备份文件失败：" + platform::reasonOf(closed.error()));
  if (r.queryValue("last") != "1")
    return ok({{"received", offset + static_cast<int64_t>(r.body.size())},
               {"upload", platform::fileName(file).substr(std::string(kUploadPrefix).size())}});
  auto info = inspected(file);
  if (!info) CV_IGNORE(platform::removeFile(file));
  return info;
}

Reply backupStatus(Handler&, Request&) {
  return ok({{"auto_running", autoBackupRunning()}});
}

} // namespace cv::backup
