#include "areas/backup/backup.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "http/decode.h"
#include "storage/backup.h"

#include <algorithm>
#include <filesystem>

namespace cv::backup {
namespace {

namespace fs = std::filesystem;

struct backupReq {
  std::string path;
};
CV_REQUEST_FIELDS(backupReq, path)

constexpr const char* kInsertBackupLog = R"(
INSERT INTO backup_log(file_path, file_size, backup_time, type, remark)
VALUES(?, ?, ?, ?, ?))";

constexpr const char* kSelectBackups = R"(
SELECT id, file_path, file_size, backup_time, type, remark
FROM backup_log
ORDER BY id DESC
LIMIT 50)";

// "corvanta_backup_YYYYMMDD_HHMM.db" for the current local time.
std::string backupFileName() {
  const std::string t = clock::now(); // YYYY-MM-DD HH:MM:SS
  return "corvanta_backup_" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "_" +
         t.substr(11, 2) + t.substr(14, 2) + ".db";
}

// The path itself when it names a .db file, else a generated name in the folder it names
// (or in its parent when it names no existing folder).
fs::path backupTarget(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.ends_with(".db")) return path;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fs::path(path) / backupFileName();
  return fs::path(path).parent_path() / backupFileName();
}

// Size in bytes, 0 when it cannot be read.
int64_t fileSize(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// The trimmed `path` member, or nullopt when the body is unreadable or it is empty.
std::optional<std::string> chosenFile(const Request& r) {
  auto req = decodeBody<backupReq>(r);
  if (!req) return std::nullopt;
  std::string path = trimmed(req->path);
  if (path.empty()) return std::nullopt;
  return path;
}

} // namespace

Reply createBackup(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<backupReq>(r));
  const std::string path = trimmed(req.path);
  if (path.empty()) return fail("请选择备份文件保存位置");
  const fs::path target = backupTarget(path);
  std::error_code ec;
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path(), ec);
  if (ec) return fail("备份目录不可用：" + ec.message());
  if (auto written = h.DB.BackupTo(target.string()); !written) {
    logAction(h.DB, "备份", "备份失败", target.string(), written.error().msg);
    return tl::unexpected(written.error());
  }
  const int64_t size = fileSize(target);
  const std::string now = clock::now();
  CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, target.string(), size, now, "backup", "手动备份"));
  CV_IGNORE(setConfig(h.DB, "last_backup_time", now));
  logAction(h.DB, "备份", "数据备份", target.string(),
            "备份文件 " + target.filename().string() + "，大小 " + std::to_string(size) + " 字节");
  return ok({{"path", target.string()}, {"size", size}, {"backup_time", now}});
}

Reply listBackups(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectBackups));
  for (auto& row : rows) {
    const fs::path file = toStr(row["file_path"]);
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    row["exists"] = exists;
    if (exists) row["current_size"] = fileSize(file);
  }
  return ok({{"list", std::move(rows)}});
}

Reply inspectBackup(Handler&, Request& r) {
  const auto path = chosenFile(r);
  if (!path) return fail("请选择备份文件");
  const BackupInfo info = CV_TRY(Inspect(*path));
  return ok({{"path", info.path},
             {"file_size", info.file_size},
             {"backup_time", info.backup_time},
             {"order_count", info.order_count},
             {"product_count", info.product_count},
             {"customer_count", info.customer_count},
             {"session_count", info.session_count}});
}

Reply restoreBackup(Handler& h, Request& r) {
  const auto path = chosenFile(r);
  if (!path) return fail("请选择备份文件");
  if (auto restored = h.DB.RestoreFrom(*path); !restored) {
    logAction(h.DB, "备份", "数据恢复失败", *path, restored.error().msg);
    return tl::unexpected(restored.error());
  }
  CV_IGNORE(h.DB.DB().exec(kInsertBackupLog, *path, 0, clock::now(), "restore", "从备份文件恢复"));
  logAction(h.DB, "备份", "数据恢复", *path, "已从备份文件恢复数据，恢复前已自动生成安全备份");
  return ok(message("数据恢复成功，请重启软件使全部数据生效"));
}

} // namespace cv::backup
